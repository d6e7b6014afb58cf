#include "patch/DeltaProgram.h"
#include "system/SpawnAttributesPosix.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace Dravik {

namespace {

// Enough for any diagnostic; a runaway program cannot fill the memory.
constexpr std::size_t maxErrorText = 64 * 1024;

void closeDescriptor(int& descriptor) {
    if (descriptor >= 0)
        ::close(descriptor);
    descriptor = -1;
}

} // namespace

DeltaProgramResult runDeltaProgram(const std::vector<std::string>& arguments) {
    DeltaProgramResult result;
    if (arguments.empty())
        return result;

    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    // Close-on-exec, so a program started meanwhile by another thread does not keep the pipe open.
    int errorPipe[2] = {-1, -1};
    if (::pipe2(errorPipe, O_CLOEXEC) != 0) {
        result.errorText = std::strerror(errno);
        return result;
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, errorPipe[1], 2);

    SpawnAttributes attributes(false);
    pid_t pid = -1;
    int spawnError = ::posix_spawnp(&pid, argv[0], &actions, attributes.get(), argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    closeDescriptor(errorPipe[1]);
    if (spawnError != 0) {
        closeDescriptor(errorPipe[0]);
        result.errorText = arguments[0] + ": " + std::strerror(spawnError);
        return result;
    }

    char buffer[4096];
    for (;;) {
        ssize_t count = ::read(errorPipe[0], buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            break;
        std::size_t room = maxErrorText - std::min(maxErrorText, result.errorText.size());
        result.errorText.append(buffer, std::min(static_cast<std::size_t>(count), room));
    }
    closeDescriptor(errorPipe[0]);

    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            result.status = -1;
            return result;
        }
    }
    if (WIFEXITED(status))
        result.status = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        result.status = 128 + WTERMSIG(status);
    return result;
}

} // namespace Dravik
