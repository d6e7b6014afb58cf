#pragma once

#include "support/ServerProcess.h"

#include <chrono>
#include <string>
#include <vector>

namespace Dravik::Test {

// squid as an HTTP proxy on 127.0.0.1 on a port reserved for it (ready once it has answered with its own
// token), asking for basic authentication of one
// user (answering 407 otherwise). Configuration, password file and logs in a private temporary folder;
// stopped by the destructor.
class SquidServer {
public:
    SquidServer(const std::string& user, const std::string& password);
    ~SquidServer();
    SquidServer(const SquidServer&) = delete;
    SquidServer& operator=(const SquidServer&) = delete;

    bool started() const { return port_ != 0; }
    int port() const { return port_; }
    // squid's access log: one line per proxied request, with the URL, the user and the result (the
    // fixture's own readiness probe left out).
    std::vector<std::string> accessLog(std::size_t minLines = 0,
                                       std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;
    std::string cacheLog() const;

private:
    ReservedPort reservation;
    TempFolder folder{"dravik-squid"};
    ServerProcess process;
    int port_ = 0;
};

} // namespace Dravik::Test
