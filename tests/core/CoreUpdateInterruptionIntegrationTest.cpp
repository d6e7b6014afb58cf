// Real launcher processes whose installation is cut short, by a kill or by a full disk, and the run after
// them: an incomplete game is never taken as the new version, and the next run finishes the update.
#include "events/EventType.h"
#include "support/CoreFixture.h"
#include "support/LauncherFixture.h"
#include "support/LauncherProcess.h"
#include "support/Sandbox.h"
#include "support/TestTools.h"
#include "support/UpdateServer.h"

#include <csignal>
#include <cstdio>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace Dravik::Test {
namespace {

class CoreUpdateInterruptionIntegrationTest : public LauncherFixture {
protected:
    void installGame(const FileTree& tree) {
        fs::remove_all(game);
        fs::create_directories(game);
        writeTree(game, tree);
        fs::permissions(game / "Kelto.exe", fs::perms::owner_all, fs::perm_options::add);
        launchers->install("0_72");
        launchers->clearJournal();
    }

    std::vector<std::string> temporaryFiles() {
        std::vector<std::string> found;
        for (const auto& entry : fs::recursive_directory_iterator(game))
            if (entry.path().filename().string().find(".drk-tmp") != std::string::npos)
                found.push_back(entry.path().string());
        return found;
    }
};

// A whole-folder archive of 180 files: the copy went in directory order, so "games.xml" of the new
// version often landed early and a kill left a game that the next run took as current.
TEST_F(CoreUpdateInterruptionIntegrationTest, KilledWholeFolderCopyIsNeverTakenAsTheNewVersion) {
    const FileTree v10 = version10();
    FileTree content;
    for (int i = 0; i < 180; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "data/f%03d.bin", i);
        content[name] = pseudoRandomBytes(2000, static_cast<unsigned>(100 + i));
    }
    content["games.xml"] = CoreFixture::gamesFileText("1.1");
    FileTree v11 = v10;
    for (const auto& [name, bytes] : content)
        v11[name] = bytes;
    server->publishConfig("1.0", "0.72", "1.1", {server->publishArchive("full.7z", content)});
    server->publishConfig("1.1", "0.72", "1.1", {});

    for (int moment : {1, 30, 90, 179, 181}) {
        SCOPED_TRACE(moment);
        installGame(v10);
        pid_t first =
            launchers->start(std::to_string(EVT_UI_INSTALL_PROGRESS) + ":" + std::to_string(moment));
        ASSERT_TRUE(launchers->waitForJournal(" paused")) << launchers->journal();
        launchers->kill(first);
        EXPECT_EQ(launchers->waitForExit(first), 128 + SIGKILL);

        const FileTree killed = readTree(game, launcherFiles);
        if (killed.at("games.xml") != v10.at("games.xml")) {
            EXPECT_EQ(killed, v11) << "the new version is visible before all of its files";
        }
        // As a kill inside the replacement of one file leaves it.
        writeFile(game / "data/f007.bin.drk-tmp", "half a file");

        EXPECT_EQ(launchers->waitForExit(launchers->start()), 0);
        EXPECT_EQ(readTree(game, launcherFiles), v11) << launchers->journal();
        EXPECT_EQ(temporaryFiles(), std::vector<std::string>{});
        EXPECT_TRUE(waitForFile(game / "kelto-ran"));
    }
}

// The disk fills up during the installation (a file-size limit on the launcher's process): the player is
// told where, no cut file passes for a whole one, and the next run with room finishes the update.
TEST_F(CoreUpdateInterruptionIntegrationTest, FullDiskDuringInstallationIsReportedAndTheNextRunFinishes) {
    const FileTree v10 = version10();
    const FileTree content = {{"data/big.bin", std::string(3 << 20, 'z')},
                              {"data/small.txt", "small\n"},
                              {"games.xml", CoreFixture::gamesFileText("1.1")}};
    FileTree v11 = v10;
    for (const auto& [name, bytes] : content)
        v11[name] = bytes;
    PublishedFile archive = server->publishArchive("full.7z", content);
    ASSERT_LT(fs::file_size(server->filePath("full.7z")), 1u << 20);
    server->publishConfig("1.0", "0.72", "1.1", {archive});
    server->publishConfig("1.1", "0.72", "1.1", {});
    installGame(v10);

    pid_t first = launchers->start("", 1 << 20);
    ASSERT_TRUE(launchers->waitForJournal("event ACCESS_DENIED")) << launchers->journal();
    const std::string journal = launchers->journal();
    EXPECT_NE(journal.find("event ACCESS_DENIED 30600 " + (game / "_dravik/.drk-install/1").string()),
              std::string::npos)
        << journal;
    EXPECT_EQ(journal.find("CORRUPTED_FILE"), std::string::npos) << journal;
    // The launcher stays open with the message until the player quits.
    launchers->kill(first);
    launchers->waitForExit(first);
    EXPECT_EQ(readTree(game, launcherFiles), v10);
    EXPECT_FALSE(fs::exists(game / "_dravik/.drk-install/1/data/big.bin")) << "a cut file stays behind";

    EXPECT_EQ(launchers->waitForExit(launchers->start()), 0);
    EXPECT_EQ(readTree(game, launcherFiles), v11) << launchers->journal();
    EXPECT_TRUE(waitForFile(game / "kelto-ran"));
}

// The disk fills up while a delta rebuilds a game file: the player is told where, as for any full disk,
// not that the patch does not fit the game; "games.xml" stays old and the next run with room finishes.
TEST_F(CoreUpdateInterruptionIntegrationTest, FullDiskDuringADeltaPatchIsReportedAsTheDisksFailure) {
    FileTree v10 = version10();
    v10["data/big.bin"] = pseudoRandomBytes(3 << 20, 21);
    FileTree v11 = v10;
    v11["data/big.bin"] =
        v10["data/big.bin"].substr(0, 1 << 20) + "changed" + v10["data/big.bin"].substr(1 << 20);
    v11["games.xml"] = CoreFixture::gamesFileText("1.1");
    PublishedFile archive = server->publishArchive(
        "p11.7z",
        {{"manifest.xml",
          manifestText({manifestLine("patch", "nameFrom=\"big.delta\" nameTo=\"data/big.bin\" crc=\"" +
                                                  crcOf(v11["data/big.bin"]) + "\""),
                        manifestLine("add", "name=\"games.xml\" crc=\"" + crcOf(v11["games.xml"]) + "\"")})},
         {"big.delta", server->makeDelta(v10["data/big.bin"], v11["data/big.bin"])},
         {"games.xml", v11["games.xml"]}});
    ASSERT_LT(fs::file_size(server->filePath("p11.7z")), 1u << 20);
    server->publishConfig("1.0", "0.72", "1.1", {archive});
    server->publishConfig("1.1", "0.72", "1.1", {});
    installGame(v10);

    pid_t first = launchers->start("", 1 << 20);
    ASSERT_TRUE(launchers->waitForJournal("event ACCESS_DENIED")) << launchers->journal();
    const std::string journal = launchers->journal();
    EXPECT_NE(journal.find("event ACCESS_DENIED 30600 " +
                           (game / "_dravik/.drk-install/1/tempFileDiff.patch").string()),
              std::string::npos)
        << journal;
    EXPECT_EQ(journal.find("PATCH_FILE_MISSING"), std::string::npos) << journal;
    launchers->kill(first);
    launchers->waitForExit(first);
    EXPECT_EQ(readTree(game, launcherFiles), v10);

    EXPECT_EQ(launchers->waitForExit(launchers->start()), 0);
    EXPECT_EQ(readTree(game, launcherFiles), v11) << launchers->journal();
    EXPECT_TRUE(waitForFile(game / "kelto-ran"));
}

} // namespace
} // namespace Dravik::Test
