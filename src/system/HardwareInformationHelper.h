#pragma once

#include "core/Singleton.h"
#include "system/IHardwareInformation.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Dravik {

// Reads the hardware and system values of one statistics report. Created for the report, filled by
// collect() and deleted right after, so each report carries values read at that moment. Used on Core's
// thread only.
class HardwareInformationHelper : public Singleton<HardwareInformationHelper>, public IHardwareInformation {
public:
    // Where the platform values are read; tests point these at a sandbox or a private X server.
    struct Sources {
        std::string sysRoot = "/sys";
        std::vector<std::string> osReleaseFiles = {"/etc/os-release", "/usr/lib/os-release"};
        // X display name; empty means the one of $DISPLAY.
        std::string display;
    };

    // One display output as the platform lists it; a zero mode is an output that shows nothing.
    struct DisplayDevice {
        std::int32_t width = 0;
        std::int32_t height = 0;
        std::string adapter;
    };

    // The system language's canonical name ("fr_FR"): the GUI toolkit's answer through the source the
    // GUI installs in Localise; without a source, the platform's own reading (the locale environment).
    static std::optional<std::string> systemLanguage();

    // Reads every value in a fixed order and stops at the first step that fails (only the language can);
    // true when every step succeeded. A failing disk query throws std::filesystem::filesystem_error.
    bool collect();

    void setSources(Sources sources) { this->sources = std::move(sources); }

    // Screens in enumeration order: the first device with a mode gives the size and adapter, and every
    // device with a mode counts. Devices before it without a mode are overwritten by it.
    void applyDisplayDevices(const std::vector<DisplayDevice>& devices);

    std::int64_t getCpuFrequency() const override { return cpuFrequency; }
    std::int32_t getCpuCount() const override { return cpuCount; }
    std::uint64_t getMemorySize() const override { return memorySize; }
    std::uint64_t getDiskSize() const override { return diskSize; }
    std::string getOsVersion() const override { return osVersion; }
    std::string getOsSubVersion() const override { return osSubVersion; }
    std::string getLocale() const override { return locale; }
    float getTimeZoneDifference() const override { return timeZoneDifference; }
    std::int32_t getScreenWidth() const override { return screenWidth; }
    std::int32_t getScreenHeight() const override { return screenHeight; }
    std::int32_t getScreenCount() const override { return screenCount; }
    std::string getGraphicsCard() const override { return graphicsCard; }

private:
    friend class Singleton<HardwareInformationHelper>;
    HardwareInformationHelper() = default;
    ~HardwareInformationHelper() override = default;

    // The platform steps, each in the platform's own source file.
    bool readOsVersion();
    bool readMachine();
    bool readLanguageAndTimeZone();
    bool readScreens();
    static std::optional<std::string> platformLanguage();
    static float platformTimeZoneDifference();

    Sources sources;

    std::int64_t cpuFrequency = 0;
    std::int32_t cpuCount = 0;
    std::uint64_t memorySize = 0;
    std::uint64_t diskSize = 0;
    std::string osVersion;
    std::string osSubVersion;
    std::string locale;
    float timeZoneDifference = 0.0f;
    std::int32_t screenWidth = 0;
    std::int32_t screenHeight = 0;
    std::int32_t screenCount = 0;
    std::string graphicsCard;
};

} // namespace Dravik
