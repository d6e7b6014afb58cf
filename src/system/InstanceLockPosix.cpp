#include "system/InstanceLock.h"

#include "BuildSettings.h"

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

namespace Dravik {

InstanceLock::InstanceLock() = default;

InstanceLock::~InstanceLock() { release(); }

std::string InstanceLock::lockPath() {
    std::string name = std::string(BuildSettings::instancePrefix) + "kelto.lock";
    const char* runtimeDir = std::getenv("XDG_RUNTIME_DIR");
    if (runtimeDir != nullptr && runtimeDir[0] != '\0')
        return std::string(runtimeDir) + "/" + name;
    return "/tmp/" + name + "." + std::to_string(getuid());
}

bool InstanceLock::acquire(int attempts, int pauseMs) {
    if (descriptor >= 0)
        return true;
    const std::string path = lockPath();
    for (int attempt = 1; attempt <= attempts; ++attempt) {
        // Close-on-exec: the game and a new launcher must never inherit the lock.
        int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd >= 0) {
            if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
                descriptor = fd;
                return true;
            }
            ::close(fd);
        }
        if (attempt < attempts)
            std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
    }
    return false;
}

void InstanceLock::release() {
    if (descriptor < 0)
        return;
    ::flock(descriptor, LOCK_UN);
    ::close(descriptor);
    descriptor = -1;
}

bool InstanceLock::isHeld() const { return descriptor >= 0; }

} // namespace Dravik
