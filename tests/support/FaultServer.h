#pragma once

#include "support/ServerProcess.h"

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace Dravik::Test {

// The python3 server of fault_server.py on 127.0.0.1 with an ephemeral port: serves a folder with
// ranges, records every request (POST bodies included) and misbehaves through the query string:
// status=N, drop=N, reset=N, stall=S, redirect=URL, loop=1, norange=1, endless=1, trickle=S, length=TEXT,
// header=NAME:VALUE, times=K (see the script). With a chaos plan it misbehaves at random on its own, the same
// way for the same seed (see the script).
//
//     FaultServer server(root);
//     client.get(server.url("/file.7z?drop=1000&times=1"), ...);   // cut after 1000 bytes, once
class FaultServer {
public:
    struct Request {
        std::string method;
        std::string path;  // with its query
        std::string range; // "-" when absent
        std::string contentType;
        std::string body;
    };

    // `faults` is the query given to every request that has none of its own (e.g. the fixed report paths).
    // `chaosPlan` is the JSON text of a chaos plan: {"seed": S, "faults": K, "restart": {PATH:
    // "416"|"norange"}}.
    explicit FaultServer(const std::filesystem::path& root = ".", const std::string& faults = "",
                         const std::string& chaosPlan = "");
    ~FaultServer();
    FaultServer(const FaultServer&) = delete;
    FaultServer& operator=(const FaultServer&) = delete;

    bool started() const { return port_ != 0; }
    int port() const { return port_; }
    std::string url(const std::string& path = "/") const;

    // Requests received so far, oldest first; waits until at least minCount are there.
    std::vector<Request> requests(std::size_t minCount = 0,
                                  std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;
    // What the chaos plan made of each request so far: "PATH <tab> N <tab> DECISION" lines.
    std::vector<std::string> decisions() const;
    void stop();

private:
    TempFolder folder{"dravik-fault"};
    ServerProcess process;
    int port_ = 0;
};

} // namespace Dravik::Test
