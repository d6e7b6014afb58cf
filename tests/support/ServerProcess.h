#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <sys/types.h>
#include <vector>

namespace Dravik::Test {

// A free TCP port on 127.0.0.1 at the time of the call (a server started right after may still lose it
// to another process; the fixtures retry with a new port then).
int freeLoopbackPort();

// True once something accepts connections on 127.0.0.1:port.
bool acceptsConnections(int port);

// Runs argv to completion (no shell); returns its exit status, or -1 when it could not run.
int runProgram(const std::vector<std::string>& argv, const std::filesystem::path& output = "/dev/null");

// The lines of a server's log file without those `skip` names, read again until there are at least
// minLines or the timeout has passed (servers write their logs after answering).
std::vector<std::string> readLogLines(const std::filesystem::path& file, std::size_t minLines,
                                      std::chrono::milliseconds timeout, const std::string& skip = {});

// A server program run as a child of the test. It dies with the test process (even on a crash) and is
// stopped by the destructor.
class ServerProcess {
public:
    ServerProcess() = default;
    ~ServerProcess();
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    // Starts argv with stdout and stderr appended to logFile; false when it cannot be started.
    bool start(const std::vector<std::string>& argv, const std::filesystem::path& logFile);
    // Waits until the child accepts connections on port; false when it exits or the time runs out.
    bool waitForPort(int port, std::chrono::milliseconds timeout = std::chrono::seconds(15));
    bool running();
    // SIGTERM, then SIGKILL after grace; reaps the child.
    void stop(std::chrono::milliseconds grace = std::chrono::seconds(5));
    pid_t pid() const { return child; }

private:
    pid_t child = -1;
};

// A private folder under the temporary folder for one server's configuration, logs and pid; removed
// by the destructor.
class TempFolder {
public:
    explicit TempFolder(const std::string& prefix);
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::filesystem::path& path() const { return folder; }

private:
    std::filesystem::path folder;
};

} // namespace Dravik::Test
