/*
 * Exercises the writer that puts archive items on disk, using real files in a sandbox. An item
 * goes through openItem, write at given offsets, then closeItem or discardItem, and the tests
 * check both the returned status and what is left in the folder. Unsafe stands for a name or a
 * clash that is refused, CannotCreate for an acceptable name that the disk will not take. One
 * ArchiveOutputFolder object stands for one extraction, which decides whether an existing file may
 * be overwritten.
 */
#include "system/ArchiveOutputFolder.h"

#include "support/Sandbox.h"
#include "system/FileName.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace Dravik {
namespace {

using Test::readFile;
using Test::writeFile;

// Counts files and folders at every depth, so even an empty folder left behind by a refused item
// shows up.
std::size_t entryCount(const fs::path& folder) {
    std::size_t count = 0;
    for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it)
        ++count;
    return count;
}

// What the system would make of a name written in the output folder; the names below must never reach it.
TEST(PlainFileNameWindows, RefusesWhatWindowsWouldReadAsSomethingElse) {
    struct Row {
        std::string name;
        bool plain;
    };
    // Device names count with any extension and in any letter case, hence nul.txt and Aux are
    // refused, while console and COM10 merely begin like one. The bytes C2 B9 are a superscript
    // one, which Windows accepts as the digit in COM1. A trailing dot or blank is refused because
    // Windows strips it, so "a." would land on "a".
    const Row rows[] = {
        {"Kelto.exe", true}, {"data", true},         {"caf\xC3\xA9.txt", true},
        {"con.d", false},    {"console", true},      {"COM10", true},
        {"LPT0", false},     {"a.b.c", true},        {"C:Kelto.exe", false},
        {"c:", false},       {"Kelto.exe:x", false}, {"Kelto.exe::$DATA", false},
        {"CON", false},      {"nul.txt", false},     {"Aux", false},
        {"COM1.dat", false}, {"lpt9", false},        {"COM\xC2\xB9", false},
        {"CONIN$", false},   {"prn .txt", false},    {"a.", false},
        {"a ", false},       {"a|b", false},         {"a?", false},
        {"a*", false},       {"a<b>", false},        {"\"a\"", false},
        {"a\\b", false},     {"a/b", false},         {"tab\there", false},
        {"", false},         {".", false},           {"..", false},
    };
    for (const Row& row : rows)
        EXPECT_EQ(isPlainFileName(row.name), row.plain) << row.name;
}

class ArchiveOutputFolderTest : public Test::Sandbox {
protected:
    // The base SetUp must run first: it makes the sandbox the current folder, and the relative
    // "out" is created there.
    void SetUp() override {
        Sandbox::SetUp();
        fs::create_directories("out");
    }
};

TEST_F(ArchiveOutputFolderTest, WritesItemsBelowTheFolderCreatingTheirFolders) {
    ArchiveOutputFolder output("out");
    ASSERT_EQ(output.openItem({"data", "maps", "a.bin"}), ArchiveOutputFolder::Ok);
    ASSERT_EQ(output.write(0, "abc", 3), ArchiveOutputFolder::Ok);
    // Writing at offset 6 after three bytes leaves a gap at 3 to 5 that reads back as zeros. The
    // expected string therefore needs its explicit length of 9, or it would end at the first zero.
    ASSERT_EQ(output.write(6, "xyz", 3), ArchiveOutputFolder::Ok);
    ASSERT_EQ(output.closeItem(), ArchiveOutputFolder::Ok);
    EXPECT_EQ(readFile("out/data/maps/a.bin"), std::string("abc\0\0\0xyz", 9));

    // A second extraction over the existing file, hidden this time: it is emptied and written anew.
    SetFileAttributesW(L"out\\data\\maps\\a.bin", FILE_ATTRIBUTE_HIDDEN);
    // A new object means a new extraction, so the file from the first one may be replaced. Hidden
    // is a special case because CreateFileW with CREATE_ALWAYS is denied on a hidden file unless
    // that attribute is passed too.
    ArchiveOutputFolder again("out");
    ASSERT_EQ(again.openItem({"data", "maps", "a.bin"}), ArchiveOutputFolder::Ok);
    ASSERT_EQ(again.write(0, "z", 1), ArchiveOutputFolder::Ok);
    ASSERT_EQ(again.closeItem(), ArchiveOutputFolder::Ok);
    EXPECT_EQ(readFile("out/data/maps/a.bin"), "z");
}

// Two items of one extraction that land on one file (the same name, or names that differ in letter case
// only, which the volume takes for one): the second is refused and the first stays as written.
TEST_F(ArchiveOutputFolderTest, TwoItemsOnOneFileAreRefusedAndTheFirstStays) {
    const std::vector<std::vector<std::string>> seconds = {
        {"data", "a.bin"},
        {"DATA", "A.BIN"},
        {"Data", "a.bin"},
    };
    for (const std::vector<std::string>& second : seconds) {
        SCOPED_TRACE(second.front() + "/" + second.back());
        // Each spelling starts from an empty folder, so the refusal can only come from the first
        // item of the same extraction.
        fs::remove_all("out");
        fs::create_directories("out");
        ArchiveOutputFolder output("out");
        ASSERT_EQ(output.openItem({"data", "a.bin"}), ArchiveOutputFolder::Ok);
        ASSERT_EQ(output.write(0, "first", 5), ArchiveOutputFolder::Ok);
        ASSERT_EQ(output.closeItem(), ArchiveOutputFolder::Ok);
        EXPECT_EQ(output.openItem(second), ArchiveOutputFolder::Unsafe);
        // After a refused openItem no item is open, so the write fails instead of reaching the
        // first file.
        EXPECT_EQ(output.write(0, "second", 6), ArchiveOutputFolder::CannotWrite);
        EXPECT_EQ(readFile("out/data/a.bin"), "first");
        // Another name in the same folder is a file of its own.
        ASSERT_EQ(output.openItem({second.front(), "b.bin"}), ArchiveOutputFolder::Ok);
        ASSERT_EQ(output.closeItem(), ArchiveOutputFolder::Ok);
    }
}

TEST_F(ArchiveOutputFolderTest, NamesOutsideTheCodePageAndPathsPastTheOldLimit) {
    ArchiveOutputFolder output("out");
    // The first literal is split because a hex escape takes every hex digit that follows, and the
    // "e" of "es" would be read as part of \xA9.
    const std::vector<std::string> unicode = {"donn\xC3\xA9"
                                              "es",
                                              "\xE6\x95\xB0\xE6\x8D\xAE \xE2\x9C\x93.bin"};
    ASSERT_EQ(output.openItem(unicode), ArchiveOutputFolder::Ok);
    ASSERT_EQ(output.write(0, "u", 1), ArchiveOutputFolder::Ok);
    ASSERT_EQ(output.closeItem(), ArchiveOutputFolder::Ok);
    EXPECT_EQ(readFile(fs::path(u8"out/donn\u00E9es/\u6570\u636E \u2713.bin")), "u");

    // Six folders of 60 characters with their separators make 366, and deep.bin brings it to 374
    // before the sandbox path is added, well past MAX_PATH (260).
    std::vector<std::string> deep(6, std::string(60, 'd'));
    deep.push_back("deep.bin");
    ASSERT_EQ(output.openItem(deep), ArchiveOutputFolder::Ok);
    ASSERT_EQ(output.write(0, "deep", 4), ArchiveOutputFolder::Ok);
    ASSERT_EQ(output.closeItem(), ArchiveOutputFolder::Ok);
    fs::path written = fs::absolute("out");
    for (const std::string& component : deep)
        written /= component;
    EXPECT_GT(written.wstring().size(), 300u);
    EXPECT_EQ(readFile(L"\\\\?\\" + written.wstring()), "deep");
}

// A drive-relative name ("C:Kelto.exe" is Kelto.exe in drive C's current folder), a stream, a device or a
// name the system would shorten is refused as unsafe before anything is created.
TEST_F(ArchiveOutputFolderTest, NamesWindowsWouldReadAsSomethingElseAreRefused) {
    const std::vector<std::vector<std::string>> rows = {
        {"C:Kelto.exe"},
        {"data", "C:Kelto.exe"},
        {"C:", "Kelto.exe"},
        {"Kelto.exe:stream"},
        {"CON"},
        {"data", "nul.txt"},
        {"COM1.dat"},
        {"Kelto.exe."},
        {"Kelto.exe "},
        {"a|b"},
        {".."},
        {"data", "..", "x"},
        {"a\\b"},
        {"\xFF\xFE"},
    };
    // One object serves all rows, so each refusal must also leave it fit for the next openItem.
    ArchiveOutputFolder output("out");
    for (const std::vector<std::string>& components : rows) {
        EXPECT_EQ(output.openItem(components), ArchiveOutputFolder::Unsafe) << components.back();
        EXPECT_EQ(output.write(0, "x", 1), ArchiveOutputFolder::CannotWrite);
    }
    // Zero entries also means that "data" was not created for rows such as data, nul.txt: all
    // components are checked before the first folder is made.
    EXPECT_EQ(entryCount("out"), 0u);
    wchar_t resolved[MAX_PATH] = {};
    // Resolves the name against drive C's current folder, the place where a drive-relative write
    // would have ended up.
    GetFullPathNameW(L"C:Kelto.exe", MAX_PATH, resolved, nullptr);
    EXPECT_EQ(GetFileAttributesW(resolved), INVALID_FILE_ATTRIBUTES) << "written through drive C";
}

TEST_F(ArchiveOutputFolderTest, ReadOnlyFilesAndFilesInPlaceOfFoldersAreNotReplaced) {
    writeFile("out/Kelto.exe", "installed");
    SetFileAttributesW(L"out\\Kelto.exe", FILE_ATTRIBUTE_READONLY);
    writeFile("out/data", "a file");
    ArchiveOutputFolder output("out");
    EXPECT_EQ(output.openItem({"Kelto.exe"}), ArchiveOutputFolder::CannotCreate);
    // The parent "data" exists as a file, so no folder can be made there, and the file must
    // survive the attempt.
    EXPECT_EQ(output.openItem({"data", "a.bin"}), ArchiveOutputFolder::CannotCreate);
    EXPECT_EQ(readFile("out/Kelto.exe"), "installed");
    EXPECT_EQ(readFile("out/data"), "a file");

    // Construction does not report a missing output folder; the first openItem does, and the
    // folder is not created on the way.
    ArchiveOutputFolder missing("no-such-folder");
    EXPECT_EQ(missing.openItem({"a.bin"}), ArchiveOutputFolder::CannotCreate);
}

TEST_F(ArchiveOutputFolderTest, ADiscardedItemIsGone) {
    {
        ArchiveOutputFolder output("out");
        ASSERT_EQ(output.openItem({"half.bin"}), ArchiveOutputFolder::Ok);
        ASSERT_EQ(output.write(0, "half", 4), ArchiveOutputFolder::Ok);
        output.discardItem();
        EXPECT_FALSE(fs::exists("out/half.bin"));
        // The discard already ended the item, so there is nothing left to close.
        EXPECT_EQ(output.closeItem(), ArchiveOutputFolder::CannotClose);

        // Left open when the writer goes: it is discarded too.
        ASSERT_EQ(output.openItem({"left.bin"}), ArchiveOutputFolder::Ok);
    }
    // The inner block has ended the writer's life, so its destructor has run by the time this is
    // checked.
    EXPECT_FALSE(fs::exists("out/left.bin"));
}

} // namespace
} // namespace Dravik
