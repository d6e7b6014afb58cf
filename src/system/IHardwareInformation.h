#pragma once

#include <cstdint>
#include <string>

namespace Dravik {

// What the hardware statistics report carries, whatever the platform reads it from.
class IHardwareInformation {
public:
    virtual ~IHardwareInformation() = default;

    // Ticks per second of the high-resolution clock.
    virtual std::int64_t getCpuFrequency() const = 0;
    virtual std::int32_t getCpuCount() const = 0;
    // Total physical memory in bytes.
    virtual std::uint64_t getMemorySize() const = 0;
    // Capacity in bytes of the volume holding the current folder.
    virtual std::uint64_t getDiskSize() const = 0;
    // Release numbers, each followed by a dot ("6.1.0.").
    virtual std::string getOsVersion() const = 0;
    virtual std::string getOsSubVersion() const = 0;
    // Two-letter language code of the system language ("fr").
    virtual std::string getLocale() const = 0;
    // Standard offset from UTC in hours, daylight saving not applied (5.5, -3.5).
    virtual float getTimeZoneDifference() const = 0;
    virtual std::int32_t getScreenWidth() const = 0;
    virtual std::int32_t getScreenHeight() const = 0;
    virtual std::int32_t getScreenCount() const = 0;
    virtual std::string getGraphicsCard() const = 0;
};

} // namespace Dravik
