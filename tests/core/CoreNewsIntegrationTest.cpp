#include "core/Core.h"
#include "core/OrvaneRssItem.h"
#include "support/CoreFixture.h"
#include "support/ServerProcess.h"
#include "support/UpdateServer.h"
#include "xml/RSSHelperFeeds.h"

#include <algorithm>

namespace fs = std::filesystem;

namespace Dravik::Test {
namespace {

// The update sequence with a current game and a news feed on the update server's nginx. The test GUI
// ends the run when the event `endOn` arrives: by then the sequence has done everything it does at once.
class CoreNewsIntegrationTest : public CoreFixture {
protected:
    void SetUp() override {
        CoreFixture::SetUp();
        server = std::make_unique<UpdateServer>(root / "server");
        ASSERT_TRUE(server->started());
        changeSettings([&](CoreSettings& settings) {
            settings.updateServer = server->address();
            settings.webServer = server->address();
        });
        writeFile(game / "Kelto.exe", "#!/bin/sh\nexit 0\n");
        writeGamesFile("1.0");
        fs::create_directories(server->folder() / "fr" / "rss");
        fs::copy_file(newsFeedPath("normal.xml"), server->folder() / "fr" / "rss" / "news.xml");
    }

    void endRunOn(int type) { ui->answerWith(type, {EVT_UI_ENDED}); }

    // Position of the first event of that type among everything the GUI received; -1 when absent.
    long positionOf(int type) const {
        const std::vector<int> types = ui->types();
        auto found = std::find(types.begin(), types.end(), type);
        return found == types.end() ? -1 : found - types.begin();
    }

    std::vector<OrvaneRssItem> shownNews() const {
        EventPtr event = ui->first(EVT_UI_NEWS);
        if (!event)
            return {};
        return static_cast<const EventNews&>(*event).value;
    }

    std::unique_ptr<UpdateServer> server;
};

TEST_F(CoreNewsIntegrationTest, NewsStageAnnouncesTheReadingThenShowsTheItems) {
    server->publishConfig("1.0", "0.72", "1.0", {});
    changeSettings([&](CoreSettings& settings) { settings.newsAddress = server->url("/fr/rss/news.xml"); });
    endRunOn(EVT_UI_NEWS);

    ASSERT_TRUE(runCore());

    EXPECT_EQ(ui->count(EVT_UI_STATUS_READING_NEWS), 1);
    ASSERT_EQ(ui->count(EVT_UI_NEWS), 1) << describe(ui->types());
    EXPECT_LT(positionOf(EVT_UI_SHOW_WINDOW), positionOf(EVT_UI_STATUS_READING_NEWS));
    EXPECT_EQ(fieldsOf(shownNews()), normalFeedItems());
    // Read beside the check: the sequence had already reached the wait for Play.
    EXPECT_LT(positionOf(EVT_UI_NO_UPDATE), positionOf(EVT_UI_NEWS)) << describe(ui->types());
    EXPECT_EQ(core->getStep(), CoreStep::WaitingForPlay);
}

TEST_F(CoreNewsIntegrationTest, UnreachableFeedShowsNoNewsAndTheUpdateGoesOn) {
    // A game update is offered: the sequence reaches it whatever the feed does.
    server->publishConfig("1.0", "0.72", "1.1", {{"missing.7z", "00000000"}});
    const ReservedPort closed;
    changeSettings([&](CoreSettings& settings) {
        settings.newsAddress = "http://127.0.0.1:" + std::to_string(closed.port()) + "/fr/rss/news.xml";
    });
    ui->answer(EVT_UI_SERVER_FILE_UNAVAILABLE, {});
    ui->answer(EVT_UI_UPDATE_STOPPED, {});
    endRunOn(EVT_UI_NEWS);

    ASSERT_TRUE(runCore());

    ASSERT_EQ(ui->count(EVT_UI_NEWS), 1) << describe(ui->types());
    EXPECT_TRUE(shownNews().empty());
    EXPECT_LT(positionOf(EVT_UI_STATUS_UPDATING_GAME), positionOf(EVT_UI_NEWS)) << describe(ui->types());
    EXPECT_NE(logText().find("Erreur de DL des news"), std::string::npos);
}

} // namespace
} // namespace Dravik::Test
