#pragma once

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>

namespace Dravik::Test {

// Built with a sanitizer: its runtime owns the allocator (a test cannot replace operator new) and
// reserves terabytes of address space (no limit can be set).
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define DRAVIK_TEST_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define DRAVIK_TEST_SANITIZED 1
#endif
#endif
#ifdef DRAVIK_TEST_SANITIZED
constexpr bool addressSpaceCanBeLimited = false;
#else
constexpr bool addressSpaceCanBeLimited = true;
#endif

// Runs work in a child process whose address space may grow by at most `extra` bytes over what it has at
// the start, and returns work's result (0 to 255), or -1 when the child could not run or was killed. A
// call that tries to allocate past the limit sees its allocation fail, as on a machine short of memory.
inline int resultWithinAddressSpace(std::uint64_t extra, const std::function<int()>& work) {
    pid_t child = ::fork();
    if (child < 0)
        return -1;
    if (child == 0) {
        std::uint64_t used = 0;
        std::ifstream status("/proc/self/status");
        for (std::string line; std::getline(status, line);)
            if (line.rfind("VmSize:", 0) == 0)
                used = std::stoull(line.substr(7)) * 1024;
        rlimit limit{used + extra, used + extra};
        if (used == 0 || ::setrlimit(RLIMIT_AS, &limit) != 0)
            std::_Exit(255);
        std::_Exit(work() & 0xFF);
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

} // namespace Dravik::Test
