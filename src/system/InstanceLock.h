#pragma once

#include <string>

namespace Dravik {

// The cross-process single-instance lock: prefix + "kelto.lock".
class InstanceLock {
public:
    InstanceLock();
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    // Tries up to `attempts` times, pausing `pauseMs` between failed attempts. True once owned.
    bool acquire(int attempts, int pauseMs);
    void release();
    bool isHeld() const;

    // Where the lock lives; the same for every launcher of this user.
    static std::string lockPath();

private:
    int descriptor = -1;
};

} // namespace Dravik
