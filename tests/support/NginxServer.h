#pragma once

#include "support/ServerProcess.h"

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace Dravik::Test {

// nginx serving a folder on 127.0.0.1 on a port reserved for it: static files with byte ranges, as the
// update and web servers do. It is ready once it has served its own token, so a test never talks to
// another test's server. Its configuration, pid and logs live in a private temporary prefix; the
// destructor stops it, also when the test fails.
//
//     NginxServer server(root);                  // serves root
//     client.get(server.url("/kelto_1.0.xml"), ...);
class NginxServer {
public:
    struct Config {
        std::filesystem::path root;
        // HTTPS with this certificate chain and key instead of plain HTTP.
        std::filesystem::path certificateFile;
        std::filesystem::path keyFile;
        // Extra directives inside the server block, e.g. `location /misc/ { return 200 "ok"; }`
        // to accept form posts (nginx refuses POST to static files with 405).
        std::string extraServerConfig;
    };

    explicit NginxServer(const std::filesystem::path& root);
    explicit NginxServer(Config config);
    ~NginxServer();
    NginxServer(const NginxServer&) = delete;
    NginxServer& operator=(const NginxServer&) = delete;

    bool started() const { return port_ != 0; }
    int port() const { return port_; }
    // "http://127.0.0.1:PORT" + path (https when a certificate was given).
    std::string url(const std::string& path = "/") const;

    // One line per finished request: "METHOD URI STATUS range=RANGE bytes=SENT" (RANGE "-" when absent).
    // Waits until at least minLines lines are there (nginx writes after the response).
    std::vector<std::string> accessLog(std::size_t minLines = 0,
                                       std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;
    std::string errorLog() const;
    const std::filesystem::path& prefix() const { return folder.path(); }

    void stop();

private:
    void start();

    Config config;
    ReservedPort reservation;
    TempFolder folder{"dravik-nginx"};
    ServerProcess process;
    int port_ = 0;
};

} // namespace Dravik::Test
