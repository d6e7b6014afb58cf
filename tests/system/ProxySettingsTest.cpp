#include "system/ProxySettings.h"

#include "support/ProxyEnvironment.h"
#include "support/Sandbox.h"

#include <string>

namespace Dravik {
namespace {

TEST(ProxyForProtocol, ReadsTheServerTextAsDocumented) {
    struct Row {
        const char* server;
        const char* protocol;
        ProxyAddress expected;
    };
    const Row rows[] = {
        {"10.0.0.9:8080", "http", {"10.0.0.9", 8080}},
        {"10.0.0.9:8080", "socks", {"10.0.0.9", 8080}},
        {"http=10.0.0.1:3128;socks=10.0.0.2:1080", "http", {"10.0.0.1", 3128}},
        {"http=10.0.0.1:3128;socks=10.0.0.2:1080", "socks", {"10.0.0.2", 1080}},
        {"ftp=10.0.0.3:21;https=10.0.0.4:443", "http", {}},
        {"HTTP=10.0.0.1:3128", "http", {}},
        {"http=:3128", "http", {}},
        {"http=10.0.0.1:", "http", {}},
        {"http=10.0.0.1:80a", "http", {}},
        {"http=", "http", {}},
        {"http=10.0.0.1", "http", {}},
        {"http=[2001:db8::1]:3128", "http", {}},
        {"2001:db8::1", "http", {}},
        {"", "http", {}},
        // The first piece with the prefix decides, even when a later one is usable.
        {"http=bad;http=10.0.0.5:81", "http", {}},
        {";http=10.0.0.5:81;", "http", {"10.0.0.5", 81}},
        {"https=10.0.0.4:443;http=10.0.0.5:81", "http", {"10.0.0.5", 81}},
        // A single entry with an "=" answers only its own protocol.
        {"socks=10.0.0.2:1080", "http", {}},
        {"10.0.0.9:8080;", "http", {}},
        {"proxy.lan:+8080", "http", {"proxy.lan", 8080}},
        {"proxy.lan:99999999999", "http", {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.server) + " / " + row.protocol);
        ProxyAddress address = proxyForProtocolFromText(row.server, row.protocol);
        EXPECT_EQ(address.host, row.expected.host);
        EXPECT_EQ(address.port, row.expected.port);
    }
}

class ProxySettingsTest : public Dravik::Test::Sandbox {
protected:
    Dravik::Test::ProxyEnvironment environment;
};

TEST_F(ProxySettingsTest, ComposesTheServerTextFromTheEnvironment) {
    struct Row {
        const char* http;
        const char* all;
        const char* server;
    };
    const Row rows[] = {
        {"http://10.0.0.1:3128", nullptr, "http=10.0.0.1:3128"},
        {"http://user:p%40ss@proxy.lan:8080/path?x#y", nullptr, "http=proxy.lan:8080"},
        {"10.0.0.1:3128", nullptr, "http=10.0.0.1:3128"},
        {"http://proxy.lan", nullptr, "http=proxy.lan:1080"},
        {"http://[::1]:3128", nullptr, "http=[::1]:3128"},
        {nullptr, "socks5://10.0.0.2:1080", "socks=10.0.0.2:1080"},
        {nullptr, "SOCKS4A://10.0.0.2:1081", "socks=10.0.0.2:1081"},
        {nullptr, "socks5h://10.0.0.2", "socks=10.0.0.2:1080"},
        {"http://10.0.0.1:3128", "socks4://10.0.0.2:1080", "http=10.0.0.1:3128;socks=10.0.0.2:1080"},
        // An all_proxy that is not SOCKS is not a SOCKS entry.
        {nullptr, "http://10.0.0.3:3128", ""},
        {"http://:3128", nullptr, ""},
        {"", nullptr, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.http ? row.http : "-") + " / " + (row.all ? row.all : "-"));
        Dravik::Test::ProxyEnvironment clean;
        if (row.http)
            clean.set("http_proxy", row.http);
        if (row.all)
            clean.set("all_proxy", row.all);
        SystemProxySettings settings = getProxySettings();
        EXPECT_EQ(settings.server, row.server);
        EXPECT_EQ(settings.enabled, std::string(row.server) != "");
    }
}

TEST_F(ProxySettingsTest, LowerCaseVariablesComeFirst) {
    environment.set("HTTP_PROXY", "http://10.0.0.8:8000");
    EXPECT_EQ(getProxySettings().server, "http=10.0.0.8:8000");
    environment.set("http_proxy", "http://10.0.0.9:9000");
    EXPECT_EQ(getProxySettings().server, "http=10.0.0.9:9000");
    EXPECT_EQ(getProxyForProtocol("http"), (ProxyAddress{"10.0.0.9", 9000}));
    EXPECT_EQ(getProxyForProtocol("socks"), ProxyAddress{});
}

TEST_F(ProxySettingsTest, NoProxyConfiguredIsLoggedLikeAMissingValue) {
    SystemProxySettings settings = getProxySettings();
    EXPECT_FALSE(settings.enabled);
    EXPECT_EQ(settings.server, "");
    EXPECT_EQ(getProxyForProtocol("http"), ProxyAddress{});
    const std::string log = Dravik::Test::readFile("logs.log");
    EXPECT_NE(log.find("ERROR"), std::string::npos);
    EXPECT_NE(log.find("Erreur lors de la récupération de la clef de registre 'ProxyServer' : 2"),
              std::string::npos)
        << log;
}

} // namespace
} // namespace Dravik
