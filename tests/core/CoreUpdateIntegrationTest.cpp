#include "core/Core.h"
#include "support/CoreFixture.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace Dravik::Test {
namespace {

using CoreUpdateIntegrationTest = UpdateFixture;

TEST_F(CoreUpdateIntegrationTest, CurrentGameWaitsForPlayThenStartsTheGameAndRemovesTheDownloadFolder) {
    installGame(version10());
    writeFile(game / "_dravik" / "left-over.7z", "old archive");
    server->publishConfig("1.0", "0.72", "1.0", {});
    ui->answer(EVT_UI_SHOW_WINDOW, [this](const EventPtr&) {
        // At this moment the sequence has not ended: Play is not accepted before step 40.
        EXPECT_NE(core->getStep(), CoreStep::WaitingForPlay);
        ui->send(EVT_PLAY);
    });

    ASSERT_TRUE(runCore());

    EXPECT_EQ(core->getStep(), CoreStep::Launch);
    EXPECT_EQ(ui->count(EVT_UI_DOWNLOADING_FILE), 0);
    EXPECT_EQ(ui->count(EVT_UI_STATUS_UPDATE_COMPLETE), 0) << describe(ui->types());
    EXPECT_EQ(ui->count(EVT_UI_CLOSE), 1);
    EXPECT_TRUE(waitForFile(game / "kelto-ran"));
    EXPECT_FALSE(fs::exists(game / "_dravik"));
    EXPECT_EQ(gameTree(), version10());
    const std::string log = logText();
    size_t mutex = log.find("Free System Mutex");
    size_t launch = log.find("Lancement du jeu : Kelto.exe");
    size_t spawn = log.find("Process Launch");
    size_t cleaning = log.find("Nettoyage du rep de telechargement : ./_dravik/");
    EXPECT_LT(mutex, launch);
    EXPECT_LT(launch, spawn);
    EXPECT_LT(spawn, cleaning);
    EXPECT_NE(cleaning, std::string::npos);
}

// Three patches, one after the other, in one run: add, patch, remove, move, rename, delete, diff and an
// archive without manifest; the folder ends equal to the newest version.
class CoreChainIntegrationTest : public UpdateFixture {
protected:
    void SetUp() override {
        UpdateFixture::SetUp();
        GameChain chain = publishGameChain(*server);
        v10 = chain.v10;
        v11 = chain.v11;
        v12 = chain.v12;
        v13 = chain.v13;
        installGame(v10);
    }

    FileTree v10, v11, v12, v13;
};

TEST_F(CoreChainIntegrationTest, InstallsEveryVersionInOneRunAndStartsTheGameAfterTheCountdown) {
    // The pause before an extraction comes only between attempts: an hour here, and none needs a second.
    changeSettings([](CoreSettings& settings) { settings.extractionPauseMs = 3600 * 1000; });
    ASSERT_TRUE(runCore()) << describe(ui->types());

    EXPECT_EQ(gameTree(), v13);
    EXPECT_EQ(texts(EVT_UI_INSTALLING_FILE),
              (std::vector<std::string>{"p11.7z", "p12a.7z", "p12b.7z", "p13.7z"}));
    EXPECT_EQ(texts(EVT_UI_DOWNLOADING_FILE),
              (std::vector<std::string>{"p11.7z", "p12a.7z", "p12b.7z", "p13.7z"}));
    EXPECT_EQ(ui->count(EVT_UI_START_COUNTDOWN), 1);
    EXPECT_EQ(ui->count(EVT_UI_STATUS_UPDATE_COMPLETE), 1);
    EXPECT_TRUE(ui->errorCodes().empty());
    EXPECT_TRUE(waitForFile(game / "kelto-ran"));
    // Each configuration's archives, announced to the window before their downloads.
    std::vector<std::size_t> planned;
    for (const EventPtr& event : ui->events())
        if (event->type == EVT_UI_UPDATE_PLAN)
            planned.push_back(static_cast<const EventUpdatePlan&>(*event).value.size());
    EXPECT_EQ(planned, (std::vector<std::size_t>{1, 2, 1}));
    EXPECT_FALSE(fs::exists(game / "_dravik"));

    // The manifest-less archive's three files each report their progress.
    int copied = 0;
    for (const EventPtr& event : ui->events()) {
        if (event->type == EVT_UI_INSTALL_PROGRESS && static_cast<const EventRatio&>(*event).total == 3.0)
            ++copied;
    }
    EXPECT_EQ(copied, 3);

    // A second run over the updated folder changes nothing and downloads nothing.
    restartCore();
    ui->answer(EVT_UI_SHOW_WINDOW, [this](const EventPtr&) { ui->send(EVT_PLAY); });
    fs::remove(game / "kelto-ran");
    ASSERT_TRUE(runCore());
    EXPECT_EQ(ui->count(EVT_UI_DOWNLOADING_FILE), 0);
    EXPECT_EQ(gameTree(), v13);
    EXPECT_TRUE(waitForFile(game / "kelto-ran"));
}

TEST_F(CoreChainIntegrationTest, PlayDuringTheUpdateIsIgnored) {
    ui->answer(EVT_UI_DOWNLOADING_FILE, [this](const EventPtr&) { ui->send(EVT_PLAY); });
    ui->answer(EVT_UI_START_COUNTDOWN, {});
    ui->answerWith(EVT_UI_NO_UPDATE, {EVT_QUIT});
    ui->answer(EVT_UI_READY_TO_PLAY, [this](const EventPtr&) { ui->send(EVT_QUIT); });
    ASSERT_TRUE(runCore());
    EXPECT_EQ(gameTree(), v13);
    EXPECT_EQ(core->getStep(), CoreStep::WaitingForPlay);
    EXPECT_FALSE(fs::exists(game / "kelto-ran"));
}

} // namespace
} // namespace Dravik::Test
