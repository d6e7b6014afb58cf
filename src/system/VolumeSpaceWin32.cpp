#include "system/VolumeSpace.h"

#include "system/WindowsText.h"

#include <windows.h>

namespace Dravik {

bool queryVolumeSpace(const std::filesystem::path& folder, VolumeSpace& space, std::error_code& error) {
    ULARGE_INTEGER available{};
    ULARGE_INTEGER total{};
    if (!GetDiskFreeSpaceExW(folder.c_str(), &available, &total, nullptr)) {
        error = windowsError(GetLastError());
        return false;
    }
    error.clear();
    space.capacity = total.QuadPart;
    space.available = available.QuadPart;
    return true;
}

} // namespace Dravik
