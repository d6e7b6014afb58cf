#include "system/ArchiveManager.h"
#include "system/ArchiveManagerFolders.h"

#include "events/ErrorContainer.h"
#include "support/Sandbox.h"
#include "support/ServerProcess.h"
#include "system/SevenZipHeaders.h"

#include <algorithm>
#include <map>
#include <random>
#include <sstream>

namespace fs = std::filesystem;

namespace Dravik {
namespace {

using Test::readFile;
using Test::runProgram;
using Test::withLzmaDictionary;
using Test::writeFile;

std::string mixedBytes(std::size_t size, unsigned seed) {
    std::mt19937 generator(seed);
    std::string bytes(size, '\0');
    for (std::size_t index = 0; index < size; ++index)
        bytes[index] = static_cast<char>(index % 7 == 0 ? generator() & 0xFF : 'a' + index % 13);
    return bytes;
}

// A small game tree packed by 7zz in the ways the publisher may pack it.
class SevenZipArchiveTest : public Test::Sandbox {
protected:
    void SetUp() override {
        Sandbox::SetUp();
        writeFile("tree/Kelto.exe", mixedBytes(150000, 1));
        writeFile("tree/data/maps/a.bin", mixedBytes(70000, 2));
        writeFile("tree/data/maps/deep/er/b.bin", mixedBytes(1000, 3));
        writeFile("tree/data/empty.txt", "");
        writeFile("tree/empty-too", "");
        writeFile("tree/sounds/c.ogg", mixedBytes(300000, 4));
        fs::create_directories("tree/data/empty-folder");
    }

    std::map<std::string, std::string> treeOf(const fs::path& folder) {
        std::map<std::string, std::string> files;
        for (const auto& entry : fs::recursive_directory_iterator(folder))
            if (entry.is_regular_file())
                files[fs::relative(entry.path(), folder).generic_string()] = readFile(entry.path());
        return files;
    }

    ErrorContainer extractFailure(const fs::path& archive, const fs::path& folder) {
        try {
            ArchiveManager::extract(archive, folder);
        } catch (const ErrorContainer& error) {
            return error;
        }
        ADD_FAILURE() << "extract of " << archive << " did not fail";
        return ErrorContainer(0, 0, 0);
    }
};

TEST_F(SevenZipArchiveTest, EveryItemOfEveryPackingIsWritten) {
    const std::vector<std::vector<std::string>> packings = {
        {"-m0=LZMA", "-ms=on"},
        {"-m0=LZMA", "-ms=off"},
        {"-m0=LZMA2", "-ms=on"},
        {"-m0=LZMA2", "-ms=off"},
        {"-m0=LZMA2", "-mx=9", "-mmt=2"},
        {"-m0=BCJ", "-m1=LZMA2"},
        {"-m0=Copy"},
        {"-m0=PPMd"},
        {"-m0=BZip2"},
        {"-m0=Deflate"},
    };
    for (const auto& options : packings) {
        std::string described;
        for (const std::string& option : options)
            described += option + " ";
        SCOPED_TRACE(described);
        fs::remove_all("out");
        fs::remove("update.7z");
        fs::create_directory("out");
        std::vector<std::string> command = {"7zz", "a", "-t7z", "-bd", "update.7z", "tree"};
        command.insert(command.end(), options.begin(), options.end());
        ASSERT_EQ(runProgram(command), 0);

        EXPECT_TRUE(ArchiveManager::extract("update.7z", "out"));
        EXPECT_TRUE(treeOf("out/tree") == treeOf("tree"));
        EXPECT_EQ(treeOf("out/tree").size(), 6u);
    }
}

TEST_F(SevenZipArchiveTest, AccentedNamesAreWrittenInUtf8) {
    const std::string name = "tree/donn\u00e9es/\u00e9lan.txt";
    writeFile(name, "accents");
    ASSERT_EQ(runProgram({"env", "LC_ALL=C.UTF-8", "7zz", "a", "-t7z", "-bd", "update.7z", "tree"}), 0);
    fs::create_directory("out");
    EXPECT_TRUE(ArchiveManager::extract("update.7z", "out"));
    EXPECT_EQ(readFile("out/" + name), "accents");
}

// 7zz keeps names as the disk gives them: a folder may hold "Café.txt" twice, once composed and once
// decomposed. The reader composes both, so they land on one file: refused, the first one kept. Folders
// named in both forms are one folder, and their different files all arrive.
TEST_F(SevenZipArchiveTest, NamesInBothUnicodeFormsMeetOnOnePath) {
    fs::remove_all("tree");
    writeFile("tree/Caf\u00e9.txt", "composed");
    writeFile("tree/Cafe\u0301.txt", "decomposed");
    ASSERT_EQ(runProgram({"env", "LC_ALL=C.UTF-8", "7zz", "a", "-t7z", "-bd", "twice.7z", "tree"}), 0);
    fs::create_directory("out");
    ErrorContainer error = extractFailure("twice.7z", "out");
    EXPECT_EQ(error.display(), "10419");
    ASSERT_TRUE(fs::exists("out/tree/Caf\u00e9.txt"));
    const std::string kept = readFile("out/tree/Caf\u00e9.txt");
    EXPECT_TRUE(kept == "composed" || kept == "decomposed") << kept;
    EXPECT_EQ(treeOf("out").size(), 1u);

    fs::remove_all("tree");
    fs::remove_all("out");
    writeFile("tree/donn\u00e9es/a.txt", "a");
    writeFile("tree/donne\u0301es/b.txt", "b");
    ASSERT_EQ(runProgram({"env", "LC_ALL=C.UTF-8", "7zz", "a", "-t7z", "-bd", "folders.7z", "tree"}), 0);
    fs::create_directory("out");
    EXPECT_TRUE(ArchiveManager::extract("folders.7z", "out"));
    EXPECT_EQ(treeOf("out"), (std::map<std::string, std::string>{{"tree/donn\u00e9es/a.txt", "a"},
                                                                 {"tree/donn\u00e9es/b.txt", "b"}}));
}

TEST_F(SevenZipArchiveTest, DamagedDataFailsWithCrcError) {
    const std::string marker(20000, 'z');
    writeFile("tree/data/marked.bin", marker);
    ASSERT_EQ(runProgram({"7zz", "a", "-t7z", "-bd", "-m0=Copy", "update.7z", "tree"}), 0);
    std::string bytes = readFile("update.7z");
    std::size_t position = bytes.find(marker);
    ASSERT_NE(position, std::string::npos);
    bytes[position + 100] = 'y';
    writeFile("update.7z", bytes);
    fs::create_directory("out");

    ErrorContainer error = extractFailure("update.7z", "out");
    EXPECT_EQ(error.display(), "10403");
    EXPECT_EQ(error.message, "Erreur sur l'archive update.7z : CRC error");
    EXPECT_FALSE(fs::exists("out/tree/data/marked.bin"));
}

TEST_F(SevenZipArchiveTest, EncryptedItemsAreNotSupported) {
    ASSERT_EQ(runProgram({"7zz", "a", "-t7z", "-bd", "-psecret", "update.7z", "tree"}), 0);
    fs::create_directory("out");
    ErrorContainer error = extractFailure("update.7z", "out");
    EXPECT_EQ(error.display(), "10401");
    EXPECT_EQ(error.message, "Erreur sur l'archive update.7z : decoder doesn't support this archive");
}

// However the archive is cut, the failure is reported and nothing claims success.
TEST_F(SevenZipArchiveTest, TruncatedArchivesFail) {
    ASSERT_EQ(runProgram({"7zz", "a", "-t7z", "-bd", "-m0=LZMA2", "update.7z", "tree"}), 0);
    const std::string whole = readFile("update.7z");
    for (std::size_t length : {std::size_t{10}, std::size_t{32}, whole.size() / 3, whole.size() - 20}) {
        SCOPED_TRACE(length);
        writeFile("cut.7z", whole.substr(0, length));
        fs::remove_all("out");
        fs::create_directory("out");
        ErrorContainer error = extractFailure("cut.7z", "out");
        EXPECT_EQ(error.module, 1);
        EXPECT_EQ(error.category, 4);
        EXPECT_GE(error.code, 1);
        EXPECT_LE(error.code, 6);
    }
}

// The folder of every item as 7zz lists it ("Block = " of each item, empty for items without data).
std::vector<int> blocksListedBy7zz(const std::string& archive) {
    fs::remove("listing.txt");
    EXPECT_EQ(runProgram({"7zz", "l", "-slt", "-bd", archive}, "listing.txt"), 0);
    std::istringstream listing(readFile("listing.txt"));
    std::vector<int> blocks;
    bool inItems = false;
    for (std::string line; std::getline(listing, line);) {
        if (line.rfind("----------", 0) == 0)
            inItems = true;
        if (inItems && line.rfind("Block = ", 0) == 0)
            blocks.push_back(line.size() > 8 ? std::stoi(line.substr(8)) : -1);
    }
    return blocks;
}

// The layout read from the header must match the tool that wrote it, compressed header or not, or the
// parallel runs would start in the middle of a folder.
TEST_F(SevenZipArchiveTest, FolderLayoutMatchesTheWritersListing) {
    const std::vector<std::vector<std::string>> packings = {
        {"-ms=off"},
        {"-ms=off", "-mhc=off"},
        {"-ms=1f"},
        {"-ms=on", "-m0=LZMA"},
        {"-ms=e", "-m0=BCJ", "-m1=LZMA2"},
        {"-ms=off", "-m0=Copy"},
    };
    for (const auto& options : packings) {
        SCOPED_TRACE(options.front() + " " + options.back());
        fs::remove("update.7z");
        std::vector<std::string> command = {"7zz", "a", "-t7z", "-bd", "update.7z", "tree"};
        command.insert(command.end(), options.begin(), options.end());
        ASSERT_EQ(runProgram(command), 0);

        ArchiveFolderLayout layout;
        ASSERT_EQ(readArchiveFolderLayout("update.7z", layout), ArchiveHeader::Read);
        EXPECT_EQ(layout.itemFolders, blocksListedBy7zz("update.7z"));
        const std::string bytes = readFile("update.7z");
        ArchiveFolderLayout fromMemory;
        ASSERT_EQ(readArchiveFolderLayout(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(),
                                          fromMemory),
                  ArchiveHeader::Read);
        EXPECT_EQ(fromMemory.itemFolders, layout.itemFolders);
        EXPECT_EQ(fromMemory.folderSizes, layout.folderSizes);
        std::vector<std::size_t> starts = splitArchiveItems(layout, 2);
        ASSERT_FALSE(starts.empty());
        EXPECT_EQ(starts[0], 0u);
        // A run starts with the first item of a folder.
        for (std::size_t index = 1; index < starts.size(); ++index) {
            int folder = layout.itemFolders[starts[index]];
            ASSERT_GE(folder, 0);
            for (std::size_t item = 0; item < starts[index]; ++item)
                EXPECT_LT(layout.itemFolders[item], folder);
        }
        EXPECT_EQ(starts.size(), layout.folderSizes.size() > 1 ? 2u : 1u);
    }
    writeFile("not.7z", "7z but not really an archive at all");
    ArchiveFolderLayout layout;
    EXPECT_EQ(readArchiveFolderLayout("not.7z", layout), ArchiveHeader::NotFollowed);
    EXPECT_EQ(readArchiveFolderLayout("missing.7z", layout), ArchiveHeader::NotFollowed);
}

// Folders decoded side by side fail as one pass would: the failure of the earliest item is reported,
// every item before it is written.
TEST_F(SevenZipArchiveTest, FailuresOfFoldersDecodedSideBySideComeInItemOrder) {
    // One folder per item: the first three items go to one run, the sounds to the other.
    ASSERT_EQ(runProgram({"7zz", "a", "-t7z", "-bd", "-m0=Copy", "-ms=off", "update.7z", "tree"}), 0);
    std::string bytes = readFile("update.7z");
    std::size_t position = bytes.find(readFile("tree/sounds/c.ogg").substr(0, 4096));
    ASSERT_NE(position, std::string::npos);
    bytes[position + 100000] ^= 1;
    writeFile("damaged.7z", bytes);
    ArchiveFolderLayout layout;
    ASSERT_EQ(readArchiveFolderLayout("damaged.7z", layout), ArchiveHeader::Read);
    ASSERT_EQ(splitArchiveItems(layout, 2).size(), 2u);

    // Only the sounds are damaged: every other item is written, the damaged one is not.
    fs::create_directory("out");
    ErrorContainer error = extractFailure("damaged.7z", "out");
    EXPECT_EQ(error.display(), "10403");
    EXPECT_FALSE(fs::exists("out/tree/sounds/c.ogg"));
    std::map<std::string, std::string> expected = treeOf("tree");
    expected.erase("sounds/c.ogg");
    EXPECT_TRUE(treeOf("out/tree") == expected);

    // An earlier item that cannot be written wins over the damaged later one, whichever run gets there
    // first.
    const std::string blocked = "out/tree/data/maps/deep/er/b.bin";
    for (int attempt = 0; attempt < 5; ++attempt) {
        fs::remove_all("out");
        fs::create_directories(fs::path(blocked).parent_path());
        writeFile(blocked, "old");
        fs::permissions(blocked, fs::perms::owner_read);
        error = extractFailure("damaged.7z", "out");
        EXPECT_EQ(error.display(), "10416");
        EXPECT_EQ(error.message, "Erreur sur l'archive damaged.7z : can not open output file");
        EXPECT_EQ(readFile("out/tree/Kelto.exe"), readFile("tree/Kelto.exe"));
        fs::permissions(blocked, fs::perms::owner_all);
    }
}

// A coder asking for a dictionary that no folder of its size needs is refused as a damaged archive before
// anything is decoded: the decoder would allocate it first, on every attempt of the installation.
TEST_F(SevenZipArchiveTest, OversizedDictionariesAreRefusedBeforeDecoding) {
    ASSERT_EQ(runProgram({"7zz", "a", "-t7z", "-bd", "-m0=LZMA", "-mhc=off", "plain.7z", "tree"}), 0);
    const std::string plain = readFile("plain.7z");
    const std::vector<std::pair<std::string, std::string>> refused = {
        {"the data's coder asks 3.5 GiB", withLzmaDictionary(plain, 0xDF5D6B00u)},
        {"the data's coder asks 4 GiB", withLzmaDictionary(plain, 0xFFFFFFFFu)},
        {"the compressed header's coder asks 3.5 GiB",
         readFile(fs::path(DRAVIK_TEST_DATA_DIR) / "system" / "header-dictionary.7z")},
    };
    for (const auto& [name, archive] : refused) {
        SCOPED_TRACE(name);
        ASSERT_FALSE(archive.empty());
        writeFile("update.7z", archive);
        fs::remove_all("out");
        fs::create_directory("out");
        writeFile("logs.log", "");
        ErrorContainer error = extractFailure("update.7z", "out");
        EXPECT_EQ(error.display(), "10404");
        EXPECT_EQ(error.message, "Erreur sur l'archive update.7z : Data error");
        EXPECT_TRUE(fs::is_empty("out"));
        EXPECT_NE(readFile("logs.log").find("Dictionnaire demesure dans l'archive : update.7z"),
                  std::string::npos);
    }

    // Up to 64 MiB a dictionary larger than the data is what the strongest presets write: accepted.
    for (const std::string& archive : {plain, withLzmaDictionary(plain, 64u << 20)}) {
        writeFile("update.7z", archive);
        fs::remove_all("out");
        fs::create_directory("out");
        EXPECT_TRUE(ArchiveManager::extract("update.7z", "out"));
        EXPECT_TRUE(treeOf("out/tree") == treeOf("tree"));
    }
}

// 7zz fits a large dictionary to the folder, rounded up to one of its dictionary sizes: past 64 MiB that
// is more than the folder holds, and the archive is sound.
TEST_F(SevenZipArchiveTest, LargeDictionaryFittedToItsFolderIsExtracted) {
    std::string large(70 << 20, '\0');
    for (std::size_t index = 0; index < large.size(); index += 4099)
        large[index] = static_cast<char>(index / 4099);
    writeFile("large/game.pak", large);
    ASSERT_EQ(runProgram({"7zz", "a", "-t7z", "-bd", "-m0=LZMA2", "-md=256m", "large.7z", "large"}), 0);
    ASSERT_EQ(runProgram({"7zz", "l", "-slt", "-bd", "large.7z"}, "listing.txt"), 0);
    ASSERT_NE(readFile("listing.txt").find("Method = LZMA2:96m"), std::string::npos)
        << readFile("listing.txt");

    fs::create_directory("out");
    EXPECT_TRUE(ArchiveManager::extract("large.7z", "out"));
    EXPECT_TRUE(readFile("out/large/game.pak") == large);
}

} // namespace
} // namespace Dravik
