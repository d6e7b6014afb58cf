// Every end of an update leaves the player a way forward: the window hears why (reason and code), Play
// starts the installed game when it is whole, Retry runs the sequence again.
#include "core/Core.h"
#include "support/CoreFixture.h"
#include "support/FaultServer.h"
#include "support/ServerProcess.h"
#include "support/TestSigning.h"

#include <functional>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace Dravik::Test {
namespace {

// The stop event recorded by the test window is the main evidence in these tests: runCore plays
// the whole sequence with answers registered beforehand, and only then is the event read. Answers
// therefore have to be set before runCore.
class CoreUpdateEndIntegrationTest : public UpdateFixture {
protected:
    // Gives the first recorded stop event, or null when the update did not stop. The pointer does
    // not own the event, and the local EventPtr ends on return, so use it only while ui still
    // holds its recorded events.
    const EventUpdateStopped* stopped() const {
        EventPtr event = ui->first(EVT_UI_UPDATE_STOPPED);
        return event ? static_cast<const EventUpdateStopped*>(event.get()) : nullptr;
    }

    // The player presses Play in the stopped window; when it does nothing (a game that is not whole), the
    // player closes the window.
    void playWhenStopped() {
        // For a playable stop only EVT_PLAY is sent, so the run has to end through the launch
        // itself. EVT_QUIT follows only when Play has no effect; without it nothing would end such
        // a run.
        ui->answer(EVT_UI_UPDATE_STOPPED, [this](const EventPtr& event) {
            ui->send(EVT_PLAY);
            if (!static_cast<const EventUpdateStopped&>(*event).playable)
                ui->send(EVT_QUIT);
        });
    }

    // Points the launcher at a loopback port where no server answers, so the configuration request
    // fails at the connection and not with an HTTP status. That is what separates
    // ServerUnreachable from ConfigMissing.
    void serveNothing() {
        changeSettings([&](CoreSettings& settings) {
            settings.updateServer = "http://127.0.0.1:" + std::to_string(closed.port());
        });
    }

    ReservedPort closed;
};

struct EndCase {
    const char* name;
    // Sets up the game folder, the server and the player's answers to the questions before the end.
    std::function<void(CoreUpdateEndIntegrationTest&)> arrange;
    UpdateStop reason;
    // Null when the exact code is left open; the run must then still give a number other than 0.
    const char* code;
    // Chooses the checks after the run: true demands a launch and an unchanged game folder, false
    // demands that the core stays at UpdateStopped and no game runs.
    bool playable;
};

// The rows' lambdas stand outside the fixture classes and cannot reach protected members, so this
// class passes them on through public methods. EndCase is declared earlier and knows only the base
// class, which is why each row casts its argument down.
class UpdateEnds : public CoreUpdateEndIntegrationTest {
public:
    // The fixture's parts the table's rows use.
    UpdateServer& site() { return *server; }
    TestUICore& player() { return *ui; }
    void install(const FileTree& tree) { installGame(tree); }
    void noServer() { serveNothing(); }
    void games(const std::string& version) { writeGamesFile(version); }
    std::filesystem::path folder() const { return game; }
};

// Built once, on the first call, and kept for the whole process. The arrange functions capture
// nothing, so a row carries no state from one run to another; all they change is reached through
// the argument.
const std::vector<EndCase>& endCases() {
    static const std::vector<EndCase> cases = {
        {"server unreachable, settings declined",
         [](CoreUpdateEndIntegrationTest& test) {
             // The cast is valid because arrange is called only from a test of UpdateEnds, with
             // *this. Calling a row from a test on the base fixture would be undefined behaviour.
             auto& t = static_cast<UpdateEnds&>(test);
             t.install(version10());
             // No answer to the network question is set in this row, so it relies on the test
             // player's default one.
             t.noServer();
         },
         UpdateStop::ServerUnreachable, "30101", true},
        {"server unreachable, options cancelled",
         [](CoreUpdateEndIntegrationTest& test) {
             auto& t = static_cast<UpdateEnds&>(test);
             t.install(version10());
             t.noServer();
             t.player().answerWith(EVT_UI_ASK_NETWORK_SETTINGS, {EVT_DIALOG_DISMISSED});
         },
         UpdateStop::ServerUnreachable, "30101", true},
        {"server unreachable after three sets of new settings",
         [](CoreUpdateEndIntegrationTest& test) {
             auto& t = static_cast<UpdateEnds&>(test);
             t.install(version10());
             t.noServer();
             // The player has the same answer each time the question comes, so the run can end
             // only because the core itself stops asking.
             t.player().answerWith(EVT_UI_ASK_NETWORK_SETTINGS, {EVT_OPTIONS_CHANGED});
         },
         UpdateStop::ServerUnreachable, "30101", true},
        {"configuration missing on the server",
         [](CoreUpdateEndIntegrationTest& test) { static_cast<UpdateEnds&>(test).install(version10()); },
         UpdateStop::ConfigMissing, "30110", true},
        {"configuration unreadable, settings declined",
         [](CoreUpdateEndIntegrationTest& test) {
             auto& t = static_cast<UpdateEnds&>(test);
             t.install(version10());
             // The tag is never closed, so the file arrives but does not parse. This keeps 30111
             // apart from 30110, where the server has no such file.
             t.site().publishConfigText("1.0", "<Dravik version=\"0.72\"");
         },
         UpdateStop::ConfigUnreadable, "30111", true},
        {"archive missing on the server",
         [](CoreUpdateEndIntegrationTest& test) {
             auto& t = static_cast<UpdateEnds&>(test);
             t.install(version10());
             // No file named absent.7z is published, so the download fails before the checksum
             // given here could matter.
             t.site().publishConfig("1.0", "0.72", "1.1", {{"absent.7z", "12345678"}});
         },
         UpdateStop::ArchiveMissing, "20201", true},
        {"archive that does not extract",
         [](CoreUpdateEndIntegrationTest& test) {
             auto& t = static_cast<UpdateEnds&>(test);
             t.install(version10());
             // The content begins like a 7z archive, but no archive follows. The space after \x1c
             // also ends the hex escape; a hex digit in its place would be read as part of it.
             PublishedFile broken = t.site().publishRaw("broken.7z", "7z\xbc\xaf\x27\x1c not an archive");
             t.site().publishConfig("1.0", "0.72", "1.1", {broken});
         },
         UpdateStop::InstallStopped, nullptr, true},
        {"configuration offering a version with nothing to install",
         [](CoreUpdateEndIntegrationTest& test) {
             auto& t = static_cast<UpdateEnds&>(test);
             t.install(version10());
             // Version 1.1 is offered to an installed 1.0 with an empty file list, so no archive
             // could ever bring the game to 1.1. The same empty list with 1.0 as the offered
             // version means that the game is current.
             t.site().publishConfig("1.0", "0.72", "1.1", {});
         },
         UpdateStop::InstallStopped, "30800", true},
        {"installation refused by a read-only game file",
         [](CoreUpdateEndIntegrationTest& test) {
             auto& t = static_cast<UpdateEnds&>(test);
             FileTree tree = version10();
             tree["data/locked.txt"] = "old\n";
             t.install(tree);
             // Has to follow install, which writes the file. The test gives the permissions back
             // at the end of the row.
             fs::permissions(t.folder() / "data/locked.txt", fs::perms::owner_read);
             // The checksum in the manifest is that of the packed "new\n", so the content is in
             // order and the read-only target is what stops the installation.
             PublishedFile patch = t.site().publishArchive(
                 "p11.7z",
                 {{"manifest.xml", manifestText({manifestLine("add", "name=\"data/locked.txt\" crc=\"" +
                                                                         crcOf("new\n") + "\"")})},
                  {"data/locked.txt", "new\n"}});
             t.site().publishConfig("1.0", "0.72", "1.1", {patch});
         },
         UpdateStop::InstallStopped, "30600", false},
        {"games file unreadable after the update stopped",
         [](CoreUpdateEndIntegrationTest& test) {
             auto& t = static_cast<UpdateEnds&>(test);
             t.install(version10());
             // The configuration is missing, and meanwhile the games file was damaged.
             t.player().answer(EVT_UI_SERVER_FILE_UNAVAILABLE, [&t](const EventPtr&) {
                 // The root element is left open, so the file no longer parses. The game was whole
                 // when the run began, and the row still expects playable to be false: the folder
                 // has to be judged at the stop, not at the start. The reason stays that of the
                 // update, 30110.
                 writeFile(t.folder() / "games.xml", "<GamesConfigurations>");
             });
         },
         UpdateStop::ConfigMissing, "30110", false},
    };
    return cases;
}

TEST_F(UpdateEnds, EachEndSaysWhyAndOffersPlayOnlyForAWholeGame) {
    for (const EndCase& row : endCases()) {
        SCOPED_TRACE(row.name);
        // The counts below are per row, for example exactly one stop event, so events and answers
        // of the row before must not carry over.
        restartCore();
        // Emptied, not removed: it is the current folder.
        for (const fs::directory_entry& entry : fs::directory_iterator(game))
            fs::remove_all(entry.path());
        writeFile(game / "Dravik.exe", "#!/bin/sh\nexit 0\n");
        // Configurations of earlier rows must not answer this one. The last row, for example,
        // expects 30110 for version 1.0, while the row before it published a configuration for
        // that version.
        fs::remove_all(server->folder() / "games");
        row.arrange(*this);
        // Taken after arrange, which installs the game, and before the run, so that any change
        // made by the stopped update shows in the comparison.
        const FileTree before = gameTree();
        playWhenStopped();

        ASSERT_TRUE(runCore()) << describe(ui->types());

        const EventUpdateStopped* end = stopped();
        // A fatal check, because end is read below. It leaves the whole test, so the rows after a
        // failing one do not run.
        ASSERT_NE(end, nullptr) << describe(ui->types());
        EXPECT_EQ(ui->count(EVT_UI_UPDATE_STOPPED), 1);
        EXPECT_EQ(end->reason, row.reason);
        // A string must not be compared with a null pointer.
        if (row.code != nullptr) {
            EXPECT_EQ(end->error.display(), row.code);
        }
        EXPECT_NE(end->error.number(), 0);
        EXPECT_EQ(end->playable, row.playable);
        EXPECT_EQ(ui->count(EVT_UI_CLOSE), 1) << describe(ui->types());
        if (row.playable) {
            EXPECT_EQ(core->getStep(), CoreStep::Launch);
            // The game is a process of its own and may write its file after runCore has returned,
            // hence the wait.
            EXPECT_TRUE(waitForFile(game / "kelto-ran")) << "Play starts the installed game";
            // By now kelto-ran exists in the folder, so this equality also depends on gameTree
            // leaving that file out.
            EXPECT_EQ(gameTree(), before) << "the game folder is unchanged";
        } else {
            EXPECT_EQ(core->getStep(), CoreStep::UpdateStopped) << "Play does nothing";
            EXPECT_FALSE(fs::exists(game / "kelto-ran"));
        }
        if (fs::exists(game / "data/locked.txt"))
            fs::permissions(game / "data/locked.txt", fs::perms::owner_all);
    }
}

TEST_F(CoreUpdateEndIntegrationTest, RefusedConfigurationIsNotANetworkProblem) {
    changeSettings(
        [&](CoreSettings& settings) { settings.launcherPublicKey = publicKeyOf(testSigningKey()); });
    installGame(version10());
    server->setSigningKey({});
    // Installed and offered version are both 1.0, so an accepted configuration would end in "no
    // update"; a stop can come only from the refusal.
    server->publishConfig("1.0", "0.72", "1.0", {});
    playWhenStopped();

    ASSERT_TRUE(runCore());

    // The server did answer, so asking for other network settings would send the player the wrong
    // way.
    EXPECT_EQ(ui->count(EVT_UI_ASK_NETWORK_SETTINGS), 0) << describe(ui->types());
    ASSERT_NE(stopped(), nullptr);
    EXPECT_EQ(stopped()->reason, UpdateStop::ConfigRefused);
    EXPECT_EQ(stopped()->error.display(), "30901");
    EXPECT_NE(stopped()->error.message.find("signature"), std::string::npos) << stopped()->error.message;
    EXPECT_TRUE(stopped()->playable);
    EXPECT_TRUE(waitForFile(game / "kelto-ran"));
}

TEST_F(CoreUpdateEndIntegrationTest, RetryAfterAMissingArchiveInstallsOnceItIsThere) {
    FileTree v10 = version10();
    installGame(v10);
    // The same text gives both the checksum in the manifest and the packed file; the two must stay
    // equal or the installation would fail.
    const std::string games11 = gamesFileText("1.1");
    PublishedFile patch = server->publishArchive(
        "p11.7z", {{"manifest.xml",
                    manifestText({manifestLine("add", "name=\"new.txt\" crc=\"" + crcOf("new\n") + "\""),
                                  manifestLine("remove", "name=\"old.txt\""),
                                  manifestLine("add", "name=\"games.xml\" crc=\"" + crcOf(games11) + "\"")})},
                   {"new.txt", "new\n"},
                   {"games.xml", games11}});
    // The archive is published first, so that the configuration can carry its real entry, and then
    // taken away with its bytes kept. The first download finds nothing, and the retry gets exactly
    // the file that the entry describes.
    const std::string bytes = readFile(server->filePath("p11.7z"));
    fs::remove(server->filePath("p11.7z"));
    server->publishConfig("1.0", "0.72", "1.1", {patch});
    // Once the patch is in, the game is 1.1 and this configuration is the one that applies; it
    // offers nothing newer, so the sequence can end.
    server->publishConfig("1.1", "0.72", "1.1", {});
    int stops = 0;
    ui->answer(EVT_UI_UPDATE_STOPPED, [&](const EventPtr&) {
        // The publisher puts the archive back; the player retries once.
        ++stops;
        // Written before EVT_RETRY is sent, so the new attempt finds the archive. A second stop
        // would send EVT_QUIT, which ends the run instead of retrying for ever, and the check on
        // stops then fails.
        writeFile(server->filePath("p11.7z"), bytes);
        ui->send(stops == 1 ? EVT_RETRY : EVT_QUIT);
    });

    ASSERT_TRUE(runCore()) << describe(ui->types());

    EXPECT_EQ(stops, 1);
    EXPECT_EQ(ui->count(EVT_UI_STATUS_UPDATE_COMPLETE), 1) << describe(ui->types());
    EXPECT_TRUE(waitForFile(game / "kelto-ran"));
    FileTree expected = v10;
    expected.erase("old.txt");
    expected["new.txt"] = "new\n";
    expected["games.xml"] = gamesFileText("1.1");
    EXPECT_EQ(gameTree(), expected);
}

TEST_F(CoreUpdateEndIntegrationTest, DownloadRefusedTwiceEndsAfterTheSettingsWereTried) {
    FaultServer faults(server->folder());
    ASSERT_TRUE(faults.started());
    installGame(version10());
    // The configuration comes from the normal server, but its archive path is a full address on
    // the fault server, which answers 407, the HTTP status for a proxy that wants authentication.
    // Only the download fails, not the check.
    server->publishConfigText("1.0", "<Dravik version=\"0.72\" path=\"x/\" win=\"y\"><version>1.1</version>"
                                     "<file type=\"patch\"><path crc=\"12345678\">" +
                                         faults.url("/files/p.7z?status=407") + "</path></file></Dravik>");
    // New settings the first time (the download is tried again), none the second: the update stops.
    ui->answer(EVT_UI_ASK_NETWORK_SETTINGS, [this](const EventPtr& event) {
        const auto& callbacks = static_cast<const EventCallbacks&>(*event);
        // Guards the index 1 below. Inside a lambda a failed ASSERT leaves only the lambda, not
        // the test.
        ASSERT_EQ(callbacks.followUpEvents.size(), 2u);
        EXPECT_EQ(callbacks.followUpEvents[0]->type, EVT_END_UPDATE);
        // The changed options go first, so that the follow-up event sent next, the one that is not
        // EVT_END_UPDATE, is handled with them already in place.
        ui->send(EVT_OPTIONS_CHANGED);
        ui->send(callbacks.followUpEvents[1]);
    });
    playWhenStopped();

    ASSERT_TRUE(runCore());

    ASSERT_NE(stopped(), nullptr) << describe(ui->types());
    EXPECT_EQ(stopped()->reason, UpdateStop::DownloadFailed);
    // Only the first digit is fixed: a code such as 20201 passes, while 30101, an unreachable
    // server, does not.
    EXPECT_EQ(stopped()->error.display().substr(0, 1), "2") << "the transfer's own error";
    EXPECT_TRUE(stopped()->playable);
    EXPECT_TRUE(waitForFile(game / "kelto-ran"));
    EXPECT_EQ(gameTree(), version10());
}

TEST_F(CoreUpdateEndIntegrationTest, ServerThatNeverAnswersEndsAtTheCheckDeadline) {
    FaultServer silent(server->folder(), "stall=600");
    ASSERT_TRUE(silent.started());
    installGame(version10());
    // The silent server works on the same folder, so the configuration is there to be served; the
    // missing answer is the only thing wrong.
    server->publishConfig("1.0", "0.72", "1.0", {});
    changeSettings([&](CoreSettings& settings) {
        settings.updateServer = silent.url("");
        // Short, so that the run ends by this deadline and not by the server's stall.
        settings.updateCheckDeadline = 1500ms;
    });
    playWhenStopped();

    ASSERT_TRUE(runCore());

    EXPECT_EQ(ui->count(EVT_UI_ASK_NETWORK_SETTINGS), 1) << describe(ui->types());
    ASSERT_NE(stopped(), nullptr);
    EXPECT_EQ(stopped()->reason, UpdateStop::ServerUnreachable);
    EXPECT_TRUE(waitForFile(game / "kelto-ran"));
}

TEST_F(CoreUpdateEndIntegrationTest, TheCheckIsAnnouncedAndAnsweredAroundItsRequest) {
    installGame(version10());
    server->publishConfig("1.0", "0.72", "1.0", {});
    ui->answerWith(EVT_UI_NO_UPDATE, {EVT_PLAY});

    ASSERT_TRUE(runCore());

    const std::vector<int> types = ui->types();
    // Position of the first event of a type. An absent type gives types.size(), larger than any
    // real position, so if one of the first three events is missing, the comparison with it on the
    // left fails.
    auto at = [&](int type) { return std::find(types.begin(), types.end(), type) - types.begin(); };
    EXPECT_LT(at(EVT_UI_SHOW_WINDOW), at(EVT_UI_CHECKING_UPDATES));
    EXPECT_LT(at(EVT_UI_CHECKING_UPDATES), at(EVT_UI_CHECK_ANSWERED));
    EXPECT_LT(at(EVT_UI_CHECK_ANSWERED), at(EVT_UI_NO_UPDATE)) << describe(types);
    EXPECT_TRUE(waitForFile(game / "kelto-ran"));
}

TEST_F(CoreUpdateEndIntegrationTest, PlayPressedDuringTheCheckStartsTheGameWithoutWaitingForTheNews) {
    // The feed is there, so the server holds it back (a missing one would be answered at once with 404).
    writeFile(server->folder() / "en/rss/news.xml", "<rss version=\"2.0\"><channel></channel></rss>");
    FaultServer news(server->folder(), "stall=600");
    ASSERT_TRUE(news.started());
    installGame(version10());
    server->publishConfig("1.0", "0.72", "1.0", {});
    // Only the news goes to the stalling server; the configuration still comes from the normal
    // one, so the check itself can finish.
    changeSettings([&](CoreSettings& settings) { settings.newsAddress = news.url("/en/rss/news.xml"); });
    // Pressed as soon as the check begins, before the configuration has come.
    ui->answerWith(EVT_UI_CHECKING_UPDATES, {EVT_PLAY});
    // An empty answer, so that no second Play is sent here and the launch can come only from the
    // one pressed during the check.
    ui->answer(EVT_UI_NO_UPDATE, {});

    ASSERT_TRUE(runCore());

    EXPECT_EQ(core->getStep(), CoreStep::Launch) << describe(ui->types());
    EXPECT_TRUE(waitForFile(game / "kelto-ran"));
    EXPECT_EQ(ui->count(EVT_UI_NEWS), 0) << "the news was still on its way when the game started";
    // Without this, the zero above would also hold if the news had never been requested.
    EXPECT_GE(news.requests(1).size(), 1u) << "the news was asked for beside the check";
}

} // namespace
} // namespace Dravik::Test
