// The system proxy text, both as the entries the options read and as the environment it is built from.
#include "FuzzSupport.h"

#include "system/ProxySettings.h"

#include <cstdlib>
#include <string>

using namespace Dravik;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    DravikFuzz::workFolder();
    std::string text(reinterpret_cast<const char*>(data), size);
    for (const char* protocol : {"http", "socks", ""}) {
        ProxyAddress address = proxyForProtocolFromText(text, protocol);
        if (address.host.empty() && address.port != 0)
            DravikFuzz::fail("a port without a host", text);
        if (!address.host.empty() && text.find(address.host) == std::string::npos)
            DravikFuzz::fail("a host that is not in the text", address.host);
    }

    // The environment form: the text (up to a NUL) as http_proxy, and as a SOCKS all_proxy.
    std::string variable = text.substr(0, text.find('\0'));
    ::setenv("http_proxy", variable.c_str(), 1);
    ::setenv("all_proxy", ("socks5h://" + variable).c_str(), 1);
    SystemProxySettings settings = getProxySettings();
    getProxyForProtocol("http");
    getProxyForProtocol("socks");
    if (settings.enabled != !settings.server.empty())
        DravikFuzz::fail("enabled flag does not follow the server text", settings.server);
    ::unsetenv("http_proxy");
    ::unsetenv("all_proxy");
    return 0;
}
