/*
 * Runs copyFolder and countFiles on small trees inside a sandbox and checks the files, modes,
 * progress and log lines that result. The fixture counts the source first and then copies, so the
 * progress pairs also show whether the two functions agree on what a file is. The failure cases
 * look for a false result and, in part, for an untouched target. The last copy tests use the Move
 * mode, within one file system and across two. Paths are mostly relative to the sandbox's folder,
 * where logs.log is read as well.
 */
#include "core/FolderCopy.h"

#include "support/Sandbox.h"

#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace Dravik {
namespace {

using Test::readFile;
using Test::writeFile;

// Counts progress the way the installation does: one step per copied file, out of the counted total.
class FolderCopyTest : public Test::Sandbox {
protected:
    // The total is taken before the copy, as the first step already needs it. Neither the count
    // nor the lists are reset, so a second call in one test would go on from the first one's
    // numbers.
    bool copyWithProgress(const fs::path& source, const fs::path& destination) {
        total = countFiles(source);
        return copyFolder(source, destination, [this](const fs::path& copied) {
            ++done;
            progress.emplace_back(done, total);
            copiedFiles.push_back(copied);
        });
    }

    int done = 0;
    int total = 0;
    // One pair per finished file: files done so far, then the total counted beforehand.
    std::vector<std::pair<int, int>> progress;
    std::vector<fs::path> copiedFiles;
};

TEST_F(FolderCopyTest, ThreeFilesInTwoLevelsGiveThreeProgressSteps) {
    writeFile("extracted/a.txt", "a");
    writeFile("extracted/data/b.txt", "b");
    writeFile("extracted/data/c.txt", "c");
    writeFile("game/data/b.txt", "old b");
    writeFile("game/kept.txt", "kept");

    EXPECT_TRUE(copyWithProgress("extracted", "game"));
    // Only the numbers are compared. The order in which a folder lists its files is unspecified,
    // so no test may rely on which file comes first.
    EXPECT_EQ(progress, (std::vector<std::pair<int, int>>{{1, 3}, {2, 3}, {3, 3}}));
    EXPECT_EQ(readFile("game/a.txt"), "a");
    EXPECT_EQ(readFile("game/data/b.txt"), "b");
    EXPECT_EQ(readFile("game/data/c.txt"), "c");
    EXPECT_EQ(readFile("game/kept.txt"), "kept");
    for (const fs::path& copied : copiedFiles)
        EXPECT_TRUE(fs::exists(copied)) << copied;
    // Nothing of the temporary files stays behind.
    EXPECT_EQ(countFiles("game"), 4);
}

TEST_F(FolderCopyTest, EmptySourceCreatesTheDestination) {
    fs::create_directory("extracted");
    // Neither "game" nor "game/deeper" exists, so both levels have to be made although there is no
    // file to put in them.
    EXPECT_TRUE(copyWithProgress("extracted", "game/deeper"));
    EXPECT_TRUE(fs::is_directory("game/deeper"));
    EXPECT_TRUE(progress.empty());
    EXPECT_NE(readFile("logs.log").find("Creation du repertoire game/deeper"), std::string::npos);
}

TEST_F(FolderCopyTest, MissingSourceIsFalse) {
    EXPECT_FALSE(copyWithProgress("missing", "game"));
    // The source has to be checked before the destination is made, or a failed copy would leave an
    // empty folder.
    EXPECT_FALSE(fs::exists("game"));
}

TEST_F(FolderCopyTest, ReadOnlyTargetStopsTheCopyWithFalseAndALogLine) {
    writeFile("extracted/a.txt", "new");
    writeFile("game/a.txt", "locked");
    // POSIX lets a rename replace a read-only file as long as its folder is writable, so the
    // refusal cannot be left to the rename.
    fs::permissions("game/a.txt", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);

    EXPECT_FALSE(copyWithProgress("extracted", "game"));
    EXPECT_EQ(readFile("game/a.txt"), "locked");
    EXPECT_TRUE(progress.empty());
    EXPECT_NE(readFile("logs.log").find("ERROR"), std::string::npos);
    // The one file is the locked one; a temporary file left by the refused replacement would make
    // it two.
    EXPECT_EQ(countFiles("game"), 1);
}

TEST_F(FolderCopyTest, FileSystemErrorsAreFailures) {
    writeFile("extracted/data/b.txt", "b");
    // "game/data" is a file, so the folder for "b.txt" cannot be made.
    writeFile("game/data", "a file where a folder must go");
    EXPECT_FALSE(copyWithProgress("extracted", "game"));

    // The first obstacle is cleared away, so "data/b.txt" can now be copied and the failure comes
    // from "game/folder" alone, a folder where a file should go.
    fs::remove_all("game");
    writeFile("extracted/folder", "a file where a folder already is");
    fs::create_directories("game/folder");
    EXPECT_FALSE(copyFolder("extracted", "game"));
}

// A link loop once made 40 nested folders; a link to a file outside could copy it into the game.
TEST_F(FolderCopyTest, SymbolicLinksAreNeitherFollowedNorCopied) {
    writeFile("extracted/a.txt", "a");
    writeFile("extracted/data/b.txt", "b");
    writeFile("outside/secret.txt", "secret");
    // Relative to "extracted/data", the target ".." is "extracted" itself, so following the link
    // would never reach an end.
    fs::create_symlink("..", "extracted/data/loop");
    fs::create_symlink(fs::absolute("outside/secret.txt"), "extracted/secret.txt");
    fs::create_symlink(fs::absolute("outside"), "extracted/outside");

    EXPECT_TRUE(copyWithProgress("extracted", "game"));
    // Counting and copying must skip the same links; if only the count followed them, progress
    // would stop short of its total.
    EXPECT_EQ(total, 2);
    EXPECT_EQ(progress, (std::vector<std::pair<int, int>>{{1, 2}, {2, 2}}));
    EXPECT_EQ(readFile("game/a.txt"), "a");
    EXPECT_EQ(readFile("game/data/b.txt"), "b");
    // symlink_status looks at the link itself, so even a copied link that points nowhere would be
    // found.
    for (const char* absent : {"game/data/loop", "game/secret.txt", "game/outside"})
        EXPECT_FALSE(fs::exists(fs::symlink_status(absent))) << absent;
}

TEST_F(FolderCopyTest, ReplacedFileKeepsItsModeAndANewFileTheSourcesMode) {
    writeFile("extracted/Kelto.exe", "new game");
    writeFile("extracted/tool", "new tool");
    writeFile("game/Kelto.exe", "old game");
    // The modes 0750 here and 0700 below differ from each other and from what a newly written file
    // usually gets, so a match cannot come about by chance.
    fs::permissions("game/Kelto.exe", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    fs::permissions("extracted/tool", fs::perms::owner_all);

    EXPECT_TRUE(copyWithProgress("extracted", "game"));
    EXPECT_EQ(readFile("game/Kelto.exe"), "new game");
    EXPECT_EQ(fs::status("game/Kelto.exe").permissions(),
              fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    EXPECT_EQ(fs::status("game/tool").permissions(), fs::perms::owner_all);
}

// Installing by moving: the extracted file itself goes into place, its bytes written once.
TEST_F(FolderCopyTest, MoveRenamesEachFileIntoPlaceKeepingTheTargetsMode) {
    writeFile("extracted/a.txt", "new a");
    writeFile("extracted/data/b.txt", "new b");
    writeFile("game/a.txt", "old a");
    fs::permissions("game/a.txt", fs::perms::owner_all | fs::perms::group_read);
    // A rename keeps the inode number, while a copy makes a new file with another. Remembering it
    // before the call is what tells the two apart afterwards.
    struct stat extracted {};
    ASSERT_EQ(::stat("extracted/a.txt", &extracted), 0);

    // Counted before the call, because moving empties the source: afterwards the same count is 0.
    total = countFiles("extracted");
    EXPECT_TRUE(copyFolder(
        "extracted", "game", [this](const fs::path&) { progress.emplace_back(++done, total); },
        FolderCopyMode::Move));
    EXPECT_EQ(progress, (std::vector<std::pair<int, int>>{{1, 2}, {2, 2}}));
    struct stat installed {};
    ASSERT_EQ(::stat("game/a.txt", &installed), 0);
    EXPECT_EQ(installed.st_ino, extracted.st_ino) << "copied, not moved";
    EXPECT_EQ(readFile("game/a.txt"), "new a");
    EXPECT_EQ(readFile("game/data/b.txt"), "new b");
    // The file in place is the extracted one, so the old target's mode 0740 must have been carried
    // over to it.
    EXPECT_EQ(fs::status("game/a.txt").permissions(), fs::perms::owner_all | fs::perms::group_read);
    EXPECT_EQ(countFiles("extracted"), 0);
    EXPECT_EQ(countFiles("game"), 2) << "no temporary file stays";
}

// Another file system (tmpfs under /dev/shm) cannot take a rename: the file is copied instead.
TEST_F(FolderCopyTest, MoveAcrossFileSystemsCopies) {
    struct stat here {
    }, shared{};
    // Equal device numbers mean one file system, where a rename would work and the case could not
    // be tested.
    if (::stat(".", &here) != 0 || ::stat("/dev/shm", &shared) != 0 || here.st_dev == shared.st_dev)
        GTEST_SKIP() << "no second file system";
    // The process number keeps test programs running at the same time out of each other's folder,
    // which lies outside the sandbox.
    const fs::path elsewhere = fs::path("/dev/shm") / ("dravik-move-" + std::to_string(::getpid()));
    writeFile(elsewhere / "a.txt", "new a");
    writeFile("game/a.txt", "old a");
    // An empty callback is allowed: the copy then reports no progress.
    bool copied = copyFolder(elsewhere, "game", {}, FolderCopyMode::Move);
    // Read before the cleanup, which removes the file. The checks wait until after it, so a
    // failing one cannot leave the folder in shared memory.
    const bool sourceKept = fs::exists(elsewhere / "a.txt");
    fs::remove_all(elsewhere);
    EXPECT_TRUE(copied);
    EXPECT_TRUE(sourceKept);
    EXPECT_EQ(readFile("game/a.txt"), "new a");
    EXPECT_EQ(countFiles("game"), 1);
}

TEST_F(FolderCopyTest, CountsRegularFilesOnly) {
    writeFile("tree/a", "");
    writeFile("tree/x/b", "b");
    writeFile("tree/x/y/c", "c");
    fs::create_directories("tree/empty/folder");
    fs::create_symlink("x", "tree/linkToFolder");
    fs::create_symlink("a", "tree/linkToFile");
    // The three are "a", "x/b" and "x/y/c". Following "linkToFile" would add one and
    // "linkToFolder" two more, giving 6.
    EXPECT_EQ(countFiles("tree"), 3);
    EXPECT_EQ(countFiles("tree/empty"), 0);
    EXPECT_EQ(countFiles("missing"), 0);
}

} // namespace
} // namespace Dravik
