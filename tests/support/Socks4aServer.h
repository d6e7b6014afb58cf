#pragma once

#include "support/ServerProcess.h"

#include <chrono>
#include <map>
#include <string>
#include <vector>

namespace Dravik::Test {

// The python3 proxy of socks4a_server.py on 127.0.0.1 on a port reserved for it: SOCKS4, and SOCKS4A
// with target names resolved on the proxy side through a private host table (name to address) before
// the system's. A name only in that table resolves through the proxy and nowhere else. With
// allow4a false it refuses SOCKS4A requests, as a plain SOCKS4 proxy does.
class Socks4aServer {
public:
    explicit Socks4aServer(const std::map<std::string, std::string>& hosts = {}, bool allow4a = true);
    ~Socks4aServer();
    Socks4aServer(const Socks4aServer&) = delete;
    Socks4aServer& operator=(const Socks4aServer&) = delete;

    bool started() const { return port_ != 0; }
    int port() const { return port_; }
    // The requests seen so far, oldest first, as "SOCKS4A name:port user=login granted" or
    // "SOCKS4 address:port user=login rejected"; waits until at least minCount are there.
    std::vector<std::string> requests(std::size_t minCount = 0,
                                      std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;
    std::string log() const;
    void stop();

private:
    ReservedPort reservation;
    TempFolder folder{"dravik-socks4a"};
    ServerProcess process;
    int port_ = 0;
};

} // namespace Dravik::Test
