/*
 * Checks archive extraction from end to end: a test writes a 7z archive, calls extract, and
 * examines the files on disk, the thrown ErrorContainer and in places logs.log. Failure tests go
 * through extractFailure, which turns the exception into a value to inspect. Paths such as
 * update.7z and out are relative, so the tests depend on the working directory of the sandbox.
 * Extraction adds to what a folder already holds, so several loops remove it before each case. The
 * last test checks the splitting of names without any archive.
 */
#include "system/ArchiveManager.h"

#include "events/ErrorContainer.h"
#include "support/ArchiveFixture.h"
#include "support/Sandbox.h"
#include "system/AddressSpaceLimit.h"

#include <fstream>
#include <map>

namespace fs = std::filesystem;

namespace Dravik {
namespace {

using Test::ArchiveItem;
using Test::readFile;
using Test::writeFile;
using Test::writeSevenZipArchive;

class ArchiveManagerTest : public Test::Sandbox {
protected:
    // Runs extract and returns the error it threw; fails the test when it returned instead.
    ErrorContainer extractFailure(const fs::path& archive, const fs::path& folder) {
        try {
            ArchiveManager::extract(archive, folder);
        } catch (const ErrorContainer& error) {
            return error;
        }
        // ADD_FAILURE records the failure but lets the function go on, so a value must still be
        // returned. The zero triple matches none that the callers expect.
        ADD_FAILURE() << "extract of " << archive << " did not fail";
        return ErrorContainer(0, 0, 0);
    }

    // Every regular file below folder, by relative path, with its content.
    static std::map<std::string, std::string> treeOf(const fs::path& folder) {
        // The map sorts the paths, so a comparison does not depend on the order in which the
        // directory is listed. Folders leave no entry.
        std::map<std::string, std::string> files;
        for (const auto& entry : fs::recursive_directory_iterator(folder))
            if (entry.is_regular_file())
                files[fs::relative(entry.path(), folder).generic_string()] = readFile(entry.path());
        return files;
    }

    // The size is tested first: with a text shorter than end, the subtraction would wrap around to
    // a huge position and compare would throw out_of_range.
    static bool endsWith(const std::string& text, const std::string& end) {
        return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
    }
};

TEST_F(ArchiveManagerTest, WritesEveryItemWithItsFoldersForEachCompression) {
    const std::string large(300000, 'x');
    for (const char* compression : {"lzma2", "lzma1", "copy", "deflate", "bzip2", "ppmd"}) {
        SCOPED_TRACE(compression);
        fs::remove_all("out");
        fs::create_directory("out");
        // No folder item exists for data or data/maps, so extract has to create them from the file
        // names alone.
        writeSevenZipArchive("update.7z",
                             {{"data/maps/a.bin", "map data"},
                              {"data/empty.txt", ""},
                              {"top.txt", "top"},
                              {"data/sounds", "", ArchiveItem::Folder},
                              {"data/large.bin", large}},
                             compression);
        EXPECT_TRUE(ArchiveManager::extract("update.7z", "out"));
        std::map<std::string, std::string> expected = {{"data/maps/a.bin", "map data"},
                                                       {"data/empty.txt", ""},
                                                       {"top.txt", "top"},
                                                       {"data/large.bin", large}};
        EXPECT_EQ(treeOf("out"), expected);
        // Folder items are not created as such.
        EXPECT_FALSE(fs::exists("out/data/sounds"));
    }
}

// On Linux a backslash is an ordinary file name character. If it were not treated as a separator,
// the first item would become a single file called data\maps\b.bin directly in out.
TEST_F(ArchiveManagerTest, BackslashNamesGetTheirFolders) {
    fs::create_directory("out");
    writeSevenZipArchive("update.7z", {{"data\\maps\\b.bin", "b"}, {"./dot/c.bin", "c"}});
    EXPECT_TRUE(ArchiveManager::extract("update.7z", "out"));
    EXPECT_EQ(readFile("out/data/maps/b.bin"), "b");
    EXPECT_EQ(readFile("out/dot/c.bin"), "c");
}

// Under the plain "C" locale of a test, as under any other, Unicode names become UTF-8 file names.
TEST_F(ArchiveManagerTest, AccentedNamesAreWrittenInUtf8) {
    fs::create_directory("out");
    writeSevenZipArchive("update.7z", {{"donn\u00e9es/\u00e9lan \u65e5\u672c.txt", "accents"}});
    EXPECT_TRUE(ArchiveManager::extract("update.7z", "out"));
    EXPECT_EQ(readFile("out/donn\u00e9es/\u00e9lan \u65e5\u672c.txt"), "accents");
}

// The old a.txt has 27 characters and the new one 5: without truncation the file would read "new
// ader and longer content". The second call replaces files the first one wrote, so the refusal of
// two items on one path holds within one extraction, not across calls.
TEST_F(ArchiveManagerTest, SecondExtractionOverwritesEveryFile) {
    fs::create_directory("out");
    writeSevenZipArchive("update.7z", {{"a.txt", "new a"}, {"sub/b.txt", "new b"}});
    writeFile("out/a.txt", "an older and longer content");
    writeFile("out/sub/b.txt", "old b");
    writeFile("out/other.txt", "kept");
    EXPECT_TRUE(ArchiveManager::extract("update.7z", "out"));
    EXPECT_TRUE(ArchiveManager::extract("update.7z", "out"));
    EXPECT_EQ(readFile("out/a.txt"), "new a");
    EXPECT_EQ(readFile("out/sub/b.txt"), "new b");
    EXPECT_EQ(readFile("out/other.txt"), "kept");
}

// What one failure must look like. The module is not a field, since it is 1 in every case, and
// only the end of the message is compared.
struct FailureCase {
    const char* name;
    int category;
    int code;
    const char* messageEnd;
};

// Each case prepares "update.7z" and "out" its own way; the expected triple and message follow.
TEST_F(ArchiveManagerTest, FailuresAreThrownWithTheirTriples) {
    const std::vector<std::pair<FailureCase, std::function<void()>>> cases = {
        {{"missing archive", 1, 0, " introuvable"}, [] { fs::create_directory("out"); }},
        {{"missing output folder", 2, 0, " introuvable"},
         [] {
             writeSevenZipArchive("update.7z", {{"a.txt", "a"}});
         }},
        {{"output folder is a file", 3, 0, " n'est pas un nom de r\uFFFDpertoire valide"},
         [] {
             writeSevenZipArchive("update.7z", {{"a.txt", "a"}});
             writeFile("out", "a file");
         }},
        {{"not an archive", 4, 1, " : decoder doesn't support this archive"},
         [] {
             writeFile("update.7z", "plain text, not an archive");
             fs::create_directory("out");
         }},
        {{"archive is a folder", 4, 15, " : can not open input file"},
         [] {
             // A folder passes the check for a missing archive; the failure comes only when it is
             // opened as a file.
             fs::create_directory("update.7z");
             fs::create_directory("out");
         }},
        {{"read-only target", 4, 16, " : can not open output file"},
         [] {
             writeSevenZipArchive("update.7z", {{"a.txt", "a"}});
             // No step creates out here: writeFile has to make the parent folder, or the case
             // would end in category 2, a missing output folder.
             writeFile("out/a.txt", "locked");
             fs::permissions("out/a.txt", fs::perms::owner_read | fs::perms::group_read);
         }},
        {{"folder in the way of a file", 4, 16, " : can not open output file"},
         [] {
             writeSevenZipArchive("update.7z", {{"a.txt", "a"}});
             fs::create_directories("out/a.txt");
         }},
        {{"file in the way of a folder", 4, 16, " : can not open output file"},
         [] {
             // The item needs a folder sub, but a regular file holds that name and is not
             // replaced.
             writeSevenZipArchive("update.7z", {{"sub/a.txt", "a"}});
             writeFile("out/sub", "a file");
         }},
    };
    for (const auto& [expected, prepare] : cases) {
        SCOPED_TRACE(expected.name);
        fs::remove_all("update.7z");
        fs::remove_all("out");
        prepare();
        ErrorContainer error = extractFailure("update.7z", "out");
        EXPECT_EQ(error.module, 1);
        EXPECT_EQ(error.category, expected.category);
        EXPECT_EQ(error.code, expected.code);
        EXPECT_TRUE(endsWith(error.message, expected.messageEnd)) << error.message;
        EXPECT_EQ(error.version, "0.72");
    }
}

// Neither path exists, so the triple shows the order of the checks: category 1, the archive, wins
// over category 2, the output folder.
TEST_F(ArchiveManagerTest, MissingArchiveIsReportedBeforeAnythingIsCreated) {
    ErrorContainer error = extractFailure("nowhere.7z", "out");
    // The display text joins module 1, category 01 and code 00, the last two with two digits each.
    EXPECT_EQ(error.display(), "10100");
    EXPECT_EQ(error.message, "Fichier à décompresser nowhere.7z introuvable");
    EXPECT_FALSE(fs::exists("out"));
    EXPECT_NE(readFile("logs.log").find("Fichier à décompresser nowhere.7z introuvable"), std::string::npos);
}

TEST_F(ArchiveManagerTest, DamagedItemFailsWithCrcErrorAndIsNotLeftBehind) {
    fs::create_directory("out");
    const std::string content(5000, 'k');
    // The copy method stores the data unpacked, so the content can be found byte for byte in the
    // archive file.
    writeSevenZipArchive("update.7z", {{"good.txt", "fine"}, {"damaged.bin", content}}, "copy");
    std::string bytes = readFile("update.7z");
    std::size_t position = bytes.find(content);
    // Without this stop, npos + 2500 would wrap around to 2499 and the next line would index an
    // unrelated position.
    ASSERT_NE(position, std::string::npos);
    // One byte in the middle changes and the length stays the same, so the header still fits and
    // only the checksum of damaged.bin can reveal it.
    bytes[position + 2500] = 'X';
    writeFile("update.7z", bytes);

    ErrorContainer error = extractFailure("update.7z", "out");
    EXPECT_EQ(error.display(), "10403");
    EXPECT_TRUE(endsWith(error.message, " : CRC error")) << error.message;
    EXPECT_EQ(error.message, "Erreur sur l'archive update.7z : CRC error");
    EXPECT_NE(readFile("logs.log").find("Erreur sur l'archive update.7z : CRC error"), std::string::npos);
    EXPECT_FALSE(fs::exists("out/damaged.bin"));
}

// 41 bytes whose header counts 16 million folders: the decoder would size its folder table by that count
// (1.6 GB, seconds of work) on every attempt of the installation. Refused as damaged at once, within a
// small address space.
TEST_F(ArchiveManagerTest, HeaderCountingMoreThanItHoldsIsRefusedAsDamaged) {
    writeFile("update.7z", readFile(fs::path(DRAVIK_TEST_DATA_DIR) / "system" / "header-folder-count.7z"));
    fs::create_directory("out");
    ErrorContainer error = extractFailure("update.7z", "out");
    EXPECT_EQ(error.display(), "10404");
    EXPECT_EQ(error.message, "Erreur sur l'archive update.7z : Data error");
    EXPECT_NE(readFile("logs.log").find("En-tete incoherent dans l'archive : update.7z"), std::string::npos);
    EXPECT_TRUE(fs::is_empty("out"));

    // The sanitizers reserve address space of their own: no limit can be set under them.
    if (Dravik::Test::addressSpaceCanBeLimited) {
        // 64 << 20 is 64 MiB, far below the 1.6 GB table. If the decoder tried to allocate that,
        // the code would be 2; a 4 shows that the header was refused before.
        int code = Dravik::Test::resultWithinAddressSpace(64 << 20, [] {
            try {
                ArchiveManager::extract("update.7z", "out");
            } catch (const ErrorContainer& failure) {
                return failure.code;
            }
            return 0;
        });
        EXPECT_EQ(code, 4) << "the extraction's error code (2: out of memory)";
    }
}

// Names that would write outside the output folder stop the extraction before anything escapes.
TEST_F(ArchiveManagerTest, UnsafeItemsAreRefusedAndNothingLeavesTheFolder) {
    // Names count from inside/out: sub/../../escape.txt enters sub, returns to out, then leaves it
    // and would end as inside/escape.txt. In the last archive the link points to .., so
    // link/escape.txt would end in the same place.
    const std::vector<std::vector<ArchiveItem>> archives = {
        {{"../escape.txt", "x"}},  {{"sub/../../escape.txt", "x"}},
        {{"..\\escape.txt", "x"}}, {{"/tmp/dravik-escape-test.txt", "x"}},
        {{"\\escape.txt", "x"}},   {{"link", "..", ArchiveItem::SymbolicLink}, {"link/escape.txt", "x"}},
    };
    fs::create_directory("inside");
    for (const auto& items : archives) {
        SCOPED_TRACE(items.front().name);
        fs::remove_all("inside/out");
        fs::create_directory("inside/out");
        writeSevenZipArchive("update.7z", items);
        ErrorContainer error = extractFailure("update.7z", "inside/out");
        EXPECT_EQ(error.display(), "10419");
        EXPECT_TRUE(endsWith(error.message, " : unsafe item name")) << error.message;
        EXPECT_FALSE(fs::exists("inside/escape.txt"));
        EXPECT_FALSE(fs::exists("escape.txt"));
        EXPECT_FALSE(fs::exists("/tmp/dravik-escape-test.txt"));
        EXPECT_FALSE(fs::is_symlink("inside/out/link"));
    }
}

// Two items that land on one file: the first stays as written and the extraction stops, instead of the
// second silently replacing it.
TEST_F(ArchiveManagerTest, TwoItemsOnOnePathAreRefusedAndTheFirstStays) {
    struct Row {
        const char* what;
        std::vector<ArchiveItem> items;
        std::string kept;
    };
    // U+00E9 and e followed by U+0301 are one letter in two encodings, and both lead to one file.
    // The composed spelling is the one on disk, even when the decomposed one comes first.
    const std::vector<Row> rows = {
        {"the same name twice", {{"data/a.txt", "first"}, {"data/a.txt", "second"}}, "data/a.txt"},
        {"either separator", {{"data/a.txt", "first"}, {"data\\a.txt", "second"}}, "data/a.txt"},
        {"a dot folder", {{"data/a.txt", "first"}, {"./data//a.txt", "second"}}, "data/a.txt"},
        {"both Unicode forms", {{"Caf\u00e9.txt", "first"}, {"Cafe\u0301.txt", "second"}}, "Caf\u00e9.txt"},
        {"both forms, decomposed first",
         {{"Cafe\u0301.txt", "first"}, {"Caf\u00e9.txt", "second"}},
         "Caf\u00e9.txt"},
        {"apart in the archive", {{"a.txt", "first"}, {"b.txt", "between"}, {"a.txt", "second"}}, "a.txt"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        fs::remove_all("out");
        fs::create_directory("out");
        writeSevenZipArchive("update.7z", row.items);
        ErrorContainer error = extractFailure("update.7z", "out");
        EXPECT_EQ(error.display(), "10419");
        EXPECT_TRUE(endsWith(error.message, " : unsafe item name")) << error.message;
        EXPECT_EQ(readFile(fs::path("out") / row.kept), "first");
    }
    // Folders in both forms are one folder: their different files both arrive.
    fs::remove_all("out");
    fs::create_directory("out");
    writeSevenZipArchive("update.7z", {{"donn\u00e9es/a.txt", "a"}, {"donne\u0301es/b.txt", "b"}});
    EXPECT_TRUE(ArchiveManager::extract("update.7z", "out"));
    EXPECT_EQ(treeOf("out"),
              (std::map<std::string, std::string>{{"donn\u00e9es/a.txt", "a"}, {"donn\u00e9es/b.txt", "b"}}));
}

// A link already in the output folder must not carry items elsewhere.
TEST_F(ArchiveManagerTest, LinksInTheOutputFolderAreNotFollowed) {
    fs::create_directories("out");
    fs::create_directories("elsewhere");
    writeFile("elsewhere/file.txt", "untouched");
    // The links hold paths built from root, because a relative target would be resolved from out,
    // where the link lives, and not from the working directory.
    fs::create_directory_symlink(root / "elsewhere", "out/folderLink");
    fs::create_symlink(root / "elsewhere/file.txt", "out/fileLink");
    // Both names are harmless as text and lead to elsewhere/file.txt only through what is on disk,
    // so checking the name's components alone would not stop them.
    for (const char* name : {"folderLink/file.txt", "fileLink"}) {
        SCOPED_TRACE(name);
        writeSevenZipArchive("update.7z", {{name, "changed"}});
        ErrorContainer error = extractFailure("update.7z", "out");
        EXPECT_EQ(error.display(), "10419");
        EXPECT_EQ(readFile("elsewhere/file.txt"), "untouched");
    }
}

// An empty result is how safeComponents refuses a name, so a caller must test for it before
// joining the parts.
TEST_F(ArchiveManagerTest, ItemNamesSplitIntoSafeComponents) {
    using Components = std::vector<std::string>;
    EXPECT_EQ(ArchiveManager::safeComponents("data/maps/a.bin"), (Components{"data", "maps", "a.bin"}));
    EXPECT_EQ(ArchiveManager::safeComponents("data\\maps\\a.bin"), (Components{"data", "maps", "a.bin"}));
    // Empty parts and single dots are dropped: a//./b/ splits into a, empty, dot, b, empty, and
    // leaves a and b.
    EXPECT_EQ(ArchiveManager::safeComponents("a//./b/"), (Components{"a", "b"}));
    EXPECT_EQ(ArchiveManager::safeComponents("a..b/..c"), (Components{"a..b", "..c"}));
    // a/../b would stay inside the folder if it were resolved, yet it is refused. So is a name
    // that begins with either separator or has no part at all.
    for (const char* unsafe : {"", "/", "/etc/passwd", "\\x", "..", "a/../b", "a\\..\\b", "./.."})
        EXPECT_TRUE(ArchiveManager::safeComponents(unsafe).empty()) << unsafe;
}

} // namespace
} // namespace Dravik
