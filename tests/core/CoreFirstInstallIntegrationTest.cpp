// A folder without the game: the launcher installs the newest version published by `dravik-publish
// release` there, through the same fetch and installation as an update, and ends at Play.
#include "core/Core.h"
#include "support/CoreFixture.h"
#include "support/PublishTool.h"
#include "support/ServerProcess.h"

namespace fs = std::filesystem;

namespace Dravik::Test {
namespace {

// Runs the launcher core against folders that hold no game, with versions 1.0 and 1.1 published on
// the test server before each test. A test scripts the GUI's answers on `ui`, calls runCore(),
// which returns when that run has ended, then checks the recorded events, the files on disk and in
// places the server's requests. Answers must be set before runCore(), since the core's questions
// come up during it. Where a second launcher run matters, restartCore() comes first, and the event
// counts checked after it cover the new run alone.
class CoreFirstInstallIntegrationTest : public UpdateFixture {
protected:
    void SetUp() override {
        UpdateFixture::SetUp();
        v10 = {{"Kelto.exe", gameScript},
               {"data/world.dat", pseudoRandomBytes(40000, 3)},
               {"readme.txt", "1.0\n"}};
        v11 = v10;
        // Same size as in 1.0 but other bytes. Kelto.exe is the only file equal in both versions,
        // so comparing trees tells 1.1 from 1.0.
        v11["data/world.dat"] = pseudoRandomBytes(40000, 4);
        v11["data/new.dat"] = "new\n";
        v11["readme.txt"] = "1.1\n";
        writeGameVersion(root / "versions/1.0", "1.0", v10, {"Kelto.exe"});
        writeGameVersion(root / "versions/1.1", "1.1", v11, {"Kelto.exe"});
        UpdateServer::ReleaseRun run = server->publishRelease(root / "versions");
        // A fatal failure in SetUp keeps the test body from running, so no test goes on without
        // its published versions.
        ASSERT_EQ(run.status, 0) << run.errors;
    }

    // The published trees have no games.xml, so it is added here to a copy, giving the whole tree
    // expected after installing that version.
    FileTree installed(const FileTree& version, const std::string& number) const {
        FileTree tree = version;
        tree["games.xml"] = gamesFileText(number);
        return tree;
    }

    // Null when no offer was made. The pointer owns nothing and depends on the event being held
    // elsewhere, so the tests call this afresh instead of keeping the result.
    const EventFirstInstall* offer() const {
        EventPtr event = ui->first(EVT_UI_ASK_FIRST_INSTALL);
        return event ? static_cast<const EventFirstInstall*>(event.get()) : nullptr;
    }

    // Expected after the launcher has copied itself to a new folder, where the next run asks for
    // no folder, and absent after a refusal, where the next run asks again.
    fs::path marker(const fs::path& folder) const { return folder / "_dravik" / ".drk-first-install"; }

    FileTree v10, v11;
};

TEST_F(CoreFirstInstallIntegrationTest, ItsOwnEmptyFolderGetsTheNewestVersionAndTheGameStarts) {
    ui->chooseGameFolder(game.string());

    ASSERT_TRUE(runCore()) << describe(ui->types());

    ASSERT_NE(offer(), nullptr) << describe(ui->types());
    EXPECT_EQ(offer()->version, "1.1");
    EXPECT_EQ(offer()->folder, game.string());
    // The full archive of 1.1: its size on the server's disk is the download size the offer must
    // announce.
    const fs::path archive = server->folder() / "games/kelto/updater/windows/files/kelto_1.1_full.7z";
    EXPECT_EQ(offer()->downloadBytes, static_cast<std::int64_t>(fs::file_size(archive)));
    // Free space depends on the machine, so only its sign can be checked.
    EXPECT_GT(offer()->freeBytes, 0);
    EXPECT_EQ(ui->count(EVT_UI_STATUS_UPDATE_COMPLETE), 1);
    EXPECT_EQ(ui->count(EVT_UI_START_COUNTDOWN), 1);
    EXPECT_TRUE(ui->errorCodes().empty()) << describe(ui->types());
    // The game is a process of its own, so its trace may appear after runCore() has returned.
    EXPECT_TRUE(waitForFile(game / "kelto-ran"));
    EXPECT_EQ(gameTree(), installed(v11, "1.1"));
    EXPECT_FALSE(fs::exists(game / "_dravik")) << "the choice and the download go once the game has started";
    bool asked = false;
    for (const std::string& line : server->requests())
        asked = asked || line.find("/games/kelto/updater/windows/kelto_install.xml 200") != std::string::npos;
    EXPECT_TRUE(asked);
}

TEST_F(CoreFirstInstallIntegrationTest, DeclinedOfferLeavesTheFolderAndTheNextStartAsksAgain) {
    ui->chooseGameFolder(game.string());
    ui->answer(EVT_UI_ASK_FIRST_INSTALL, [this](const EventPtr& event) {
        // The offer carries its possible answers, and the second one refuses. at() throws if there
        // are fewer than two.
        ui->send(static_cast<const EventCallbacks&>(*event).followUpEvents.at(1));
    });

    ASSERT_TRUE(runCore());

    EXPECT_EQ(ui->count(EVT_UI_CLOSE), 1);
    EXPECT_EQ(ui->count(EVT_UI_DOWNLOADING_FILE), 0);
    EXPECT_TRUE(gameTree().empty());
    EXPECT_FALSE(fs::exists(marker(game)));

    restartCore();
    ASSERT_TRUE(runCore());
    EXPECT_EQ(ui->count(EVT_UI_ASK_GAME_FOLDER), 1) << describe(ui->types());
    // No folder is chosen in this run, so it never gets as far as the offer.
    EXPECT_EQ(ui->count(EVT_UI_ASK_FIRST_INSTALL), 0);
}

TEST_F(CoreFirstInstallIntegrationTest, AnotherMissingFolderGetsTheLauncherWhichInstallsThere) {
    const fs::path other = root / "Games" / "Kelto";
    // The script moves to the folder it was started from before writing, so relocated-ran in the
    // new folder shows that the copy ran, and from there.
    writeFile(game / "Dravik.exe", "#!/bin/sh\ncd \"$(dirname \"$0\")\" && echo moved > relocated-ran\n");
    ui->chooseGameFolder(other.string());

    ASSERT_TRUE(runCore());

    EXPECT_EQ(ui->count(EVT_UI_CLOSE), 1);
    EXPECT_EQ(ui->count(EVT_UI_ASK_FIRST_INSTALL), 0) << "the copy offers it, in its own folder";
    EXPECT_EQ(readFile(other / "Dravik.exe"), readFile(game / "Dravik.exe"));
    EXPECT_TRUE(fs::exists(marker(other)));
    EXPECT_TRUE(waitForFile(other / "relocated-ran"));

    // The copy's run: no question about the folder, the offer, the installation.
    restartCore();
    // The copy started above only wrote its trace. This process now takes its place, with the
    // copy's folder and executable path set before the core runs.
    fs::current_path(other);
    core->setExecutablePath((other / "Dravik.exe").string());
    ASSERT_TRUE(runCore()) << describe(ui->types());
    EXPECT_EQ(ui->count(EVT_UI_ASK_GAME_FOLDER), 0);
    ASSERT_NE(offer(), nullptr);
    EXPECT_EQ(offer()->folder, other.string());
    EXPECT_TRUE(waitForFile(other / "kelto-ran"));
    std::vector<std::string> ignored = launcherFiles;
    ignored.push_back("relocated-ran");
    EXPECT_EQ(readTree(other, ignored), installed(v11, "1.1"));
    // The current directory is shared by the whole process, so it is put back.
    fs::current_path(game);
}

TEST_F(CoreFirstInstallIntegrationTest, FolderHoldingSomethingElseIsNotAGameFolder) {
    const fs::path other = root / "documents";
    writeFile(other / "letter.txt", "hello\n");
    ui->chooseGameFolder(other.string());

    ASSERT_TRUE(runCore());

    EXPECT_EQ(ui->errorCodes(), std::vector<std::string>{"30200"});
    EXPECT_EQ(ui->count(EVT_UI_INVALID_GAME_FOLDER), 1);
    EXPECT_EQ(ui->count(EVT_UI_ASK_FIRST_INSTALL), 0);
    // A refused folder is left as it was, with neither the launcher nor its working folder added.
    EXPECT_FALSE(fs::exists(other / "Dravik.exe"));
    EXPECT_FALSE(fs::exists(other / "_dravik"));
}

// The game put into the launcher's own folder while the question was open, and that folder chosen: the
// launcher goes on there. It never copies itself onto itself (which removed its own file first).
TEST_F(CoreFirstInstallIntegrationTest, ItsOwnFolderHoldingTheGameNowGoesOnWithoutMovingTheLauncher) {
    const std::string launcher = readFile(game / "Dravik.exe");
    installGame(installed(v11, "1.1"));
    // With games.xml out of the way the launcher finds no game and asks for a folder, although the
    // other files are in place.
    fs::rename(game / "games.xml", root / "games.xml");
    ui->answer(EVT_UI_ASK_GAME_FOLDER, [this](const EventPtr&) {
        // The file must be back before the choice is sent, because the core looks at the folder
        // once it gets the answer.
        fs::rename(root / "games.xml", game / "games.xml");
        ui->send(makeEvent<EventText>(EVT_GAME_FOLDER_CHOSEN, game.string()));
    });
    ui->answerWith(EVT_UI_NO_UPDATE, {EVT_PLAY});

    ASSERT_TRUE(runCore()) << describe(ui->types());

    EXPECT_EQ(readFile(game / "Dravik.exe"), launcher);
    EXPECT_EQ(ui->count(EVT_UI_ASK_FIRST_INSTALL), 0);
    EXPECT_TRUE(waitForFile(game / "kelto-ran"));
    EXPECT_EQ(gameTree(), installed(v11, "1.1"));
}

TEST_F(CoreFirstInstallIntegrationTest, ServerUnreachableEndsWithRetryOnlyAndRetryInstalls) {
    const ReservedPort closed;
    const std::string reachable = server->address();
    changeSettings([&](CoreSettings& settings) {
        settings.updateServer = "http://127.0.0.1:" + std::to_string(closed.port());
    });
    ui->chooseGameFolder(game.string());
    int stops = 0;
    ui->answer(EVT_UI_UPDATE_STOPPED, [&](const EventPtr& event) {
        ++stops;
        EXPECT_FALSE(static_cast<const EventUpdateStopped&>(*event).playable) << "no game to play yet";
        // Play does nothing; the server comes back and the player retries.
        ui->send(EVT_PLAY);
        // The address is mended before the retry is sent, so that the new attempt uses it.
        changeSettings([&](CoreSettings& settings) { settings.updateServer = reachable; });
        ui->send(EVT_RETRY);
    });

    ASSERT_TRUE(runCore()) << describe(ui->types());

    // Still one stop: Play did not bring up a second, and the retry got through.
    EXPECT_EQ(stops, 1);
    EXPECT_EQ(ui->count(EVT_UI_ASK_FIRST_INSTALL), 1);
    EXPECT_TRUE(waitForFile(game / "kelto-ran"));
    EXPECT_EQ(gameTree(), installed(v11, "1.1"));
}

} // namespace
} // namespace Dravik::Test
