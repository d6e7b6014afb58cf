// End to end: three game versions published by `dravik-publish release`, served by nginx, installed by a
// real launcher process in a game folder of the oldest version.
#include "support/LauncherProcess.h"
#include "support/PublishTool.h"
#include "support/Sandbox.h"
#include "support/TestSigning.h"
#include "support/TestTools.h"
#include "support/UpdateServer.h"

namespace fs = std::filesystem;

namespace Dravik::Test {
namespace {

const fs::path binFolder = DRAVIK_BIN_DIR;
// What the launcher itself adds to the game folder.
std::string gameScript(const std::string& version) {
    return "#!/bin/sh\necho " + version + " > kelto-ran\n";
}

class ReleaseInstallIntegrationTest : public Sandbox {
protected:
    // The launcher process of the tests (the library's Core with the test UICore, pressing Play when the
    // window shows), run in the game folder against the server; returns its exit status.
    int runLauncher(const fs::path& game, const std::string& server) {
        LauncherProcesses launchers(game, root, server);
        return launchers.waitForExit(launchers.start());
    }
};

TEST_F(ReleaseInstallIntegrationTest, LauncherInstallsAPublishedChainUpToTheNewestVersionAndStartsTheGame) {
    // 1.0 -> 1.1: a patch with a delta, a file carried whole, a removal, a new file and a new executable.
    // 1.1 -> 1.2: a whole-folder archive.
    std::string big = pseudoRandomBytes(300000, 21);
    const FileTree v10 = {{"Kelto.exe", gameScript("1.0")},
                          {"data/big.bin", big},
                          {"data/small.txt", "small\n"},
                          {"old.txt", "old\n"},
                          {"maps/m1.dat", pseudoRandomBytes(5000, 22)}};
    FileTree v11 = v10;
    big.replace(150000, 2000, pseudoRandomBytes(2000, 23));
    v11["data/big.bin"] = big;
    v11["data/small.txt"] = "changed\n";
    v11["Kelto.exe"] = gameScript("1.1");
    v11.erase("old.txt");
    v11["new.txt"] = "new\n";
    v11["bin/helper"] = "#!/bin/sh\necho helper\n";
    FileTree v12 = v11;
    v12["Kelto.exe"] = gameScript("1.2");
    v12["maps/m2.dat"] = pseudoRandomBytes(7000, 24);
    v12["data/small.txt"] = "changed again\n";
    writeGameVersion(root / "versions/1.0", "1.0", v10, {"Kelto.exe"});
    writeGameVersion(root / "versions/1.1", "1.1", v11, {"Kelto.exe", "bin/helper"});
    writeGameVersion(root / "versions/1.2", "1.2", v12, {"Kelto.exe", "bin/helper"});

    UpdateServer server(root / "server");
    ASSERT_TRUE(server.started());
    // The test launchers' root signs the key list that gives their key every role.
    const KeyListPlan keys = keyListGivingEveryRole(testSigningKey(), testSigningKey());
    const std::string keysText = keyListText(keys);
    writeFile(root / "keys.xml", keysText);
    writeFile(root / "keys.xml.sig", keyListSignatures(keysText, keys.signers));
    UpdateServer::ReleaseRun release = server.publishRelease(
        root / "versions",
        {"--full", "1.2", "--launcher", (binFolder / "test_launcher_0_72").string(), "--launcher-version",
         "0.72", "--key", testSigningKey().string(), "--keys", (root / "keys.xml").string()});
    ASSERT_EQ(release.status, 0) << release.errors;
    EXPECT_NE(
        release.output.find("1.0 -> 1.1: files/kelto_1.1_patch.7z (2 added, 1 patched, 3 replaced whole, "
                            "1 removed)"),
        std::string::npos)
        << release.output;
    EXPECT_NE(release.output.find("1.1 -> 1.2: files/kelto_1.2_full.7z (whole folder)"), std::string::npos)
        << release.output;

    fs::path game = root / "game";
    fs::copy(root / "versions/1.0", game, fs::copy_options::recursive);
    fs::copy_file(binFolder / "test_launcher_0_72", game / "Dravik.exe");

    EXPECT_EQ(runLauncher(game, server.address()), 0) << readFile(root / "journal.txt");
    EXPECT_EQ(readTree(game, launcherFilesAndNewLauncher), readTree(root / "versions/1.2"));
    EXPECT_EQ(readModes(game, launcherFilesAndNewLauncher), readModes(root / "versions/1.2"));
    EXPECT_TRUE(waitForFileText(game / "kelto-ran", "1.2\n"))
        << readFile(game / "kelto-ran") << readFile(root / "journal.txt");
    std::string journal = readFile(root / "journal.txt");
    EXPECT_EQ(journal.find("ERROR_DETAILS"), std::string::npos) << journal;
    // Each archive was downloaded from the published tree.
    bool patchFetched = false, fullFetched = false;
    for (const std::string& line : server.requests()) {
        patchFetched = patchFetched || line.find("/files/kelto_1.1_patch.7z 200") != std::string::npos;
        fullFetched = fullFetched || line.find("/files/kelto_1.2_full.7z 200") != std::string::npos;
    }
    EXPECT_TRUE(patchFetched);
    EXPECT_TRUE(fullFetched);
}

} // namespace
} // namespace Dravik::Test
