/*
 * Runs a program with posix_spawnp and collects what it writes. The output file is opened first,
 * then the pipes are made, then the child starts and the parent drops its copies of the write
 * ends. One poll loop drains the error pipe into errorText and the output pipe through OutputCopy
 * into the file; waitpid follows once that loop has ended. A refused write closes the output pipe
 * early, and its errno travels back through writeError into the result.
 */
#include "patch/DeltaProgram.h"
#include "system/SpawnAttributesPosix.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

extern char** environ;

namespace Dravik {

namespace {

// Enough for any diagnostic; a runaway program cannot fill the memory.
constexpr std::size_t maxErrorText = 64 * 1024;
// Larger pipe and pieces: fewer wake-ups per gigabyte of output.
constexpr int outputPipeSize = 1 << 20;
constexpr std::size_t outputPiece = 1 << 20;

// Leaves -1 behind, so closing twice does nothing and the poll loop in runDeltaProgram sees the
// stream as finished.
void closeDescriptor(int& descriptor) {
    if (descriptor >= 0)
        ::close(descriptor);
    descriptor = -1;
}

// Moves what the program wrote from the pipe to the output file. Returns false at the end of the
// program's output; `writeError` is set when the file refused the bytes.
class OutputCopy {
public:
    OutputCopy(int pipe, int file) : pipe(pipe), file(file) {}

    // Called once per wake-up of poll and moves at most one piece, so the error pipe gets its turn
    // in between. True means "call again", even when an interruption meant that nothing moved.
    bool step(int& writeError) {
        if (useSplice) {
            ssize_t moved =
                ::splice(pipe, nullptr, file, nullptr, outputPiece, SPLICE_F_MOVE | SPLICE_F_MORE);
            if (moved > 0)
                return true;
            if (moved == 0)
                return false;
            if (errno == EINTR || errno == EAGAIN)
                return true;
            // Not every file system takes spliced pages: copy through memory instead.
            if (errno != EINVAL && errno != ENOSYS) {
                writeError = errno;
                return false;
            }
            useSplice = false;
        }
        if (buffer.empty())
            buffer.resize(outputPiece);
        ssize_t count = ::read(pipe, buffer.data(), buffer.size());
        if (count < 0)
            return errno == EINTR || errno == EAGAIN;
        if (count == 0)
            return false;
        const char* bytes = buffer.data();
        // A write may take fewer bytes than offered: if 600 of 1000 are accepted, the next round
        // offers the remaining 400.
        while (count > 0) {
            ssize_t written = ::write(file, bytes, static_cast<std::size_t>(count));
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0) {
                // A write that returns 0 sets no errno, so it is reported as a full disk.
                writeError = written < 0 ? errno : ENOSPC;
                return false;
            }
            bytes += written;
            count -= written;
        }
        return true;
    }

private:
    int pipe;
    int file;
    // Once cleared it stays cleared, so later steps go straight to read and write.
    bool useSplice = true;
    std::vector<char> buffer;
};

} // namespace

DeltaProgramResult runDeltaProgram(const std::vector<std::string>& arguments,
                                   const std::filesystem::path& outputPath) {
    DeltaProgramResult result;
    if (arguments.empty())
        return result;

    std::vector<char*> argv;
    // The pointers refer to the caller's strings, which must stay unchanged until the spawn call
    // returns.
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    int outputFile = -1;
    if (!outputPath.empty()) {
        outputFile = ::open(outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        // Status stays -1 and errorText stays empty here; applyDelta recognises by this pair that
        // nothing was started.
        if (outputFile < 0) {
            result.outputFailed = true;
            result.outputErrorText = outputPath.string() + ": " + std::strerror(errno);
            return result;
        }
    }

    // Close-on-exec, so a program started meanwhile by another thread does not keep the pipes open.
    int errorPipe[2] = {-1, -1};
    // Stays at -1 without an output path, which keeps this pipe out of the poll loop.
    int outputPipe[2] = {-1, -1};
    if (::pipe2(errorPipe, O_CLOEXEC) != 0 || (outputFile >= 0 && ::pipe2(outputPipe, O_CLOEXEC) != 0)) {
        result.errorText = std::strerror(errno);
        for (int* descriptor : {&errorPipe[0], &errorPipe[1], &outputPipe[0], &outputPipe[1], &outputFile})
            closeDescriptor(*descriptor);
        return result;
    }
    if (outputFile >= 0)
        ::fcntl(outputPipe[0], F_SETPIPE_SZ, outputPipeSize);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (outputFile >= 0)
        posix_spawn_file_actions_adddup2(&actions, outputPipe[1], 1);
    else
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    // The duplicates made by dup2 do not inherit close-on-exec, so the child keeps descriptors 1
    // and 2 while the original pipe ends close at exec.
    posix_spawn_file_actions_adddup2(&actions, errorPipe[1], 2);

    SpawnAttributes attributes(false);
    pid_t pid = -1;
    int spawnError = ::posix_spawnp(&pid, argv[0], &actions, attributes.get(), argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // While the parent held a write end, its reads would never see the end of the stream, and the
    // loop below would wait for ever.
    closeDescriptor(errorPipe[1]);
    closeDescriptor(outputPipe[1]);
    if (spawnError != 0) {
        closeDescriptor(errorPipe[0]);
        closeDescriptor(outputPipe[0]);
        closeDescriptor(outputFile);
        // posix_spawnp returns the error number itself, so errno is not consulted.
        result.errorText = arguments[0] + ": " + std::strerror(spawnError);
        return result;
    }

    // Both streams are read as they come: a program blocked on a full pipe would never end.
    OutputCopy copy(outputPipe[0], outputFile);
    int writeError = 0;
    char buffer[4096];
    while (errorPipe[0] >= 0 || outputPipe[0] >= 0) {
        pollfd watched[2];
        nfds_t count = 0;
        if (errorPipe[0] >= 0)
            watched[count++] = {errorPipe[0], POLLIN, 0};
        if (outputPipe[0] >= 0)
            watched[count++] = {outputPipe[0], POLLIN, 0};
        if (::poll(watched, count, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        for (nfds_t index = 0; index < count; ++index) {
            // A hang-up also sets revents, without POLLIN having to be set; the read that follows
            // then returns 0 and the pipe is closed.
            if (watched[index].revents == 0)
                continue;
            if (watched[index].fd == errorPipe[0]) {
                ssize_t got = ::read(errorPipe[0], buffer, sizeof buffer);
                if (got < 0 && (errno == EINTR || errno == EAGAIN))
                    continue;
                if (got <= 0) {
                    closeDescriptor(errorPipe[0]);
                    continue;
                }
                // With 65000 bytes kept, room is 536, so a read of 4096 adds 536 and drops the
                // rest. Reading goes on after the limit, because the program would otherwise block
                // on a full pipe.
                std::size_t room = maxErrorText - std::min(maxErrorText, result.errorText.size());
                result.errorText.append(buffer, std::min(static_cast<std::size_t>(got), room));
            } else if (!copy.step(writeError)) {
                // At the end of the output, or the disk refused it: closing the pipe stops the program.
                closeDescriptor(outputPipe[0]);
            }
        }
    }
    closeDescriptor(errorPipe[0]);
    closeDescriptor(outputPipe[0]);
    // Some file systems report a failed write only at close, so its result counts too, unless an
    // earlier error already explains the failure.
    if (outputFile >= 0 && ::close(outputFile) != 0 && writeError == 0)
        writeError = errno;
    outputFile = -1;
    if (writeError != 0) {
        result.outputFailed = true;
        result.outputErrorText = outputPath.string() + ": " + std::strerror(writeError);
    }

    int status = 0;
    // Waiting also reaps the child, so no zombie is left behind; a signal to this process merely
    // restarts the wait.
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            result.status = -1;
            return result;
        }
    }
    // An exit code of 1 gives 1, and a kill by signal 9 gives 137. After a refused write,
    // applyDelta looks at outputFailed first, so the status of the stopped program does not hide
    // the disk's failure.
    if (WIFEXITED(status))
        result.status = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        result.status = 128 + WTERMSIG(status);
    return result;
}

} // namespace Dravik
