/*
 * Starts server programs as child processes, waits until they can be used and ends them, with the
 * port, folder and log helpers around that. ServerProcess holds one child at a time: start() forks
 * it, waitUntil() polls a proof while running() checks that the child lives, and stop() ends and
 * reaps it. A child value above 0 stands for a process not yet reaped; whoever reaps it resets the
 * field to -1, so no signal goes to a pid the kernel may have reused. Deadlines use steady_clock,
 * which changes to the wall clock do not move.
 */
#include "support/ServerProcess.h"

#include <arpa/inet.h>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <netinet/in.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <system_error>

namespace fs = std::filesystem;

namespace Dravik::Test {

namespace {

// Port 0 lets the kernel choose a free port at bind. Port and address go in network byte order:
// 8080 (0x1F90) is stored as the bytes 1F 90.
sockaddr_in loopback(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// In the child: output to the log, death with the parent, then exec.
[[noreturn]] void execChild(const std::vector<std::string>& argv, const fs::path& output, pid_t parent) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // If the parent died before prctl took effect, its death signal would never come; a changed
    // parent pid reveals that.
    if (::getppid() != parent)
        ::_exit(127);
    // Appending keeps what an earlier start wrote to the same log.
    int fd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (fd >= 0) {
        ::dup2(fd, STDOUT_FILENO);
        ::dup2(fd, STDERR_FILENO);
        ::close(fd);
    }
    // A program that reads its input gets end of file instead of the test's terminal.
    int devNull = ::open("/dev/null", O_RDONLY);
    if (devNull >= 0) {
        ::dup2(devNull, STDIN_FILENO);
        ::close(devNull);
    }
    std::vector<char*> args;
    for (const std::string& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    // The list must end with a null pointer. execvp returns only on failure, and _exit then ends
    // the child with 127 without running the test's own exit handlers.
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    ::_exit(127);
}

} // namespace

int freeLoopbackPort() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return 0;
    sockaddr_in address = loopback(0);
    int port = 0;
    socklen_t length = sizeof address;
    // getsockname overwrites the address with the port the kernel chose; if either call fails, the
    // result stays 0.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}

ReservedPort::ReservedPort() {
    // Close-on-exec keeps started servers from inheriting this socket, which would hold the port
    // beyond the object's life.
    fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return;
    int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address = loopback(0);
    socklen_t length = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port_ = ntohs(address.sin_port);
}

ReservedPort::~ReservedPort() {
    if (fd >= 0)
        ::close(fd);
}

std::string exchange(int port, const std::string& request) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return "";
    // The limit applies to each single call, so a server that keeps sending is read on even when
    // the whole answer takes longer than a second.
    timeval limit{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    sockaddr_in address = loopback(port);
    std::string answer;
    // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE that
    // would end the test. A partial send counts as failure and gives an empty answer.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
        char buffer[4096];
        // Zero means the server closed and a negative value an error or timeout; both end the loop
        // and keep what has arrived.
        for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;)
            answer.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return answer;
}

std::string uniqueToken() {
    // The counter separates calls within a process, the pid separates processes running together,
    // and the random numbers cover a pid that is used again later.
    static std::atomic<unsigned> counter{0};
    std::random_device random;
    return "dravik-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + "-" +
           std::to_string(random()) + std::to_string(random());
}

bool acceptsConnections(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return false;
    sockaddr_in address = loopback(port);
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return ok;
}

// A program that cannot be executed gives 127 from the child; -1 stands for a failed fork or wait,
// or a death by signal.
int runProgram(const std::vector<std::string>& argv, const fs::path& output) {
    pid_t parent = ::getpid();
    pid_t child = ::fork();
    if (child < 0)
        return -1;
    if (child == 0)
        execChild(argv, output, parent);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0)
        if (errno != EINTR)
            return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

ServerProcess::~ServerProcess() {
    stop();
}

// Ends a previous child first. True means only that the fork worked: a program that cannot be
// executed shows up later, when running() finds the child gone.
bool ServerProcess::start(const std::vector<std::string>& argv, const fs::path& logFile) {
    stop();
    pid_t parent = ::getpid();
    child = ::fork();
    if (child < 0)
        return false;
    if (child == 0)
        execChild(argv, logFile, parent);
    return true;
}

bool ServerProcess::running() {
    if (child <= 0)
        return false;
    int status = 0;
    // With WNOHANG the call returns 0 while the child lives and its pid once it has ended, which
    // also reaps it.
    pid_t result = ::waitpid(child, &status, WNOHANG);
    if (result == child) {
        child = -1;
        return false;
    }
    return true;
}

// portFile must not hold a port from an earlier run, because the first non-empty first line found
// there is taken as the answer.
int ServerProcess::startPythonServer(const std::string& script, const std::vector<std::string>& arguments,
                                     const fs::path& portFile, const fs::path& logFile) {
    // The system's interpreter starts quicker than a shim in PATH would.
    std::vector<std::string> argv = {fs::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3",
                                     (fs::path(DRAVIK_SOURCE_DIR) / "tests" / "support" / script).string()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    if (!start(argv, logFile))
        return 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (std::chrono::steady_clock::now() < deadline && running()) {
        std::ifstream in(portFile);
        std::string text;
        // The file can exist before the port is in it, so an empty one is read again on the next
        // round.
        if (in && std::getline(in, text) && !text.empty()) {
            int port = std::stoi(text);
            return waitForPort(port) ? port : 0;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return 0;
}

bool ServerProcess::waitForPort(int port, std::chrono::milliseconds timeout) {
    return waitUntil([port] { return acceptsConnections(port); }, timeout);
}

bool ServerProcess::waitUntil(const std::function<bool()>& proof, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        // Checking the child first ends the wait early when the server has died, instead of using
        // up the timeout. The deadline is looked at only between rounds, so a slow proof() can
        // overrun it.
        if (!running())
            return false;
        if (proof())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

void ServerProcess::stop(std::chrono::milliseconds grace) {
    if (child <= 0)
        return;
    ::kill(child, SIGTERM);
    auto deadline = std::chrono::steady_clock::now() + grace;
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        // Reaping here as soon as the child ends means a server that obeys SIGTERM costs about 10
        // ms rather than the whole grace period.
        if (::waitpid(child, &status, WNOHANG) == child) {
            child = -1;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(child, SIGKILL);
    // SIGKILL cannot be caught or ignored, so this wait may block; it leaves no zombie behind.
    int status = 0;
    ::waitpid(child, &status, 0);
    child = -1;
}

TempFolder::TempFolder(const std::string& prefix) {
    std::string pattern = (fs::temp_directory_path() / (prefix + "-XXXXXX")).string();
    // mkdtemp replaces the six X in place and creates the folder for this user alone.
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::system_error(errno, std::generic_category(), "mkdtemp");
    folder = pattern;
}

TempFolder::~TempFolder() {
    std::error_code error;
    fs::remove_all(folder, error);
}

std::vector<std::string> readLogLines(const std::filesystem::path& file, std::size_t minLines,
                                      std::chrono::milliseconds timeout,
                                      const std::vector<std::string>& skip) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // The file is opened and read from its start each round, so it may appear late and no line
        // is counted twice.
        std::vector<std::string> lines;
        std::ifstream in(file);
        for (std::string line; std::getline(in, line);)
            if (std::none_of(skip.begin(), skip.end(),
                             [&](const std::string& text) { return line.find(text) != std::string::npos; }))
                lines.push_back(line);
        // With minLines 0 the first read is returned at once, even for a missing file; after the
        // timeout the list may be shorter than asked for.
        if (lines.size() >= minLines || std::chrono::steady_clock::now() >= deadline)
            return lines;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

std::vector<std::vector<std::string>> readRecords(const std::filesystem::path& file, std::size_t minRecords,
                                                  std::chrono::milliseconds timeout) {
    std::vector<std::vector<std::string>> records;
    for (const std::string& line : readLogLines(file, minRecords, timeout)) {
        std::vector<std::string>& fields = records.emplace_back();
        std::istringstream in(line);
        // "a\t\tb" gives three fields with an empty one in the middle, while a tab at the very end
        // adds none; an empty line gives a record without fields.
        for (std::string field; std::getline(in, field, '\t');)
            fields.push_back(field);
    }
    return records;
}

} // namespace Dravik::Test
