// Whole updates against nginx and archives made by 7zz, where names, modes and versions from the server
// try to harm the game folder or keep the launcher busy forever.
#include "core/Core.h"
#include "support/CoreFixture.h"

#include <sys/stat.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace Dravik::Test {
namespace {

// Adds to UpdateFixture an archive builder that sets file modes and two probes of the game folder.
// The tests share one pattern: install version 1.0, publish what the server offers to an installed
// 1.0, mostly also what it offers to 1.1, then run Core once and compare the game folder, the
// events sent to the interface and the log. Where 1.1 is offered 1.1 with no files, the run has
// nothing left to do after one step.
class CoreUpdateSafetyIntegrationTest : public UpdateFixture {
protected:
    // A 7z archive made by 7zz from a tree whose `executables` carry mode 0755 (7zz records the mode).
    PublishedFile publishWithModes(const std::string& name, const FileTree& content,
                                   const std::vector<std::string>& executables) {
        // Cleared before use as well as after, so files left by an interrupted call cannot slip
        // into this archive.
        fs::path staging = root / "staging-modes";
        fs::remove_all(staging);
        writeTree(staging, content);
        // The modes can only be set once writeTree has made the files. Without an option,
        // fs::permissions replaces the whole mode, so each listed file ends at exactly 0755
        // whatever the umask gave it.
        for (const std::string& file : executables)
            fs::permissions(staging / file, fs::perms::owner_all | fs::perms::group_read |
                                                fs::perms::group_exec | fs::perms::others_read |
                                                fs::perms::others_exec);
        fs::path archive = server->filePath(name);
        // The trailing * makes the stored names start below the staging folder: "tools/new-tool",
        // not "staging-modes/tools/new-tool".
        EXPECT_EQ(runTool({"7zz", "a", "-t7z", "-bd", archive.string(), (staging / "*").string()}), 0);
        fs::remove_all(staging);
        // The CRC is taken from the finished archive, since the configuration names each file
        // together with the CRC of its bytes.
        return {name, crcText(archive)};
    }

    // Looks at the owner's bit alone; a file that only its group or others may execute does not
    // count.
    static bool isExecutable(const fs::path& file) {
        return (fs::status(file).permissions() & fs::perms::owner_exec) != fs::perms::none;
    }

    // Searches the whole game folder, "_dravik" included, for ".drk-tmp" anywhere in a name, so
    // both "a.bin.drk-tmp" and a name with more behind that mark are found.
    std::vector<fs::path> temporaryFiles() {
        std::vector<fs::path> found;
        for (const auto& entry : fs::recursive_directory_iterator(game))
            if (entry.path().filename().string().find(".drk-tmp") != std::string::npos)
                found.push_back(entry.path());
        return found;
    }
};

// "...7z" once meant the game folder itself as extraction folder (extracted into, then removed whole),
// "..7z" the download folder, and a name without extension the archive file; "\\" splits names too.
TEST_F(CoreUpdateSafetyIntegrationTest, ArchiveNamesThatLookLikeFoldersLeaveTheGameFolderIntact) {
    FileTree v10 = version10();
    installGame(v10);
    // Taken after the installation and before the run, so the expected tree is what the folder
    // really held plus the five entries set below.
    const FileTree before = gameTree();

    std::vector<PublishedFile> files;
    files.push_back(server->publishArchive("...7z", {{"data/three-dots.txt", "3\n"}}));
    files.push_back(server->publishArchive("..7z", {{"data/two-dots.txt", "2\n"}}));
    // This archive also carries games.xml with 1.1; without it the installed version would stay
    // 1.0 and the run could not end as up to date.
    PublishedFile plain =
        server->publishArchive("plain.7z", {{"data/plain.txt", "p\n"}, {"games.xml", gamesFileText("1.1")}});
    // Renaming leaves the bytes alone, so the CRC computed for "plain.7z" still holds for "plain".
    fs::rename(server->filePath("plain.7z"), server->filePath("plain"));
    files.push_back({"plain", plain.crc});
    // A Windows build would read this name as a path out of the download folder.
    PublishedFile back = server->publishArchive("back.7z", {{"data/back.txt", "b\n"}});
    // On Linux a backslash is an ordinary character in a file name, so the server holds one file
    // with this long name and no folder "sub".
    fs::rename(server->filePath("back.7z"), server->filePath("sub\\..\\..\\back.7z"));
    files.push_back({"sub\\..\\..\\back.7z", back.crc});
    server->publishConfig("1.0", "0.72", "1.1", files);
    server->publishConfig("1.1", "0.72", "1.1", {});

    ASSERT_TRUE(runCore()) << describe(ui->types());

    FileTree expected = before;
    expected["data/three-dots.txt"] = "3\n";
    expected["data/two-dots.txt"] = "2\n";
    expected["data/plain.txt"] = "p\n";
    expected["data/back.txt"] = "b\n";
    expected["games.xml"] = gamesFileText("1.1");
    // The whole tree is compared, so a lost game file fails the test just as a stray extracted one
    // does.
    EXPECT_EQ(gameTree(), expected);
    EXPECT_TRUE(ui->errorCodes().empty()) << describe(ui->types());
    // The name shown is what follows the last separator, with "\\" counted as one: the fourth
    // archive appears as "back.7z". The order is that of the configuration.
    EXPECT_EQ(texts(EVT_UI_INSTALLING_FILE), (std::vector<std::string>{"...7z", "..7z", "plain", "back.7z"}));
    EXPECT_TRUE(waitForFile(game / "kelto-ran"));
    EXPECT_TRUE(fs::exists(game / "Dravik.exe"));
}

// Source and target are one file, twice spelled differently: "./data/b.txt" is "data/b.txt", and
// "maps/./m1.dat" is "maps//m1.dat". An installation that deleted the target first, or the source
// afterwards, would lose the file, and comparing the two names as text would not notice that they
// are the same.
TEST_F(CoreUpdateSafetyIntegrationTest, MoveOrRenameOntoTheSameFileKeepsIt) {
    FileTree v10 = version10();
    installGame(v10);
    // The last entry replaces games.xml, which takes the installed version to 1.1 and lets the run
    // finish; the three before it must change nothing.
    PublishedFile patch = server->publishArchive(
        "p11.7z", {{"manifest.xml",
                    manifestText({manifestLine("move", "nameFrom=\"data/b.txt\" nameTo=\"./data/b.txt\""),
                                  manifestLine("rename", "nameFrom=\"old.txt\" nameTo=\"old.txt\""),
                                  manifestLine("move", "nameFrom=\"maps//m1.dat\" nameTo=\"maps/./m1.dat\""),
                                  manifestLine("add", "name=\"games.xml\" crc=\"" +
                                                          crcOf(gamesFileText("1.1")) + "\"")})},
                   {"games.xml", gamesFileText("1.1")}});
    server->publishConfig("1.0", "0.72", "1.1", {patch});
    server->publishConfig("1.1", "0.72", "1.1", {});

    ASSERT_TRUE(runCore()) << describe(ui->types());

    // Only games.xml may differ from version 1.0, so a file lost by any of the three entries shows
    // up here.
    FileTree expected = v10;
    expected["games.xml"] = gamesFileText("1.1");
    EXPECT_EQ(gameTree(), expected);
    EXPECT_TRUE(ui->errorCodes().empty());
}

// A patch that does not change the version, or a configuration naming an archive installed earlier in
// the run, would install the same thing forever.
TEST_F(CoreUpdateSafetyIntegrationTest, UpdateThatCannotProgressStopsWithAnError) {
    enum Case { versionUnchanged, archiveNamedAgain, nothingToInstall };
    struct Row {
        const char* name;
        Case shape;
        // How many archives the run may install before it notices that it gets no further.
        int installations;
    };
    const std::vector<Row> rows = {
        {"version unchanged by the patch", versionUnchanged, 1},
        {"archive of this run named again", archiveNamedAgain, 1},
        // Once said "Update complete" on every run while "games.xml" stayed old.
        {"another version with no file", nothingToInstall, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row begins with a restarted Core, a game at 1.0 and no "_dravik", so nothing the
        // launcher kept there during the row before can decide how this one ends.
        restartCore();
        fs::remove_all(game / "_dravik");
        installGame(version10());
        if (row.shape == archiveNamedAgain) {
            // The first step is sound and leads from 1.0 to 1.1. The second offers 1.2 but names
            // the same archive, which could only bring 1.1 again.
            PublishedFile first = server->publishArchive("p11.7z", {{"games.xml", gamesFileText("1.1")}});
            server->publishConfig("1.0", "0.72", "1.1", {first});
            server->publishConfig("1.1", "0.72", "1.2", {first});
        } else if (row.shape == versionUnchanged) {
            // The archive holds no games.xml, so after it the installed version is still 1.0 and
            // the server offers the same archive again.
            PublishedFile same = server->publishArchive("p11.7z", {{"data/extra.txt", "e\n"}});
            server->publishConfig("1.0", "0.72", "1.1", {same});
        } else {
            server->publishConfig("1.0", "0.72", "1.1", {});
        }

        // The limit of 60 seconds turns an endless update into a failure with a count instead of a
        // test that hangs.
        ASSERT_TRUE(runCore(true, 60s))
            << "the update loops: " << ui->count(EVT_UI_INSTALLING_FILE) << " installations";

        EXPECT_EQ(ui->count(EVT_UI_INSTALLING_FILE), row.installations);
        // Exactly one error: reporting it again, or adding a second code, fails the test too.
        EXPECT_EQ(ui->errorCodes(), std::vector<std::string>{"30800"});
        EXPECT_EQ(ui->count(EVT_UI_REQUIRED_FILE_MISSING), 1);
        // A stopped update must not look like a finished one: no ready state, no completion
        // message, and the game is not started.
        EXPECT_EQ(ui->count(EVT_UI_READY_TO_PLAY), 0);
        EXPECT_EQ(ui->count(EVT_UI_STATUS_UPDATE_COMPLETE), 0);
        EXPECT_FALSE(fs::exists(game / "kelto-ran"));
        // Only the archive named again got one step forward, so it stops at 1.1 with 1.2 offered;
        // the other two never leave 1.0.
        const std::string installed = row.shape == archiveNamedAgain ? "1.1" : "1.0";
        const std::string offered = row.shape == archiveNamedAgain ? "1.2" : "1.1";
        EXPECT_NE(logText().find("version installee " + installed + ", version proposee " + offered),
                  std::string::npos)
            << logText();
    }
}

// Every way a file reaches the game folder: whole-folder copy, add, patch, and a new file of an archive.
TEST_F(CoreUpdateSafetyIntegrationTest, ReplacedFilesKeepTheirModeAndNewFilesTheArchivesExecutableBit) {
    FileTree v10 = version10();
    v10["tools/run.sh"] = "#!/bin/sh\necho old\n";
    v10["bin/server"] = pseudoRandomBytes(30000, 7);
    installGame(v10);
    // With perm_options::add the owner's bits join the existing mode instead of replacing it, so
    // the old files become executable and the new ones have something to take over.
    for (const char* file : {"tools/run.sh", "bin/server"})
        fs::permissions(game / file, fs::perms::owner_all, fs::perm_options::add);
    // The same size and seed give the same bytes as the installed file, so the new one is the old
    // 30000 bytes plus seven, and the delta has a true base to apply to.
    const std::string newServer = pseudoRandomBytes(30000, 7) + "patched";

    // Covers the two manifest entries, add and patch. The patch entry's CRC is that of the
    // finished "bin/server", not that of the delta.
    PublishedFile manifest = server->publishArchive(
        "p11a.7z",
        {{"manifest.xml",
          manifestText(
              {manifestLine("add", "name=\"tools/run.sh\" crc=\"" + crcOf("#!/bin/sh\necho new\n") + "\""),
               manifestLine("patch", "nameFrom=\"server.delta\" nameTo=\"bin/server\" crc=\"" +
                                         crcOf(newServer) + "\"")})},
         {"tools/run.sh", "#!/bin/sh\necho new\n"},
         {"server.delta", server->makeDelta(v10["bin/server"], newServer)}});
    // No manifest, so this archive is copied as a whole folder. Only "tools/new-tool" is marked
    // executable in it: "Kelto.exe" must get its bit from the file it replaces, while the new tool
    // has no older file and depends on the archive.
    PublishedFile whole = publishWithModes("p11b.7z",
                                           {{"Kelto.exe", gameScript + "# new\n"},
                                            {"tools/new-tool", "#!/bin/sh\n"},
                                            {"data/plain.txt", "p\n"},
                                            {"games.xml", gamesFileText("1.1")}},
                                           {"tools/new-tool"});
    // games.xml travels in the second archive, so the version changes only after the manifest's
    // entries are in place.
    server->publishConfig("1.0", "0.72", "1.1", {manifest, whole});
    server->publishConfig("1.1", "0.72", "1.1", {});

    ASSERT_TRUE(runCore()) << describe(ui->types());
    EXPECT_TRUE(ui->errorCodes().empty());
    EXPECT_EQ(readFile(game / "Kelto.exe"), gameScript + "# new\n");
    EXPECT_EQ(readFile(game / "bin/server"), newServer);
    for (const char* file : {"Kelto.exe", "tools/run.sh", "bin/server", "tools/new-tool"})
        EXPECT_TRUE(isExecutable(game / file)) << file;
    // The other direction: a new plain file, a replaced one and an untouched one must not gain the
    // bit.
    for (const char* file : {"data/plain.txt", "games.xml", "data/b.txt"})
        EXPECT_FALSE(isExecutable(game / file)) << file;
    EXPECT_TRUE(waitForFile(game / "kelto-ran")) << "the replaced game could not start";
}

// The game's executable replaced by a rename: the new file takes the old one's mode, so the game starts.
TEST_F(CoreUpdateSafetyIntegrationTest, GameRenamedIntoPlaceStillStarts) {
    installGame(version10());
    const std::string newGame = gameScript + "# 1.1\n";
    // The order of the entries matters: "Kelto.new" has to be in the game folder before the rename
    // can put it over the existing "Kelto.exe".
    PublishedFile patch = server->publishArchive(
        "p11.7z", {{"manifest.xml",
                    manifestText({manifestLine("add", "name=\"Kelto.new\" crc=\"" + crcOf(newGame) + "\""),
                                  manifestLine("rename", "nameFrom=\"Kelto.new\" nameTo=\"Kelto.exe\""),
                                  manifestLine("add", "name=\"games.xml\" crc=\"" +
                                                          crcOf(gamesFileText("1.1")) + "\"")})},
                   {"Kelto.new", newGame},
                   {"games.xml", gamesFileText("1.1")}});
    server->publishConfig("1.0", "0.72", "1.1", {patch});
    server->publishConfig("1.1", "0.72", "1.1", {});

    ASSERT_TRUE(runCore()) << describe(ui->types());
    EXPECT_TRUE(ui->errorCodes().empty());
    EXPECT_EQ(readFile(game / "Kelto.exe"), newGame);
    EXPECT_FALSE(fs::exists(game / "Kelto.new"));
    EXPECT_TRUE(isExecutable(game / "Kelto.exe"));
    EXPECT_TRUE(waitForFile(game / "kelto-ran")) << "the renamed game could not start";
}

// The probe's -1 stands for an unknown amount. Compared as a plain number it would be smaller than
// any size needed, and each update would warn of a full disk.
TEST_F(CoreUpdateSafetyIntegrationTest, UnknownFreeSpaceGivesNoWarning) {
    installGame(version10());
    changeSettings(
        [&](CoreSettings& settings) { settings.freeSpaceProbe = [] { return std::int64_t{-1}; }; });
    // Pseudo-random bytes hardly compress, so both the archive and its content need real space and
    // a wrong comparison would show.
    PublishedFile patch = server->publishArchive(
        "p11.7z", {{"data/big.bin", pseudoRandomBytes(300000, 5)}, {"games.xml", gamesFileText("1.1")}});
    server->publishConfig("1.0", "0.72", "1.1", {patch});
    server->publishConfig("1.1", "0.72", "1.1", {});

    ASSERT_TRUE(runCore()) << describe(ui->types());
    EXPECT_EQ(ui->count(EVT_UI_DISK_SPACE_LOW), 0);
    // The log must be as silent as the interface.
    EXPECT_EQ(logText().find("La place disponible risque d'etre insuffisante"), std::string::npos);
    EXPECT_EQ(readFile(game / "games.xml"), gamesFileText("1.1"));
}

// What a killed installation leaves: its install folder and a temporary file of a replacement.
TEST_F(CoreUpdateSafetyIntegrationTest, LeftoversOfAKilledInstallationAreClearedBeforeTheNextUpdate) {
    FileTree v10 = version10();
    installGame(v10);
    // A replacement's temporary file lies beside its target, outside the install folder, so
    // clearing that folder alone would leave it behind.
    writeFile(game / "data/a.bin.drk-tmp", "half a file");
    writeFile(game / "_dravik/.drk-install/1/data/a.bin", "extracted by the killed run");
    // Version 9.9 exists nowhere else in the test; if this file were put in place, the tree
    // comparison at the end would show it.
    writeFile(game / "_dravik/.drk-install/games.xml", gamesFileText("9.9"));
    // Version 1.0 is offered to 1.0, so nothing is installed in this run, and the clearing must
    // happen all the same.
    server->publishConfig("1.0", "0.72", "1.0", {});
    // With no update to do, the run reaches the window and needs the player; answering with
    // EVT_PLAY lets it go on to its end.
    ui->answer(EVT_UI_SHOW_WINDOW, [this](const EventPtr&) { ui->send(EVT_PLAY); });

    ASSERT_TRUE(runCore());
    EXPECT_TRUE(temporaryFiles().empty());
    EXPECT_FALSE(fs::exists(game / "_dravik/.drk-install"));
    EXPECT_EQ(gameTree(), v10) << "the held-back games.xml of an unfinished patch is not installed";
}

} // namespace
} // namespace Dravik::Test
