// Servers that send without end, trickle, loop redirects or forge news links, met by the real transfer
// client, feed reader and Core: every read ends, memory and disk stay bounded, and the player gets the
// documented message.
#include "core/Core.h"
#include "net/HttpFtpClient.h"
#include "support/CoreFixture.h"
#include "support/EventRecorder.h"
#include "support/FaultServer.h"
#include "support/HostileServer.h"
#include "support/NginxServer.h"
#include "xml/RSSHelper.h"

#include <curl/curl.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace Dravik::Test {
namespace {

// What the server may send before a bounded client must have hung up; the hostile server stops by itself
// at four times this, so an unbounded client fails here instead of eating the machine.
constexpr std::int64_t boundedBytes = 16 << 20;
constexpr std::int64_t serverBytes = 4 * boundedBytes;

// The document deadline and the disk margin are settings; tests make them short and near. A template, so
// the suite also builds (and fails) against a client without these limits.
template <typename Settings = TransferSettings> Settings hostileSettings(std::int64_t freeSpaceMargin = -1) {
    Settings settings;
    settings.connectTimeout = 2000ms;
    settings.stallTime = 5s;
    if constexpr (requires { settings.documentDeadline; })
        settings.documentDeadline = 3000ms;
    if constexpr (requires { settings.freeSpaceMargin; }) {
        if (freeSpaceMargin >= 0)
            settings.freeSpaceMargin = freeSpaceMargin;
    }
    return settings;
}

// A file of known size may take a second beyond its size at 1 MiB/s.
template <typename Settings = TransferSettings> Settings quickDeadlineSettings() {
    Settings settings = hostileSettings<Settings>();
    if constexpr (requires { settings.deadlineGrace; }) {
        settings.deadlineGrace = 1s;
        settings.floorRate = 1 << 20;
    }
    return settings;
}

using HostileServerIntegrationTest = Sandbox;

TEST_F(HostileServerIntegrationTest, EndlessAndTricklingDocumentsEndWithAFailureAndBoundedText) {
    HostileServer server(root, {HostileServer::endless("/endless.xml", serverBytes),
                                HostileServer::trickle("/trickle.xml", 20)});
    ASSERT_TRUE(server.started());
    HttpFtpClient client([] { return hostileSettings(); });
    for (const char* path : {"/endless.xml", "/trickle.xml"}) {
        SCOPED_TRACE(path);
        std::string text;
        int result = client.getToString(server.url(path), -1, nullptr, text);
        EXPECT_NE(result, CURLE_OK);
        EXPECT_LE(static_cast<std::int64_t>(text.size()), boundedBytes);
    }
    for (const HostileServer::Answer& answer : server.answers(2))
        EXPECT_LT(answer.bodyBytes, serverBytes) << answer.path;
}

TEST_F(HostileServerIntegrationTest, EndlessArchiveStopsBeforeTheDiskFillsUp) {
    HostileServer server(root, {HostileServer::endless("/endless.7z", serverBytes)});
    ASSERT_TRUE(server.started());
    // The margin leaves room for a few MiB only, so the download must stop long before the server does.
    const std::int64_t available = static_cast<std::int64_t>(fs::space(root).available);
    HttpFtpClient client([available] { return hostileSettings(available - (4 << 20)); });
    int result = client.get(server.url("/endless.7z"), (root / "endless.7z").string(), -1, 0, nullptr);
    EXPECT_NE(result, CURLE_OK);
    std::error_code error;
    EXPECT_LE(static_cast<std::int64_t>(fs::file_size(root / "endless.7z", error)), boundedBytes);
}

// A file of known size (a signed archive, the launcher) must arrive by a deadline drawn from that size: one
// that trickles ends as a server failure naming its address, and one sent in time is untouched by it.
TEST_F(HostileServerIntegrationTest, FileOfKnownSizeEndsAtItsDeadlineAsAServerFailure) {
    const std::string bytes = pseudoRandomBytes(300000, 4);
    writeFile(root / "www/fast.7z", bytes);
    writeFile(root / "www/slow.7z", bytes);
    HostileServer server(root / "www", {HostileServer::trickle("/slow.7z", 120)});
    ASSERT_TRUE(server.started());
    struct Row {
        const char* path;
        int result;
        int outcome;
        std::string error;
    };
    const std::vector<Row> rows = {
        {"/fast.7z", CURLE_OK, EVT_TRANSFER_DONE, ""},
        {"/slow.7z", CURLE_OPERATION_TIMEDOUT, EVT_TRANSFER_FAILED, "20115"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path);
        EventRecorder listener;
        HttpFtpClient client([] { return quickDeadlineSettings(); });
        client.setFileSizeLimit(static_cast<std::int64_t>(bytes.size()));
        const fs::path file = root / ("got-" + std::string(row.path).substr(1));
        EXPECT_EQ(client.get(server.url(row.path), file.string(), 7, 0, &listener), row.result);
        ASSERT_TRUE(listener.waitFor(row.outcome));
        auto errors = listener.eventsOf<EventTransferError>(EVT_TRANSFER_ERROR_DETAILS);
        EXPECT_EQ(errors.empty() ? "" : errors.front()->error.display(), row.error);
        if (!row.error.empty())
            EXPECT_EQ(errors.front()->error.message, server.url(row.path));
        else
            EXPECT_EQ(readFile(file), bytes);
    }
}

TEST_F(HostileServerIntegrationTest, RedirectLoopEndsWithTheTransferLibrarysError) {
    FaultServer server(root);
    ASSERT_TRUE(server.started());
    HttpFtpClient client([] { return hostileSettings(); });
    std::string text;
    EXPECT_EQ(client.getToString(server.url("/kelto_1.0.xml?loop=1"), -1, nullptr, text),
              CURLE_TOO_MANY_REDIRECTS);
    EXPECT_LE(server.requests().size(), 31u);
}

// The feed of a hostile news server: forged link markers, a link to a local file, a script block of
// megabytes between two items.
TEST_F(HostileServerIntegrationTest, HostileFeedGivesOnlyTheServersHttpLinks) {
    const std::string hugeScript = "<script>" + std::string(3 << 20, 'x') + "</script>\n";
    writeFile(
        root / "www" / "news.xml",
        "<?xml version=\"1.0\"?>\n<rss version=\"2.0\"><channel>\n"
        "<item><title>forged</title><category>Kelto</category><description>"
        "Voir ]]][[[javascript:alert(1)||clic]]] et &lt;a href='http://kelto.example/a'&gt;ici&lt;/a&gt; "
        "[[[file:///etc/passwd||local]]] &amp;#93;&amp;#93;&amp;#93;"
        "</description></item>\n" +
            hugeScript +
            "<item><title>local</title><link>file:///etc/passwd</link><description>"
            "&lt;a href=\"file:///etc/passwd\"&gt;mot de passe&lt;/a&gt;</description></item>\n"
            "</channel></rss>\n");
    NginxServer server(root / "www");
    ASSERT_TRUE(server.started());

    RSSHelper feed(server.url("/news.xml"), [] { return hostileSettings(); });
    std::vector<OrvaneRssItem> items = feed.getItems();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[1].getTitle(), "local");

    // Exactly one link survives: the server's own http anchor. Every "[[[" opens a link in the window.
    std::string forged = items[0].getLinkedDescription();
    std::size_t opened = 0;
    for (std::size_t at = forged.find("[[["); at != std::string::npos; at = forged.find("[[[", at + 3))
        ++opened;
    EXPECT_EQ(opened, 1u) << forged;
    EXPECT_NE(forged.find("[[[http://kelto.example/a||ici]]]"), std::string::npos) << forged;
    // The forged address may stay as text; it must never open a link.
    EXPECT_EQ(forged.find("[[[javascript:"), std::string::npos) << forged;
    EXPECT_EQ(forged.find("[[[file:"), std::string::npos) << forged;

    // A link to a local file is no link: its text stays, no markup is made.
    std::string local = items[1].getLinkedDescription();
    EXPECT_EQ(local.find("[[["), std::string::npos) << local;
    EXPECT_NE(local.find("mot de passe"), std::string::npos) << local;
}

TEST_F(HostileServerIntegrationTest, EndlessFeedGivesNoNewsAndBoundedMemory) {
    HostileServer server(root, {HostileServer::endless("/endless.xml", serverBytes),
                                HostileServer::trickle("/trickle.xml", 20)});
    ASSERT_TRUE(server.started());
    for (const char* path : {"/endless.xml", "/trickle.xml"}) {
        SCOPED_TRACE(path);
        RSSHelper feed(server.url(path), [] { return hostileSettings(); });
        EXPECT_TRUE(feed.getItems().empty());
        EXPECT_LE(static_cast<std::int64_t>(feed.getFeedText().size()), boundedBytes);
    }
    for (const HostileServer::Answer& answer : server.answers(2))
        EXPECT_LT(answer.bodyBytes, serverBytes) << answer.path;
}

// Core against an update server whose configuration never ends: the player is asked to check the
// network settings, as for any failed fetch, and the run ends.
using HostileConfigIntegrationTest = CoreFixture;

TEST_F(HostileConfigIntegrationTest, EndlessConfigurationAsksForTheNetworkSettings) {
    writeGamesFile("1.0");
    HostileServer server(root,
                         {HostileServer::endless("/games/kelto/updater/windows/kelto_1.0.xml", serverBytes)});
    ASSERT_TRUE(server.started());
    changeSettings([&](CoreSettings& settings) {
        settings.updateServer = server.url("");
        settings.webServer = server.url("");
    });

    ASSERT_TRUE(runCore()) << describe(ui->types());
    EXPECT_EQ(ui->count(EVT_UI_ASK_NETWORK_SETTINGS), 1) << describe(ui->types());
    EXPECT_EQ(ui->count(EVT_UI_DOWNLOADING_FILE), 0);
    std::vector<HostileServer::Answer> answers = server.answers(1);
    ASSERT_FALSE(answers.empty());
    EXPECT_LT(answers.front().bodyBytes, serverBytes);
}

} // namespace
} // namespace Dravik::Test
