/*
 * Checks that an HTTPS transfer goes through only when the server's certificate is vouched for by
 * the CA file in the working folder. The fixture creates the certificates and puts the CA file in
 * place; each test then starts nginx with the pair it needs and lets a default-constructed client
 * fetch a small file. Refusals are checked on both sides: the client's error and events, and an
 * nginx log without requests.
 */
#include "net/HttpFtpClient.h"

#include "support/EventRecorder.h"
#include "support/NginxServer.h"
#include "support/Sandbox.h"
#include "support/TestCertificates.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;

namespace Dravik {
namespace {

using Test::EventRecorder;
using Test::NginxServer;
using Test::readFile;
using Test::writeFile;
using Certificates = Test::TestCertificates;

// An update server on HTTPS: only a certificate signed by "KeltoTeamCA.pem" of the working folder passes.
class HttpFtpClientTls : public Test::Sandbox {
protected:
    void SetUp() override {
        Sandbox::SetUp();
        certificates = std::make_unique<Certificates>(root / "certs");
        ASSERT_TRUE(certificates->ok) << readFile(root / "certs" / "openssl.log");
        writeFile(root / "www" / "kelto.xml", "<Dravik/>");
        // The target is a relative name, so the file lands in the working folder, where the client
        // looks for it. Without this copy even the good server would be refused.
        fs::copy_file(certificates->ca.certificate, "KeltoTeamCA.pem");
    }
    // The caller owns the server, which runs as long as the returned pointer is kept.
    std::unique_ptr<NginxServer> serve(const Certificates::Pair& pair) {
        auto server =
            std::make_unique<NginxServer>(NginxServer::Config{root / "www", pair.certificate, pair.key, ""});
        // ASSERT_TRUE cannot be used here, because it returns without a value and the function has
        // to return one.
        EXPECT_TRUE(server->started()) << server->errorLog();
        return server;
    }

    std::unique_ptr<Certificates> certificates;
};

TEST_F(HttpFtpClientTls, ServerSignedByTheTeamCaIsAccepted) {
    auto server = serve(certificates->server);
    HttpFtpClient client;
    std::string text;
    EXPECT_EQ(client.getToString(server->url("/kelto.xml"), -1, nullptr, text), CURLE_OK);
    EXPECT_EQ(text, "<Dravik/>");
}

TEST_F(HttpFtpClientTls, ServerTheTeamCaDidNotSignIsRefused) {
    for (const auto* pair : {&certificates->rogueServer, &certificates->otherHost}) {
        SCOPED_TRACE(pair->certificate.string());
        auto server = serve(*pair);
        HttpFtpClient client;
        EventRecorder listener;
        EXPECT_EQ(client.get(server->url("/kelto.xml"), "kelto.xml", 3, 0, &listener),
                  CURLE_PEER_FAILED_VERIFICATION);
        ASSERT_TRUE(listener.waitFor(EVT_TRANSFER_FAILED));
        auto errors = listener.eventsOf<EventError>(EVT_TRANSFER_ERROR_DETAILS);
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0]->error.display(), "20199");
        EXPECT_EQ(readFile("kelto.xml"), "");
        // The handshake fails before the client has sent its request, so nginx has nothing to log.
        EXPECT_TRUE(server->accessLog().empty());
    }
}

TEST_F(HttpFtpClientTls, MissingCaFileIsItsOwnError) {
    auto server = serve(certificates->server);
    // The server's certificate is the good one, so the missing file is the only reason left to
    // fail. The transfer must stop with an error and not go on with other CA certificates or
    // without a check.
    fs::remove("KeltoTeamCA.pem");
    HttpFtpClient client;
    EventRecorder listener;
    std::string url = server->url("/kelto.xml");
    EXPECT_EQ(client.get(url, "kelto.xml", 3, 0, &listener), CURLE_SSL_CACERT_BADFILE);
    ASSERT_TRUE(listener.waitFor(EVT_TRANSFER_FAILED));
    auto errors = listener.eventsOf<EventError>(EVT_TRANSFER_ERROR_DETAILS);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0]->error.display(), "20108");
    // The message is libcurl's own text, a blank and the address.
    EXPECT_EQ(errors[0]->error.message,
              std::string(curl_easy_strerror(CURLE_SSL_CACERT_BADFILE)) + " " + url);
}

} // namespace
} // namespace Dravik
