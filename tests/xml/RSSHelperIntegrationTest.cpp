/*
 * Puts the reader behind a real HTTP server: a local nginx serves the feeds, RSSHelper downloads
 * them, and the tests compare the items and the messages left in logs.log. The fixture copies the
 * stored feeds into the served folder before it starts the server, and some tests write generated
 * feeds into that folder later. Message counts cover the whole log file, so a test that reads
 * several feeds removes logs.log before it counts for the next one.
 */
#include "xml/RSSHelper.h"

#include "net/TransferSettings.h"
#include "support/NginxServer.h"
#include "support/Sandbox.h"
#include "xml/RSSHelperFeeds.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace Dravik {

namespace {

namespace fs = std::filesystem;

// Handed to RSSHelper as a function, not as a value. The two-second limits make an address that
// never answers fail soon instead of holding up the test run.
TransferSettings quickSettings() {
    TransferSettings settings;
    settings.connectTimeout = std::chrono::milliseconds(2000);
    settings.stallTime = std::chrono::seconds(2);
    return settings;
}

using Test::count;
using Test::loadError;
using Test::malformed;
using Test::repairLine;

// The whole log line that ends with message, or "" when there is none.
std::string lineWith(const std::string& log, const std::string& message) {
    const std::size_t at = log.find(message);
    if (at == std::string::npos)
        return "";
    // Looks backwards from the match for the newline that ends the previous line. None is found
    // when the message stands on the first line of the log, which then starts at 0.
    const std::size_t start = log.rfind('\n', at);
    return log.substr(start == std::string::npos ? 0 : start + 1, at + message.size());
}

const std::string downloadError = "Erreur de DL des news\n";

} // namespace

// nginx serves every feed of tests/data/news under /fr/rss/, the way the publisher's sites do.
class RSSHelperNginx : public Dravik::Test::Sandbox {
protected:
    void SetUp() override {
        Sandbox::SetUp();
        fs::create_directories(root / "www" / "fr" / "rss");
        for (const auto& entry : fs::directory_iterator(fs::path(DRAVIK_TEST_DATA_DIR) / "news"))
            fs::copy_file(entry.path(), root / "www" / "fr" / "rss" / entry.path().filename());
        server = std::make_unique<Dravik::Test::NginxServer>(root / "www");
        // A fatal failure in SetUp keeps the test body from running, so no test goes on without
        // its server.
        ASSERT_TRUE(server->started()) << server->errorLog();
    }
    void TearDown() override {
        // The server goes before the sandbox because it was given a folder under root.
        server.reset();
        Sandbox::TearDown();
    }

    std::string feedUrl(const std::string& name) const { return server->url("/fr/rss/" + name); }
    std::string log() const { return Dravik::Test::readFile("logs.log"); }

    std::unique_ptr<Dravik::Test::NginxServer> server;
};

TEST_F(RSSHelperNginx, ServedFeedsGiveTheirItems) {
    for (const Dravik::Test::FeedCase& row : Dravik::Test::feedCases()) {
        fs::remove("logs.log");
        RSSHelper helper(feedUrl(row.fixture), quickSettings);
        EXPECT_EQ(Dravik::Test::fieldsOf(helper.getItems()), row.items) << row.fixture;
        const std::string text = log();
        const std::string announce =
            lineWith(text, "Telechargement des news \xe0 l'adresse " + feedUrl(row.fixture) + "\n");
        EXPECT_EQ(announce.substr(0, 6), "INFO  ") << text;
        EXPECT_NE(announce.find("(src/xml/RSSHelper.cpp:"), std::string::npos) << text;
        EXPECT_EQ(count(text, downloadError), 0u) << row.fixture;
        EXPECT_EQ(count(text, repairLine), row.repairLines) << row.fixture;
        EXPECT_EQ(count(text, loadError), row.loadErrors) << row.fixture;
        EXPECT_EQ(count(text, malformed), row.malformedLines) << row.fixture;
    }
    // One request for each of the six rows. The feeds without items are parsed twice, and this
    // shows that the second parse does not download them again.
    EXPECT_EQ(server->accessLog(6).size(), 6u);
}

TEST_F(RSSHelperNginx, UnreachableOrMissingFeedGivesNoItems) {
    // Two ways to fail: nginx answers but has no absent.xml, and the other address names a
    // reserved port instead of the server's.
    const Dravik::Test::ReservedPort closed;
    const std::string addresses[] = {
        feedUrl("absent.xml"), "http://127.0.0.1:" + std::to_string(closed.port()) + "/fr/rss/news.xml"};
    for (const std::string& address : addresses) {
        fs::remove("logs.log");
        RSSHelper helper(address, quickSettings);
        EXPECT_TRUE(helper.getItems().empty()) << address;
        const std::string text = log();
        EXPECT_EQ(count(text, downloadError), 1u) << text;
        // Only a lower bound, because an empty list may be parsed more than once.
        EXPECT_GE(count(text, malformed), 1u) << text;
    }
}

TEST_F(RSSHelperNginx, HugeFeedWithAnUnclosedScriptNeitherCrashesNorHangs) {
    Dravik::Test::writeFile(root / "www" / "fr" / "rss" / "huge-cdata.xml",
                            Dravik::Test::hugeFeedWithUnclosedScript(true));
    Dravik::Test::writeFile(root / "www" / "fr" / "rss" / "huge-raw.xml",
                            Dravik::Test::hugeFeedWithUnclosedScript(false));

    // Inside a description the script is text: every item is read, nothing is repaired.
    RSSHelper valid(feedUrl("huge-cdata.xml"), quickSettings);
    EXPECT_GT(valid.getFeedText().size(), std::size_t(3) << 20);
    std::vector<OrvaneRssItem> items = valid.getItems();
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].getTitle(), "News 1");
    EXPECT_EQ(items[1].getTitle(), "News 2");
    EXPECT_EQ(items[2].getTitle(), "News 3");
    EXPECT_EQ(count(log(), repairLine), 0u);

    // Raw in the channel it breaks the document from there on: the items before it are still read.
    fs::remove("logs.log");
    RSSHelper broken(feedUrl("huge-raw.xml"), quickSettings);
    items = broken.getItems();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].getTitle(), "News 1");
    EXPECT_EQ(items[1].getTitle(), "News 2");
    // Exactly one load error: two items were found, so the list is not empty and is not parsed
    // again.
    EXPECT_EQ(count(log(), loadError), 1u);
    EXPECT_EQ(count(log(), downloadError), 0u);
}

TEST_F(RSSHelperNginx, FeedOverTheCapIsReadUpToTheCap) {
    Dravik::Test::writeFile(root / "www" / "fr" / "rss" / "over-cap.xml",
                            Dravik::Test::hugeFeedWithUnclosedScript(true, std::size_t(6) << 20));
    RSSHelper helper(feedUrl("over-cap.xml"), quickSettings);
    EXPECT_LE(helper.getFeedText().size(), RSSHelper::maxFeedSize);
    const std::vector<OrvaneRssItem> items = helper.getItems();
    // The script alone takes 6 MiB, so the cap falls inside the second item's description. That
    // item is never closed and the third lies beyond the cut, which leaves the first.
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].getTitle(), "News 1");
    const std::string text = log();
    EXPECT_EQ(lineWith(text, "Flux Rss trop long").substr(0, 6), "WARN  ") << text;
    EXPECT_EQ(count(text, downloadError), 0u) << text;
}

} // namespace Dravik
