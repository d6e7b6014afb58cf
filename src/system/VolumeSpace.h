#pragma once

#include <cstdint>
#include <filesystem>
#include <limits>
#include <system_error>

namespace Dravik {

// Sizes of one volume, in bytes.
struct VolumeSpace {
    std::uint64_t capacity = 0;
    // What this user may still write, which is less than what is free when the system keeps a reserve.
    std::uint64_t available = 0;
};

// The volume that holds the folder `folder`. False, with error set, when the system cannot say.
bool queryVolumeSpace(const std::filesystem::path& folder, VolumeSpace& space, std::error_code& error);

// Bytes available to this user on the volume that holds `folder`; -1 when unknown, which is not "no room".
inline std::int64_t availableSpace(const std::filesystem::path& folder) {
    VolumeSpace space;
    std::error_code error;
    if (!queryVolumeSpace(folder, space, error) ||
        space.available > std::uint64_t(std::numeric_limits<std::int64_t>::max()))
        return -1;
    return static_cast<std::int64_t>(space.available);
}

} // namespace Dravik
