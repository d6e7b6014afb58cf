// What the player is told when the update cannot go on, and what the launcher does next.
#include "core/Core.h"
#include "support/CoreFixture.h"
#include "support/FaultServer.h"

#include <sys/stat.h>

namespace fs = std::filesystem;

namespace Dravik::Test {
namespace {

using CoreErrorFlowIntegrationTest = UpdateFixture;

// The cast is unchecked: the event must not be null and must really be an EventError, so tests
// assert on the pointer or the event count first. The reference is good only while the event
// lives.
const EventError& errorOf(const EventPtr& event) {
    return static_cast<const EventError&>(*event);
}

TEST_F(CoreErrorFlowIntegrationTest, MissingGamesFileAsksForTheGameFolder) {
    // Cancelled: the launcher closes.
    ASSERT_TRUE(runCore());
    // An ASSERT, because the next lines dereference the event.
    ASSERT_NE(ui->first(EVT_UI_ASK_GAME_FOLDER), nullptr);
    EXPECT_EQ(errorOf(ui->first(EVT_UI_ASK_GAME_FOLDER)).error.display(), "30601");
    EXPECT_EQ(errorOf(ui->first(EVT_UI_ASK_GAME_FOLDER)).error.message, (game / "games.xml").string());
    EXPECT_EQ(ui->count(EVT_UI_CLOSE), 1);
    // Without a game folder the run never gets past this step.
    EXPECT_EQ(core->getStep(), CoreStep::LocalGames);

    // A folder holding other things but no "games.xml": error 30200 and the invalid-folder box, whose
    // answer quits. (An empty one is where the game gets installed.)
    restartCore();
    // The file is needed to make the folder count as a wrong one, since an empty folder is
    // accepted as a place to install.
    writeFile(root / "other" / "notes.txt", "not a game\n");
    ui->chooseGameFolder((root / "other").string());
    ASSERT_TRUE(runCore());
    EXPECT_EQ(ui->errorCodes(), std::vector<std::string>{"30200"});
    EXPECT_EQ(ui->count(EVT_UI_INVALID_GAME_FOLDER), 1);
    EXPECT_EQ(ui->count(EVT_UI_CLOSE), 1);
    // The refused folder must not have received a copy of the launcher.
    EXPECT_FALSE(fs::exists(root / "other" / "Dravik.exe"));

    // A folder with one: the launcher copies itself there, lets the lock go and starts the copy.
    restartCore();
    fs::path other = root / "installed";
    writeFile(other / "games.xml", gamesFileText("1.0"));
    // The script stands in for the launcher. It changes to its own folder before writing the
    // marker, so "relocated-ran" in the chosen folder proves that the copy was started there, and
    // not the original in the game folder.
    writeFile(game / "Dravik.exe", "#!/bin/sh\ncd \"$(dirname \"$0\")\" && echo moved > relocated-ran\n");
    ui->chooseGameFolder(other.string());
    ASSERT_TRUE(runCore());
    EXPECT_TRUE(ui->errorCodes().empty());
    EXPECT_EQ(ui->count(EVT_UI_CLOSE), 1);
    EXPECT_EQ(readFile(other / "Dravik.exe"), readFile(game / "Dravik.exe"));
    EXPECT_TRUE(waitForFile(other / "relocated-ran"));
}

TEST_F(CoreErrorFlowIntegrationTest, ConfigurationMissingOnTheServerEndsTheUpdateWithPlay) {
    installGame(version10());
    // The box has no answer; the window then offers Play, which starts the installed game.
    ui->answer(EVT_UI_SERVER_FILE_UNAVAILABLE, {});
    // Play is sent only once the update is reported as stopped; it is what takes Core on to the
    // Launch step checked below.
    ui->answerWith(EVT_UI_UPDATE_STOPPED, {EVT_PLAY});
    ASSERT_TRUE(runCore());
    EXPECT_EQ(ui->errorCodes(), std::vector<std::string>{"30110"});
    EXPECT_EQ(core->getStep(), CoreStep::Launch);
    EXPECT_TRUE(waitForFile(game / "kelto-ran"));
    // The game is started as it was: a missing configuration changes none of its files.
    EXPECT_EQ(gameTree(), version10());
    EXPECT_NE(logText().find("Le fichier " + server->url("/games/kelto/updater/windows/kelto_1.0.xml") +
                             " n'existe pas sur le serveur."),
              std::string::npos);
}

TEST_F(CoreErrorFlowIntegrationTest, UnreadableConfigurationIsFetchedThreeTimesThenTheRunEnds) {
    writeGamesFile("1.0");
    // The start tag is never closed, so the file arrives whole but cannot be parsed. The failure
    // is therefore one of content, not of transfer.
    server->publishConfigText("1.0", "<Dravik version=\"0.72\"");
    // Each time the player confirms new network settings, which retries the fetch.
    ui->answerWith(EVT_UI_ASK_NETWORK_SETTINGS, {EVT_OPTIONS_CHANGED});
    ASSERT_TRUE(runCore());
    // Three questions go with three fetches: the first two confirmations each lead to another
    // fetch, the third ends in the no-internet box. The error is reported once, at the end, and
    // not for each attempt.
    EXPECT_EQ(ui->count(EVT_UI_ASK_NETWORK_SETTINGS), 3);
    EXPECT_EQ(ui->errorCodes(), std::vector<std::string>{"30101"});
    EXPECT_EQ(ui->count(EVT_UI_NO_INTERNET), 1);
    EXPECT_EQ(ui->count(EVT_UI_CLOSE), 1);
    int fetches = 0;
    // Other requests may be in the server's list, so only those for this configuration are
    // counted.
    for (const std::string& line : server->requests(3))
        fetches += line.find("kelto_1.0.xml") != std::string::npos ? 1 : 0;
    EXPECT_EQ(fetches, 3);
    EXPECT_TRUE(fs::exists(game / "dravik.xml")) << "the confirmed settings are saved";
}

TEST_F(CoreErrorFlowIntegrationTest, SameFileFailingTwiceAsksForSettingsThenGivesUp) {
    FaultServer faults(server->folder());
    ASSERT_TRUE(faults.started());
    writeGamesFile("1.0");
    // The configuration is written by hand because its file lives on the fault server, while the
    // configuration itself comes from the usual one. The CRC is never reached, since each request
    // is answered with 407, proxy authentication required.
    server->publishConfigText("1.0", "<Dravik version=\"0.72\" path=\"x/\" win=\"y\"><version>1.1</version>"
                                     "<file type=\"patch\"><path crc=\"12345678\">" +
                                         faults.url("/files/p.7z?status=407") + "</path></file></Dravik>");
    // Yes, new settings confirmed: the second follow-up is posted, as the options dialog does.
    ui->answer(EVT_UI_ASK_NETWORK_SETTINGS, [this](const EventPtr& event) {
        const auto& callbacks = static_cast<const EventCallbacks&>(*event);
        ui->send(EVT_OPTIONS_CHANGED);
        ASSERT_EQ(callbacks.followUpEvents.size(), 2u);
        EXPECT_EQ(callbacks.followUpEvents[0]->type, EVT_END_UPDATE);
        ui->send(callbacks.followUpEvents[1]);
    });
    ASSERT_TRUE(runCore());
    // The first failure asks for settings; the second, on the same file, goes straight to the
    // no-internet box without asking again.
    EXPECT_EQ(ui->count(EVT_UI_ASK_NETWORK_SETTINGS), 1) << describe(ui->types());
    EXPECT_EQ(ui->count(EVT_UI_NO_INTERNET), 1);
    ASSERT_EQ(ui->errorCodes().size(), 1u);
    // The first digit of a displayed code is the first field of the error, as in 20407 for (2, 4,
    // 7). Only that digit is compared, so the test does not depend on the exact transfer error.
    EXPECT_EQ(ui->errorCodes()[0].substr(0, 1), "2") << "the transfer's own error is shown";
    EXPECT_EQ(ui->count(EVT_UI_CLOSE), 1);
    // At least two requests: the first try and the one after the settings were confirmed.
    EXPECT_GE(faults.requests(2).size(), 2u);
}

TEST_F(CoreErrorFlowIntegrationTest, FileMissingOnTheServerIsShownOnce) {
    writeGamesFile("1.0");
    // The configuration lists an archive that was never published, so the configuration is found
    // and the download of its file fails.
    server->publishConfig("1.0", "0.72", "1.1", {{"absent.7z", "12345678"}});
    ui->answerWith(EVT_UI_SERVER_FILE_UNAVAILABLE, {EVT_QUIT});
    ASSERT_TRUE(runCore());
    EXPECT_EQ(ui->count(EVT_UI_SERVER_FILE_UNAVAILABLE), 1);
    ASSERT_EQ(ui->errorCodes().size(), 1u);
    EXPECT_EQ(ui->errorCodes()[0].substr(0, 1), "2");
}

TEST_F(CoreErrorFlowIntegrationTest, CorruptedArchiveIsTriedTwentyTimesThenReported) {
    installGame(version10());
    // The content starts like a 7z archive but goes on as plain text. It downloads without
    // trouble, and the failure shows only when the archive is unpacked.
    PublishedFile broken = server->publishRaw("broken.7z", "7z\xbc\xaf\x27\x1c this is not an archive");
    server->publishConfig("1.0", "0.72", "1.1", {broken});
    ASSERT_TRUE(runCore());
    EXPECT_EQ(ui->count(EVT_UI_CORRUPTED_FILE), 1);
    // Unpacking fails before the installation begins, which is why the game tree is still that of
    // 1.0 below.
    EXPECT_EQ(ui->count(EVT_UI_INSTALLING_FILE), 0);
    EXPECT_EQ(ui->count(EVT_UI_CLOSE), 1);
    const std::string log = logText();
    // The two searches fix the limit from both sides: attempt 20 was made and attempt 21 was not.
    EXPECT_NE(log.find("Echec de la decompression tentative 20"), std::string::npos);
    EXPECT_EQ(log.find("Echec de la decompression tentative 21"), std::string::npos);
    // The question mark is matched literally, as find() has no wildcards; the log line really
    // holds that character.
    EXPECT_NE(log.find("Erreur de d?compression - ./_dravik/archive-1.7z"), std::string::npos);
    EXPECT_EQ(gameTree(), version10());
}

TEST_F(CoreErrorFlowIntegrationTest, FailedPatchEntryStopsTheInstallation) {
    FileTree v10 = version10();
    installGame(v10);
    // The delta is made from bytes that are not those of the game's data/a.bin, while the CRC in
    // the manifest is right for the delta's own result. Only the source is wrong, so the entry
    // fails on application and not because the manifest is malformed.
    std::string wrongSource = pseudoRandomBytes(60000, 99);
    std::string target = wrongSource + "x";
    // The failing patch stands between an add and a remove, so the final tree shows where the
    // installation stopped.
    PublishedFile patch = server->publishArchive(
        "p11.7z", {{"manifest.xml",
                    manifestText({manifestLine("add", "name=\"new.txt\" crc=\"" + crcOf("new\n") + "\""),
                                  manifestLine("patch", "nameFrom=\"a.delta\" nameTo=\"data/a.bin\" crc=\"" +
                                                            crcOf(target) + "\""),
                                  manifestLine("remove", "name=\"old.txt\"")})},
                   {"new.txt", "new\n"},
                   {"a.delta", server->makeDelta(wrongSource, target)}});
    server->publishConfig("1.0", "0.72", "1.1", {patch});
    ASSERT_TRUE(runCore());
    EXPECT_EQ(ui->count(EVT_UI_PATCH_FILE_MISSING), 1);
    EXPECT_EQ(ui->count(EVT_UI_STATUS_UPDATE_COMPLETE), 0);
    EXPECT_EQ(ui->count(EVT_UI_CLOSE), 1);
    // Old tree plus "new.txt": the add is not rolled back, and the remove after the failed patch
    // has not happened.
    FileTree expected = v10;
    expected["new.txt"] = "new\n";
    EXPECT_EQ(gameTree(), expected) << "entries before the failed one stay applied, later ones are not run";
    EXPECT_TRUE(fs::exists(game / "_dravik" / ".drk-install" / "1" / "manifest.xml"))
        << "the extraction folder stays";
}

TEST_F(CoreErrorFlowIntegrationTest, ReadOnlyGameFileEndsTheInstallationWithAccessDenied) {
    FileTree v10 = version10();
    v10["data/locked.txt"] = "old\n";
    installGame(v10);
    // Replaces the permissions instead of adding to them, which takes the write bit from
    // everybody, the owner included.
    fs::permissions(game / "data/locked.txt",
                    fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    // The locked file comes first in the manifest, so no entry succeeds before the failure and the
    // remove after it must not run.
    PublishedFile patch = server->publishArchive(
        "p11.7z",
        {{"manifest.xml",
          manifestText({manifestLine("add", "name=\"data/locked.txt\" crc=\"" + crcOf("new\n") + "\""),
                        manifestLine("remove", "name=\"old.txt\"")})},
         {"data/locked.txt", "new\n"}});
    server->publishConfig("1.0", "0.72", "1.1", {patch});
    // The box's answer changes nothing: the update has ended, the window offers Retry; the player quits.
    ui->answerWith(EVT_UI_ACCESS_DENIED, {EVT_DIALOG_DISMISSED, EVT_QUIT});
    ASSERT_TRUE(runCore());
    EXPECT_EQ(ui->errorCodes(), std::vector<std::string>{"30600"});
    ASSERT_NE(ui->first(EVT_UI_ACCESS_DENIED), nullptr);
    // The box names the game file that could not be written, by its full path, and not the archive
    // or the extracted copy.
    EXPECT_EQ(errorOf(ui->first(EVT_UI_ACCESS_DENIED)).error.message, (game / "data/locked.txt").string());
    EXPECT_EQ(ui->count(EVT_UI_STATUS_UPDATE_COMPLETE), 0);
    EXPECT_EQ(core->getStep(), CoreStep::UpdateStopped);
    ASSERT_NE(ui->first(EVT_UI_UPDATE_STOPPED), nullptr);
    EXPECT_FALSE(static_cast<const EventUpdateStopped&>(*ui->first(EVT_UI_UPDATE_STOPPED)).playable)
        << "the installation had begun to change the game folder";
    // The tree equals 1.0 in full: the locked file keeps its old text and "old.txt" is still
    // there.
    EXPECT_EQ(gameTree(), v10);
    EXPECT_TRUE(fs::exists(game / "_dravik" / ".drk-install" / "1")) << "the extraction folder stays";
}

} // namespace
} // namespace Dravik::Test
