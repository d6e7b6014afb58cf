#pragma once

#include "support/ServerProcess.h"

#include <string>

namespace Dravik::Test {

// microsocks, a SOCKS5 proxy, on 127.0.0.1 on a port reserved for it; with a user and password when
// given. With a private host name, the proxy runs in a mount namespace of its own whose /etc/hosts maps
// that name to 127.0.0.1: only the proxy side can resolve it, which tells a client that resolves names
// itself from one that leaves them to the proxy.
class SocksServer {
public:
    explicit SocksServer(const std::string& user = "", const std::string& password = "",
                         const std::string& privateHostName = "");
    ~SocksServer();
    SocksServer(const SocksServer&) = delete;
    SocksServer& operator=(const SocksServer&) = delete;

    bool started() const { return port_ != 0; }
    int port() const { return port_; }
    void stop();

private:
    ReservedPort reservation;
    TempFolder folder{"dravik-socks"};
    ServerProcess process;
    int port_ = 0;
};

} // namespace Dravik::Test
