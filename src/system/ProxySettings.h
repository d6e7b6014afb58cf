#pragma once

#include <cstdint>
#include <string>

namespace Dravik {

// The current user's system proxy configuration: the enabled flag and the raw server text, either
// "host:port" for every protocol or entries "protocol=host:port" joined with ";".
struct SystemProxySettings {
    bool enabled = false;
    std::string server;
};

// Host "" and port 0 stand for no usable proxy.
struct ProxyAddress {
    std::string host;
    std::int32_t port = 0;

    bool operator==(const ProxyAddress&) const = default;
};

// Reads the system configuration; failures are logged and give (false, ""). Keeps no state, any thread.
SystemProxySettings getProxySettings();

// The proxy the system configuration names for one protocol ("http", "socks").
ProxyAddress getProxyForProtocol(const std::string& protocol);

// The same answer for a given server text.
ProxyAddress proxyForProtocolFromText(const std::string& server, const std::string& protocol);

} // namespace Dravik
