#include "system/VolumeSpace.h"

#include <sys/statvfs.h>

#include <cerrno>
namespace Dravik {

bool queryVolumeSpace(const std::filesystem::path& folder, VolumeSpace& space, std::error_code& error) {
    struct statvfs volume {};
    if (::statvfs(folder.c_str(), &volume) != 0) {
        error = std::error_code(errno, std::generic_category());
        return false;
    }
    error.clear();
    space.capacity = std::uint64_t(volume.f_blocks) * std::uint64_t(volume.f_frsize);
    space.available = std::uint64_t(volume.f_bavail) * std::uint64_t(volume.f_frsize);
    return true;
}

} // namespace Dravik
