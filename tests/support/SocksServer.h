#pragma once

#include "support/ServerProcess.h"

#include <string>

namespace Dravik::Test {

// microsocks, a SOCKS5 proxy, on 127.0.0.1 with an ephemeral port; with a user and password when given.
class SocksServer {
public:
    explicit SocksServer(const std::string& user = "", const std::string& password = "");
    ~SocksServer();
    SocksServer(const SocksServer&) = delete;
    SocksServer& operator=(const SocksServer&) = delete;

    bool started() const { return port_ != 0; }
    int port() const { return port_; }
    void stop();

private:
    TempFolder folder{"dravik-socks"};
    ServerProcess process;
    int port_ = 0;
};

} // namespace Dravik::Test
