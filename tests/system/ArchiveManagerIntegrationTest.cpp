#include "system/ArchiveManager.h"

#include "events/ErrorContainer.h"
#include "support/Sandbox.h"
#include "support/ServerProcess.h"

#include <map>
#include <random>

namespace fs = std::filesystem;

namespace Dravik {
namespace {

using Test::readFile;
using Test::runProgram;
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

} // namespace
} // namespace Dravik
