/*
 * Tests replacing a file by a copy or by a move, including while another process holds the target
 * open. The tests compare contents, attributes and the full folder listing, so that a temporary
 * file left behind fails them as surely as wrong bytes do. For the shared cases the helper process
 * opens the target, signals held, and keeps its handle until the test sets release.
 */
#include "system/FileReplace.h"

#include "support/Sandbox.h"
#include "support/WindowsProcesses.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

namespace fs = std::filesystem;

namespace Dravik {
namespace {

using Test::ChildProcess;
using Test::helperProgram;
using Test::NamedEvent;
using Test::readFile;
using Test::writeFile;

// Lists the sandbox root, which is the current folder; comparing the whole set exposes files that
// nobody expected.
std::set<std::wstring> entries() {
    std::set<std::wstring> names;
    for (const fs::directory_entry& entry : fs::directory_iterator("."))
        names.insert(entry.path().filename().wstring());
    return names;
}

// A missing file gives INVALID_FILE_ATTRIBUTES, which has every bit set and would pass a flag
// test, so the tests check the file's content first.
DWORD attributes(const fs::path& path) {
    return GetFileAttributesW(path.c_str());
}

class FileReplaceTest : public Test::Sandbox {
protected:
    // Another process keeps target open; `sharing` "all" lets others rename or delete it meanwhile, "read"
    // is how a running program holds its file.
    std::unique_ptr<ChildProcess> holdOpen(const fs::path& target, const wchar_t* sharing) {
        auto holder = std::make_unique<ChildProcess>(
            std::vector<std::wstring>{helperProgram().wstring(), L"hold-open", fs::absolute(target).wstring(),
                                      sharing, held.name(), release.name()});
        // The helper sets held only after its open succeeded, so from here on the file is in use.
        // If the open fails it exits, and waitFor returns false instead of hanging.
        EXPECT_TRUE(holder->waitFor(held)) << "the second process could not open the file";
        return holder;
    }

    // Both events are manual-reset and never cleared, so a test can call holdOpen only once: a
    // second call would find held already set.
    NamedEvent held;
    NamedEvent release;
};

TEST_F(FileReplaceTest, CopyReplacesTheTargetAndKeepsItsAttributes) {
    writeFile("new.bin", "new bytes");
    writeFile("game.bin", "old");
    SetFileAttributesW(L"game.bin", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);

    replaceFileWithCopy("new.bin", "game.bin");
    EXPECT_EQ(readFile("game.bin"), "new bytes");
    EXPECT_EQ(readFile("new.bin"), "new bytes");
    EXPECT_EQ(attributes("game.bin") & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM),
              DWORD(FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM));
    EXPECT_EQ(entries(), (std::set<std::wstring>{L"game.bin", L"new.bin"}));

    // A new target takes the source's attributes.
    SetFileAttributesW(L"new.bin", FILE_ATTRIBUTE_HIDDEN);
    // There is no fresh.bin yet, so no target attributes exist to be kept.
    replaceFileWithCopy("new.bin", "fresh.bin");
    EXPECT_EQ(readFile("fresh.bin"), "new bytes");
    EXPECT_NE(attributes("fresh.bin") & FILE_ATTRIBUTE_HIDDEN, 0u);
}

TEST_F(FileReplaceTest, ReadOnlyTargetIsRefusedAndKept) {
    writeFile("new.bin", "new");
    writeFile("game.bin", "old");
    SetFileAttributesW(L"game.bin", FILE_ATTRIBUTE_READONLY);
    EXPECT_THROW(replaceFileWithCopy("new.bin", "game.bin"), fs::filesystem_error);
    EXPECT_THROW(replaceFileWithMove("new.bin", "game.bin"), fs::filesystem_error);
    EXPECT_EQ(readFile("game.bin"), "old");
    // The failed move must not use up its source, or the new version would be lost along with the
    // update.
    EXPECT_EQ(readFile("new.bin"), "new");
    EXPECT_EQ(entries(), (std::set<std::wstring>{L"game.bin", L"new.bin"}));
}

// A reader that lets others rename the file (a virus scanner, an indexer) does not stop the update, and
// goes on reading the bytes it opened.
TEST_F(FileReplaceTest, ReplacesAFileAnotherProcessReadsWithFullSharing) {
    writeFile("game.bin", "old");
    writeFile("copy.bin", "copied");
    writeFile("moved.bin", "moved");
    auto reader = holdOpen("game.bin", L"all");

    replaceFileWithCopy("copy.bin", "game.bin");
    EXPECT_EQ(readFile("game.bin"), "copied");
    // The reader still holds the original file, which no longer has this name; this call replaces
    // the copy put there just before.
    replaceFileWithMove("moved.bin", "game.bin");
    EXPECT_EQ(readFile("game.bin"), "moved");
    EXPECT_FALSE(fs::exists("moved.bin"));

    release.set();
    EXPECT_EQ(reader->wait(), 0u);
    // Listed only after the reader has ended, because Windows can keep a deleted file's entry
    // until its last handle is closed. copy.bin remains since copying leaves the source.
    EXPECT_EQ(entries(), (std::set<std::wstring>{L"copy.bin", L"game.bin"}));
}

// A running program's file cannot be replaced: the failure leaves the old file, the new one and nothing
// else, so the next attempt starts clean.
TEST_F(FileReplaceTest, AFileHeldLikeARunningProgramIsLeftWholeAndTheFailureReported) {
    writeFile("Kelto.exe", "old game");
    writeFile("new.exe", "new game");
    // "read" shares neither writing nor deletion, so Windows refuses to rename or delete the file
    // while the handle is open.
    auto running = holdOpen("Kelto.exe", L"read");

    EXPECT_THROW(replaceFileWithCopy("new.exe", "Kelto.exe"), fs::filesystem_error);
    EXPECT_THROW(replaceFileWithMove("new.exe", "Kelto.exe"), fs::filesystem_error);
    EXPECT_EQ(readFile("Kelto.exe"), "old game");
    EXPECT_EQ(readFile("new.exe"), "new game");
    EXPECT_EQ(entries(), (std::set<std::wstring>{L"Kelto.exe", L"new.exe"}));

    release.set();
    // Setting release only asks the helper to finish; waiting for its end guarantees that the
    // handle is closed before the same move is tried again.
    EXPECT_EQ(running->wait(), 0u);
    replaceFileWithMove("new.exe", "Kelto.exe");
    EXPECT_EQ(readFile("Kelto.exe"), "new game");
    EXPECT_EQ(entries(), (std::set<std::wstring>{L"Kelto.exe"}));
}

TEST_F(FileReplaceTest, MoveRenamesTheSourceAndKeepsTheTargetsAttributes) {
    writeFile("game.bin", "old");
    writeFile("new.bin", "new");
    SetFileAttributesW(L"game.bin", FILE_ATTRIBUTE_SYSTEM);
    replaceFileWithMove("new.bin", "game.bin");
    EXPECT_EQ(readFile("game.bin"), "new");
    EXPECT_NE(attributes("game.bin") & FILE_ATTRIBUTE_SYSTEM, 0u);
    EXPECT_EQ(entries(), (std::set<std::wstring>{L"game.bin"}));

    // One file under two names is left alone.
    replaceFileWithMove("game.bin", "./game.bin");
    // Both names lead to the same file, so deleting the target ahead of the rename would have
    // destroyed the source too.
    EXPECT_EQ(readFile("game.bin"), "new");
}

// Names beyond the system's code page: the paths reach the system as UTF-16.
TEST_F(FileReplaceTest, NamesOutsideTheCodePage) {
    const fs::path source = fs::path(u8"nouveau \u00E9\u2713.bin");
    const fs::path target = fs::path(u8"donn\u00E9es \u6570\u636E.bin");
    writeFile(source, "new");
    writeFile(target, "old");
    replaceFileWithCopy(source, target);
    EXPECT_EQ(readFile(target), "new");
    // The copy left the source in place, so the same pair can be used for the move, after which
    // only the target remains.
    replaceFileWithMove(source, target);
    EXPECT_EQ(entries(), (std::set<std::wstring>{L"donn\u00E9es \u6570\u636E.bin"}));
}

TEST_F(FileReplaceTest, TemporaryNamesAreRecognised) {
    EXPECT_TRUE(isReplacementTemporaryPath(replacementTemporaryPath("data\\Kelto.exe")));
    // The temporary name is the target's full file name with a suffix appended, extension
    // included.
    EXPECT_EQ(replacementTemporaryPath("Kelto.exe").filename().wstring(), L"Kelto.exe.drk-tmp");
    EXPECT_FALSE(isReplacementTemporaryPath("Kelto.exe"));
    // The bare suffix has no target name in front of it, so it is not taken for a temporary file.
    EXPECT_FALSE(isReplacementTemporaryPath(".drk-tmp"));
}

} // namespace
} // namespace Dravik
