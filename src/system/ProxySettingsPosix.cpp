#include "system/ProxySettings.h"

#include "core/Log.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <exception>
#include <string_view>

// The system proxy of a POSIX desktop is the proxy environment: http_proxy gives the "http" entry and a
// SOCKS all_proxy gives the "socks" entry of the server text.

namespace Dravik {

namespace {

// Same code the registry gives for a value that was never set.
constexpr int valueNotFound = 2;

// Proxies without a port listen on the transfer library's default proxy port.
constexpr std::string_view defaultProxyPort = "1080";

std::string environmentValue(const char* lowerName, const char* upperName) {
    for (const char* name : {lowerName, upperName}) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0')
            return value;
    }
    return {};
}

std::string lowerCase(std::string_view text) {
    std::string result(text);
    std::transform(result.begin(), result.end(), result.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return result;
}

// Splits "scheme://user:password@host:port/path" into its scheme and "host:port"; "" when there is no host.
std::string hostAndPort(std::string_view url, std::string& scheme) {
    scheme.clear();
    std::size_t schemeEnd = url.find("://");
    if (schemeEnd != std::string_view::npos) {
        scheme = lowerCase(url.substr(0, schemeEnd));
        url.remove_prefix(schemeEnd + 3);
    }
    url = url.substr(0, url.find_first_of("/?#"));
    std::size_t at = url.rfind('@');
    if (at != std::string_view::npos)
        url.remove_prefix(at + 1);

    std::size_t hostEnd = 0;
    if (!url.empty() && url.front() == '[') {
        hostEnd = url.find(']');
        if (hostEnd == std::string_view::npos)
            return {};
        ++hostEnd;
    } else {
        hostEnd = std::min(url.find(':'), url.size());
    }
    if (hostEnd == 0)
        return {};
    std::string_view host = url.substr(0, hostEnd);
    std::string_view port;
    if (hostEnd < url.size() && url[hostEnd] == ':')
        port = url.substr(hostEnd + 1);
    if (port.empty())
        port = defaultProxyPort;
    return std::string(host) + ":" + std::string(port);
}

std::string composeServerText() {
    std::string server;
    std::string scheme;

    std::string http = hostAndPort(environmentValue("http_proxy", "HTTP_PROXY"), scheme);
    if (!http.empty())
        server = "http=" + http;

    std::string socks = hostAndPort(environmentValue("all_proxy", "ALL_PROXY"), scheme);
    if (!socks.empty() &&
        (scheme == "socks4" || scheme == "socks4a" || scheme == "socks5" || scheme == "socks5h")) {
        if (!server.empty())
            server += ";";
        server += "socks=" + socks;
    }
    return server;
}

} // namespace

SystemProxySettings getProxySettings() {
    try {
        std::string server = composeServerText();
        if (server.empty()) {
            LOG(ERROR, "Erreur lors de la récupération de la clef de registre 'ProxyServer' : %d",
                valueNotFound);
            return {};
        }
        return {true, server};
    } catch (const std::exception&) {
        LOG(ERROR, "Erreur dans le getProxySettings");
        return {};
    }
}

} // namespace Dravik
