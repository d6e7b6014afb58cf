#pragma once

#include "support/ServerProcess.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace Dravik::Test {

// The fault server (fault_server.py) in its hostile mode on 127.0.0.1 with an ephemeral port: serves a
// folder, and the addresses given as rules send bodies without end or trickle forever (each bounded by the
// server, so a client without limits fails its test instead of exhausting the machine).
//
//     HostileServer server(root, {HostileServer::endless("/kelto_1.0.xml", 64 << 20)});
class HostileServer {
public:
    struct Rule {
        std::string path;
        std::string behaviour;
        std::string argument;
    };
    // Filler bytes without a length, up to `bytes`.
    static Rule endless(const std::string& path, std::int64_t bytes);
    // One byte every half second without a length, for at most `seconds`.
    static Rule trickle(const std::string& path, int seconds);

    struct Answer {
        std::string path;
        std::int64_t bodyBytes = 0;
    };

    HostileServer(const std::filesystem::path& root, const std::vector<Rule>& rules);
    ~HostileServer();
    HostileServer(const HostileServer&) = delete;
    HostileServer& operator=(const HostileServer&) = delete;

    bool started() const { return port_ != 0; }
    std::string url(const std::string& path = "/") const;
    // Finished answers so far (an answer finishes when the client hangs up or the server's bound is hit).
    std::vector<Answer> answers(std::size_t minCount = 0,
                                std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

private:
    TempFolder folder{"dravik-hostile"};
    ServerProcess process;
    int port_ = 0;
};

} // namespace Dravik::Test
