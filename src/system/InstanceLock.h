#pragma once

#include <string>
#include <vector>

namespace Dravik {

// The cross-process single-instance lock: prefix + "kelto.lock", in the first usable of the user's
// runtime folder, a per-user folder under the temporary folder, and a per-user folder under the user's
// cache folder. Per-user folders are created 0700 and used only when the user owns them and nobody else
// can write them, so another user cannot hold or block the lock.
class InstanceLock {
public:
    InstanceLock();
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    // Tries up to `attempts` times, pausing `pauseMs` between failed attempts. True once owned. Ends at once
    // when no lock file can be opened at all (see cannotOpen).
    bool acquire(int attempts, int pauseMs);
    void release();
    bool isHeld() const;

    // After a failed acquire: true when it failed because no lock file could be opened, not because
    // another launcher holds the lock. failureText() then says what was tried.
    bool cannotOpen() const { return unavailable; }
    const std::string& failureText() const { return failure; }

    // Where the lock lives: the first usable place; empty when there is none.
    static std::string lockPath();

private:
    // Opens the lock file of the first usable place; -1 (and `failure` set) when none can be opened.
    int openLockFile();

    int descriptor = -1;
    bool unavailable = false;
    std::string failure;
};

} // namespace Dravik
