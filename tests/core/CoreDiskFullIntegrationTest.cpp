// A real launcher process whose disk takes no more bytes while it downloads (a file-size limit on the
// process), then a run with room.
#include "events/EventType.h"
#include "support/CoreFixture.h"
#include "support/LauncherFixture.h"
#include "support/LauncherProcess.h"
#include "support/Sandbox.h"
#include "support/TestTools.h"
#include "support/UpdateServer.h"

#include <csignal>

namespace fs = std::filesystem;

namespace Dravik::Test {
namespace {

class CoreDiskFullIntegrationTest : public LauncherFixture {};

TEST_F(CoreDiskFullIntegrationTest, ADownloadThatHitsAFullDiskIsShownAndTheNextRunFinishes) {
    launchers->install("0_72");
    FileTree v10 = version10();
    writeTree(game, v10);
    fs::permissions(game / "Kelto.exe", fs::perms::owner_all, fs::perm_options::add);
    // 1.1: an archive without manifest, far larger than the limit of the first run.
    FileTree v11 = v10;
    v11["games.xml"] = CoreFixture::gamesFileText("1.1");
    v11["data/big.dat"] = pseudoRandomBytes(3 * 1000 * 1000, 7);
    PublishedFile archive = server->publishArchive(
        "kelto_1.0-1.1.7z", {{"games.xml", v11["games.xml"]}, {"data/big.dat", v11["data/big.dat"]}});
    server->publishConfig("1.0", "0.72", "1.1", {archive});
    server->publishConfig("1.1", "0.72", "1.1", {});

    pid_t first = launchers->start("", 1000 * 1000);
    ASSERT_TRUE(launchers->waitForJournal("event ACCESS_DENIED")) << launchers->journal();
    launchers->kill(first);
    launchers->waitForExit(first);
    const std::string journal = launchers->journal();
    EXPECT_NE(journal.find("event ERROR_DETAILS 20105"), std::string::npos) << journal;
    // The short archive was never taken for a whole one.
    EXPECT_EQ(journal.find("INSTALLING_FILE"), std::string::npos) << journal;
    const fs::path partial = game / "_dravik" / "archive-1.7z";
    EXPECT_NE(readFile(game / "logs.log").find("Ecriture impossible : " + partial.string()),
              std::string::npos);
    EXPECT_LE(fs::file_size(partial), 1000u * 1000u);
    EXPECT_EQ(readTree(game, launcherFilesAndNewLauncher), v10);

    EXPECT_EQ(launchers->waitForExit(launchers->start()), 0) << launchers->journal();
    EXPECT_EQ(readTree(game, launcherFilesAndNewLauncher), v11);
    EXPECT_TRUE(waitForFile(game / "kelto-ran"));
}

} // namespace
} // namespace Dravik::Test
