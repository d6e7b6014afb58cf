/*
 * Checks that the proxy settings in the options store decide which way a transfer takes. Tests
 * write the settings with setProxy, run a transfer through a default-constructed client and
 * compare the curl result with what the proxy and nginx logged. Both logs matter, because a
 * transfer that went around the proxy would deliver the same bytes. Squid stands for the HTTP
 * proxy (type 1), and separate servers cover SOCKS5 (type 3) and SOCKS4. The options are shared by
 * the whole process, so the fixture destroys them after each test.
 */
#include "net/HttpFtpClient.h"

#include "core/Options.h"
#include "support/EventRecorder.h"
#include "support/NginxServer.h"
#include "support/ProxyEnvironment.h"
#include "support/Sandbox.h"
#include "support/Socks4aServer.h"
#include "support/SocksServer.h"
#include "support/SquidServer.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

namespace Dravik {
namespace {

using Test::EventRecorder;
using Test::NginxServer;
using Test::readFile;
using Test::ReservedPort;
using Test::Socks4aServer;
using Test::SocksServer;
using Test::SquidServer;
using Test::writeFile;

// Transfers configured only through the options store, as the player's settings reach them.
class HttpFtpClientProxy : public Test::Sandbox {
protected:
    void SetUp() override {
        Sandbox::SetUp();
        // 70003 bytes with a distinct ending, so a body that is cut short or loses its tail does
        // not compare equal.
        content = std::string(70000, 'p') + "end";
        writeFile(root / "www" / "a.bin", content);
        server = std::make_unique<NginxServer>(root / "www");
        ASSERT_TRUE(server->started());
    }
    void TearDown() override {
        // Without this the proxy settings of one test would still apply in the next one.
        Options::destroy();
        server.reset();
        Sandbox::TearDown();
    }

    // Writes all six settings each time. Leaving out login and password therefore clears those of
    // an earlier call instead of keeping them.
    void setProxy(bool enabled, int type, const std::string& host, int port, const std::string& login = "",
                  const std::string& password = "") {
        Options& options = Options::instance();
        options.setProxyEnabled(enabled);
        options.setProxyType(type);
        options.setProxyUrl(host);
        options.setProxyPort(port);
        options.setProxyLogin(login);
        options.setProxyPassword(password);
    }
    // Directly served requests: the proxies connect to nginx as well, so count what nginx saw.
    std::size_t served() { return server->accessLog().size(); }

    std::string content;
    std::unique_ptr<NginxServer> server;
};

TEST_F(HttpFtpClientProxy, SquidWithTheRightCredentialsCarriesTheTransfer) {
    // The colon in the password checks how the two are told apart: in "player:s3cret:word" only
    // the first colon separates the login from the password.
    SquidServer squid("player", "s3cret:word");
    ASSERT_TRUE(squid.started()) << squid.cacheLog();
    setProxy(true, 1, "127.0.0.1", squid.port(), "player", "s3cret:word");
    HttpFtpClient client;
    ASSERT_EQ(client.get(server->url("/a.bin"), "a.bin", 1, 0, nullptr), CURLE_OK);
    EXPECT_EQ(readFile("a.bin"), content);
    // Any method: libcurl first asks which one squid wants (a 407), then answers with the credentials.
    auto log = squid.accessLog(2);
    ASSERT_EQ(log.size(), 2u);
    // Squid logs the user it accepted behind the address, so this line shows both that the request
    // went through the proxy and that it was authenticated.
    EXPECT_NE(log[1].find("GET " + server->url("/a.bin") + " player"), std::string::npos) << log[1];
    EXPECT_NE(log[1].find("/200"), std::string::npos) << log[1];
}

TEST_F(HttpFtpClientProxy, SquidRefusesWrongOrMissingCredentials) {
    SquidServer squid("player", "secret");
    ASSERT_TRUE(squid.started()) << squid.cacheLog();
    struct Row {
        std::string login, password;
    };
    // A login without a password sends no credentials at all.
    for (const Row& row : {Row{"player", "wrong"}, Row{"player", ""}, Row{"", ""}}) {
        SCOPED_TRACE(row.login + ":" + row.password);
        setProxy(true, 1, "127.0.0.1", squid.port(), row.login, row.password);
        HttpFtpClient client;
        EventRecorder listener;
        EXPECT_EQ(client.get(server->url("/a.bin"), "a.bin", 6, 0, &listener), CURLE_HTTP_RETURNED_ERROR);
        // A 407 from the proxy has a closing event and an error number of its own, apart from
        // those of a missing file.
        ASSERT_TRUE(listener.waitFor(EVT_TRANSFER_PROXY_AUTH));
        auto errors = listener.eventsOf<EventError>(EVT_TRANSFER_ERROR_DETAILS);
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0]->error.display(), "20202");
    }
    // A client that tried the server directly after the refusal would be counted here.
    EXPECT_EQ(served(), 0u);
    for (const std::string& line : squid.accessLog(3))
        EXPECT_NE(line.find("TCP_DENIED/407"), std::string::npos) << line;
}

// The options' proxy carries every request: no_proxy of the environment sends none around it.
TEST_F(HttpFtpClientProxy, NoProxyOfTheEnvironmentDoesNotBypassTheOptionsProxy) {
    SquidServer squid("player", "secret");
    ASSERT_TRUE(squid.started()) << squid.cacheLog();
    Dravik::Test::ProxyEnvironment environment;
    for (const char* value : {"*", "127.0.0.1", "127.0.0.1,localhost"}) {
        SCOPED_TRACE(value);
        // libcurl knows the variable in both spellings, so both are set. The value "*" exempts all
        // hosts, which makes it the strongest case.
        environment.set("no_proxy", value);
        environment.set("NO_PROXY", value);
        setProxy(true, 1, "127.0.0.1", squid.port(), "player", "secret");
        HttpFtpClient client;
        ASSERT_EQ(client.get(server->url("/a.bin"), "a.bin", 1, 0, nullptr), CURLE_OK);
        EXPECT_EQ(readFile("a.bin"), content);
    }
    // The transfers would succeed around the proxy as well, so only squid's log can decide. Three
    // transfers leave six lines, a challenge and an answer each; the challenge names no user, so
    // just the three answered requests match.
    std::size_t carried = 0;
    for (const std::string& line : squid.accessLog(6))
        carried += line.find("GET " + server->url("/a.bin") + " player") != std::string::npos ? 1 : 0;
    EXPECT_EQ(carried, 3u);
}

TEST_F(HttpFtpClientProxy, DisabledOrIncompleteProxyIsNotUsed) {
    SquidServer squid("player", "secret");
    ASSERT_TRUE(squid.started()) << squid.cacheLog();
    struct Row {
        bool enabled;
        std::string host;
        int port;
    };
    // Each row breaks one of the conditions for using a proxy: it is switched off, has no host, or
    // has port 0.
    for (const Row& row :
         {Row{false, "127.0.0.1", squid.port()}, Row{true, "", squid.port()}, Row{true, "127.0.0.1", 0}}) {
        // The wrong password makes a mistake visible: if squid were used after all, it would
        // refuse and the transfer would fail.
        setProxy(row.enabled, 1, row.host, row.port, "player", "wrong");
        HttpFtpClient client;
        EXPECT_EQ(client.get(server->url("/a.bin"), "a.bin", 1, 0, nullptr), CURLE_OK);
    }
    EXPECT_EQ(served(), 3u);
    EXPECT_TRUE(squid.accessLog().empty());
}

TEST_F(HttpFtpClientProxy, SocksProxyByAddressOrByNameCarriesTheTransfer) {
    SocksServer socks;
    ASSERT_TRUE(socks.started());
    // The address and the name are both tried because the client treats them differently, as the
    // test with a name known only to the proxy shows.
    for (const char* host : {"127.0.0.1", "localhost"}) {
        SCOPED_TRACE(host);
        setProxy(true, 3, host, socks.port());
        HttpFtpClient client;
        ASSERT_EQ(client.get(server->url("/a.bin"), "a.bin", 1, 0, nullptr), CURLE_OK);
        EXPECT_EQ(readFile("a.bin"), content);
    }
    // With the proxy gone the transfer fails, although the server itself is still there.
    socks.stop();
    const ReservedPort closed;
    setProxy(true, 3, "127.0.0.1", closed.port());
    HttpFtpClient client;
    EventRecorder listener;
    // Failing to reach the proxy is reported like failing to reach a server: a connect error,
    // closed by the time-out event.
    EXPECT_EQ(client.get(server->url("/a.bin"), "a.bin", 2, 0, &listener), CURLE_COULDNT_CONNECT);
    ASSERT_TRUE(listener.waitFor(EVT_TRANSFER_TIMEOUT));
    // Still the two requests from the loop, so the client did not fall back to a direct
    // connection.
    EXPECT_EQ(served(), 2u);
}

TEST_F(HttpFtpClientProxy, SocksProxyWithCredentials) {
    SocksServer socks("player", "secret");
    ASSERT_TRUE(socks.started());
    setProxy(true, 3, "127.0.0.1", socks.port(), "player", "secret");
    HttpFtpClient client;
    EXPECT_EQ(client.get(server->url("/a.bin"), "a.bin", 1, 0, nullptr), CURLE_OK);
    // The same client goes on with changed options. The second transfer can only fail if the
    // client reads the options again for it and does not keep those it started with.
    setProxy(true, 3, "127.0.0.1", socks.port(), "player", "wrong");
    EXPECT_NE(client.get(server->url("/a.bin"), "a.bin", 1, 0, nullptr), CURLE_OK);
    EXPECT_EQ(served(), 1u);
}

TEST_F(HttpFtpClientProxy, SocksProxyByNameResolvesTheTargetOnTheProxySide) {
    // Only the proxy can resolve this name: a client that resolves it itself fails before the proxy.
    const std::string privateName = "kelto-proxy-side.test";
    SocksServer socks("", "", privateName);
    ASSERT_TRUE(socks.started()) << "microsocks in a mount namespace of its own (unshare) did not start";
    // The port is nginx's own, so once the name is resolved on the proxy's side the request ends
    // at the fixture's server.
    const std::string url = "http://" + privateName + ":" + std::to_string(server->port()) + "/a.bin";
    struct Row {
        const char* proxyHost;
        bool carried;
    };
    const Row rows[] = {
        {"localhost", true},  // by name: SOCKS5 with the name sent to the proxy
        {"127.0.0.1", false}, // numeric: SOCKS5, the client resolves the name and cannot
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.proxyHost);
        // A file left by the row before must not pass for this row's download.
        std::filesystem::remove("a.bin");
        setProxy(true, 3, row.proxyHost, socks.port());
        HttpFtpClient client;
        const int result = client.get(url, "a.bin", 1, 0, nullptr);
        // Only success or failure is compared, since the row does not fix an error code; the code
        // is printed if the check fails.
        EXPECT_EQ(result == CURLE_OK, row.carried) << result;
        if (row.carried) {
            EXPECT_EQ(readFile("a.bin"), content);
        }
    }
    EXPECT_EQ(served(), 1u);
}

TEST_F(HttpFtpClientProxy, Socks4ProxyResolvesTheTargetOnTheProxySide) {
    // The name resolves only in the proxies' host tables: the transfer works only where the client sends
    // the name to a proxy that resolves it.
    const std::string privateName = "kelto-updates.test";
    const std::string url = "http://" + privateName + ":" + std::to_string(server->port()) + "/a.bin";
    Socks4aServer socks4a({{privateName, "127.0.0.1"}});
    ASSERT_TRUE(socks4a.started()) << socks4a.log();
    // The second argument turns off the name extension (SOCKS4a), leaving a proxy that takes
    // numeric addresses only.
    Socks4aServer socks4Only({{privateName, "127.0.0.1"}}, false);
    ASSERT_TRUE(socks4Only.started()) << socks4Only.log();
    {
        // The control case: the name cannot be resolved on this side, so a later success proves
        // that the proxy resolved it.
        SCOPED_TRACE("no proxy");
        HttpFtpClient client;
        EXPECT_EQ(client.get(url, "a.bin", 1, 0, nullptr), CURLE_COULDNT_RESOLVE_HOST);
    }
    // Rows refer to the proxies and do not own them; the two servers above have to outlive the
    // table.
    struct Row {
        const Socks4aServer& proxy;
        const char* proxyHost;
        bool carried;
    };
    const Row rows[] = {
        {socks4a, "127.0.0.1", true},
        {socks4a, "localhost", true},     // unlike SOCKS5, however the proxy itself is named
        {socks4Only, "127.0.0.1", false}, // the name reaches the proxy, which cannot take it
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.proxy.port()) + " " + row.proxyHost);
        std::filesystem::remove("a.bin");
        setProxy(true, TransferSettings::proxySocks4, row.proxyHost, row.proxy.port());
        HttpFtpClient client;
        const int result = client.get(url, "a.bin", 1, 0, nullptr);
        EXPECT_EQ(result == CURLE_OK, row.carried) << result;
        if (result == CURLE_OK) {
            EXPECT_EQ(readFile("a.bin"), content);
        }
    }
    // The user field is empty because setProxy was called without a login. The proxy's verdict is
    // added to this common part below.
    const std::string request = "SOCKS4A " + privateName + ":" + std::to_string(server->port()) + " user= ";
    // Both rows that use this proxy must log the same request, whether the proxy was named by
    // address or by name.
    EXPECT_EQ(socks4a.requests(2), std::vector<std::string>(2, request + "granted"));
    EXPECT_EQ(socks4Only.requests(1), std::vector<std::string>{request + "rejected"});
    // Two granted transfers reached nginx; the direct attempt and the rejected one left nothing
    // there.
    EXPECT_EQ(served(), 2u);
}

} // namespace
} // namespace Dravik
