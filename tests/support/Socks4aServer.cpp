/*
 * Runs a Python server script as a child on a reserved port with a table of host names, and reads
 * its log back as a list of requests. The whole start happens in the constructor, and port_ is set
 * only once the log shows this object's own token.
 */
#include "support/Socks4aServer.h"

#include "support/Sandbox.h"

namespace fs = std::filesystem;

namespace Dravik::Test {

Socks4aServer::Socks4aServer(const std::map<std::string, std::string>& hosts, bool allow4a) {
    const int port = reservation.port();
    if (port == 0)
        return;
    const fs::path script = fs::path(DRAVIK_SOURCE_DIR) / "tests" / "support" / "socks4a_server.py";
    // The system's interpreter starts quicker than a shim in PATH would.
    const std::string python = fs::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
    const std::string token = uniqueToken();
    std::vector<std::string> argv = {python, script.string(), "--port", std::to_string(port), "--token",
                                     token};
    for (const auto& [name, address] : hosts)
        argv.insert(argv.end(), {"--host", name + "=" + address});
    if (!allow4a)
        argv.push_back("--no-4a");
    if (!process.start(argv, folder.path() / "server.log"))
        return;
    // It prints the token once it listens on the reserved port: that server is this one.
    const fs::path logFile = folder.path() / "server.log";
    // The newline in the searched text keeps a half-written line from matching.
    if (process.waitUntil([&] {
            return fs::exists(logFile) &&
                   readFile(logFile).find("ready " + token + "\n") != std::string::npos;
        }))
        port_ = port;
    else
        process.stop();
}

Socks4aServer::~Socks4aServer() {
    stop();
}

// Also resets the port, so a stopped server no longer reports one.
void Socks4aServer::stop() {
    process.stop();
    port_ = 0;
}

std::string Socks4aServer::log() const {
    const fs::path logFile = folder.path() / "server.log";
    return fs::exists(logFile) ? readFile(logFile) : std::string();
}

std::vector<std::string> Socks4aServer::requests(std::size_t minCount,
                                                 std::chrono::milliseconds timeout) const {
    // Leaving out the ready line makes minCount count requests alone; without that, a wait for one
    // request would end before it arrived.
    return readLogLines(folder.path() / "server.log", minCount, timeout, {"ready "});
}

} // namespace Dravik::Test
