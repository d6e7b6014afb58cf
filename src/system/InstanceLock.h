#pragma once

#include <cstdint>
#include <string>

namespace Dravik {

// The cross-process single-instance lock named prefix + "kelto.lock". On Windows it is the named mutex of
// that name in the user's session. On POSIX systems it is a file lock on a file of that name, in the first
// usable of the user's runtime folder, a per-user folder under the temporary folder, and a per-user folder
// under the user's cache folder. Per-user folders are created 0700 and used only when the user owns them
// and nobody else can write them, so another user cannot hold or block the lock.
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

    // After a failed acquire: true when it failed because no lock could be opened at all, not because
    // another launcher holds it. failureText() then says what was tried.
    bool cannotOpen() const { return unavailable; }
    const std::string& failureText() const { return failure; }

    // Where the lock lives: the lock file's path in the first usable place (empty when there is none), or
    // the mutex's name.
    static std::string lockPath();

private:
    // The lock file's descriptor or the mutex's handle while the lock is held; -1 otherwise.
    std::intptr_t held = -1;
    bool unavailable = false;
    std::string failure;
};

} // namespace Dravik
