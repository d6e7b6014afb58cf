#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace Dravik::Test {

// A free TCP port on 127.0.0.1 at the time of the call only: released at once, any process may take it
// next. Servers and closed ports of the fixtures use ReservedPort instead.
int freeLoopbackPort();

// A loopback port that belongs to one test while the object lives. The socket is bound without listening,
// with SO_REUSEADDR: the kernel hands the port to no one else, connections to it are refused (a closed
// port that stays closed), and a server of this test that sets SO_REUSEADDR too (nginx, squid,
// microsocks do) binds it and listens.
class ReservedPort {
public:
    ReservedPort();
    ~ReservedPort();
    ReservedPort(const ReservedPort&) = delete;
    ReservedPort& operator=(const ReservedPort&) = delete;
    int port() const { return port_; }

private:
    int fd = -1;
    int port_ = 0;
};

// True once something accepts connections on 127.0.0.1:port.
bool acceptsConnections(int port);

// Sends request to 127.0.0.1:port and returns what the server answered until it closed the connection
// (or a second passed); empty when nothing listens.
std::string exchange(int port, const std::string& request);

// A text no other server of any test carries: servers serve it so a fixture proves it reached its own.
std::string uniqueToken();

// Runs argv to completion (no shell); returns its exit status, or -1 when it could not run.
int runProgram(const std::vector<std::string>& argv, const std::filesystem::path& output = "/dev/null");

// The lines of a server's log file without those `skip` names, read again until there are at least
// minLines or the timeout has passed (servers write their logs after answering).
std::vector<std::string> readLogLines(const std::filesystem::path& file, std::size_t minLines,
                                      std::chrono::milliseconds timeout,
                                      const std::vector<std::string>& skip = {});

// The tab-separated records of a server's record file (one a line), read again as readLogLines does.
std::vector<std::vector<std::string>> readRecords(const std::filesystem::path& file, std::size_t minRecords,
                                                  std::chrono::milliseconds timeout);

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
    // Waits until proof() is true (the server answered with its own token); false when the child exits
    // or the time runs out.
    bool waitUntil(const std::function<bool()>& proof,
                   std::chrono::milliseconds timeout = std::chrono::seconds(15));
    // Starts one of the python servers of tests/support (`script` with its arguments, which must make it
    // write its port to portFile) and waits until it accepts connections there. The port, or 0.
    int startPythonServer(const std::string& script, const std::vector<std::string>& arguments,
                          const std::filesystem::path& portFile, const std::filesystem::path& logFile);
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
