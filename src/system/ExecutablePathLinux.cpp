/*
 * Reads the kernel's link to the running program.
 */
#include "system/ExecutablePath.h"

#include <climits>
#include <unistd.h>

namespace Dravik {

std::string runningExecutablePath() {
    char buffer[PATH_MAX];
    ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (length <= 0)
        return {};
    // readlink writes no terminating zero, so the returned length bounds the text.
    return std::string(buffer, static_cast<size_t>(length));
}

} // namespace Dravik
