#include "system/ProxySettings.h"

#include <charconv>
#include <string_view>
#include <vector>

namespace Dravik {

namespace {

// "host:port" with a non-empty host and a whole decimal port; anything else is no proxy.
ProxyAddress parseHostAndPort(std::string_view entry) {
    std::size_t colon = entry.size() > 1 ? entry.find(':', 1) : std::string_view::npos;
    if (colon == std::string_view::npos || colon + 1 >= entry.size())
        return {};
    std::string_view portText = entry.substr(colon + 1);
    if (!portText.empty() && portText.front() == '+')
        portText.remove_prefix(1);
    std::int32_t port = 0;
    auto [end, error] = std::from_chars(portText.data(), portText.data() + portText.size(), port);
    if (portText.empty() || error != std::errc() || end != portText.data() + portText.size())
        return {};
    return {std::string(entry.substr(0, colon)), port};
}

} // namespace

ProxyAddress proxyForProtocolFromText(const std::string& server, const std::string& protocol) {
    if (server.empty())
        return {};

    std::vector<std::string_view> pieces;
    std::string_view rest(server);
    for (;;) {
        std::size_t separator = rest.find(';');
        pieces.push_back(rest.substr(0, separator));
        if (separator == std::string_view::npos)
            break;
        rest.remove_prefix(separator + 1);
    }

    const std::string prefix = protocol + "=";
    for (std::string_view piece : pieces) {
        if (piece.substr(0, prefix.size()) != prefix)
            continue;
        return parseHostAndPort(piece.substr(prefix.size()));
    }

    // A single entry without a protocol answers every protocol.
    if (pieces.size() == 1 && pieces.front().find('=') == std::string_view::npos)
        return parseHostAndPort(pieces.front());
    return {};
}

ProxyAddress getProxyForProtocol(const std::string& protocol) {
    return proxyForProtocolFromText(getProxySettings().server, protocol);
}

} // namespace Dravik
