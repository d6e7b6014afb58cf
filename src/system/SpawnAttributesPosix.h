#pragma once

#include <spawn.h>

namespace Dravik {

// Start attributes for a program we spawn: the caller's blocked or ignored signals are none of the
// program's business, so it starts with an empty mask and default handlers.
class SpawnAttributes {
public:
    // newSession: the program gets a session of its own and outlives the launcher.
    explicit SpawnAttributes(bool newSession);
    ~SpawnAttributes();
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;

    const posix_spawnattr_t* get() const { return &attributes; }

private:
    posix_spawnattr_t attributes;
};

} // namespace Dravik
