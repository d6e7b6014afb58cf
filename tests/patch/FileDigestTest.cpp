/*
 * Checks the digests taken from a file and the decision to accept a download that rests on them.
 * The expected values come from outside the tested code: zlib for the CRC and the sha256sum tool
 * for the hash. The first test covers the reading at several lengths, the second runs one archive
 * through combinations of CRC, signed size and signed hash and looks at both the verdict and the
 * reason given.
 */
#include "patch/FileDigest.h"

#include "support/Sandbox.h"
#include "support/TestData.h"
#include "support/TestTools.h"

namespace fs = std::filesystem;

namespace Dravik {
namespace {

using Test::randomBytes;
using Test::writeFile;
using Test::zlibCrc;

class FileDigestTest : public Test::Sandbox {
protected:
    // The SHA-256 of a file as sha256sum prints it.
    static std::string sha256sum(const fs::path& file) {
        // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value. The tool prints the 64 digits first and the file name after them, hence
        // the cut.
        EXPECT_EQ(Dravik::Test::runTool({"sha256sum", file.string()}, "sum.txt"), 0);
        return Dravik::Test::readFile("sum.txt").substr(0, 64);
    }
};

// One read gives all three values; the sizes straddle the reading pieces and fill the queue of pieces.
TEST_F(FileDigestTest, OneReadGivesTheCrcSizeAndSha256OfAnyLength) {
    const std::size_t mebibyte = 1 << 20;
    for (std::size_t size :
         {std::size_t{0}, std::size_t{1}, mebibyte - 1, mebibyte, mebibyte + 1, 9 * mebibyte + 123}) {
        SCOPED_TRACE(size);
        const std::string bytes = randomBytes(size, static_cast<unsigned>(size));
        writeFile("file", bytes);
        FileDigests digests;
        ASSERT_TRUE(fileDigests("file", digests));
        EXPECT_EQ(digests.size, static_cast<std::int64_t>(size));
        EXPECT_EQ(digests.crc, zlibCrc(bytes));
        EXPECT_EQ(digests.sha256, sha256sum("file"));
    }
    FileDigests digests;
    EXPECT_FALSE(fileDigests("missing", digests));
    fs::create_directory("folder");
    EXPECT_FALSE(fileDigests("folder", digests));
}

TEST_F(FileDigestTest, DownloadedFileIsTakenOnlyWhenEverySignedValueHolds) {
    const std::string bytes = randomBytes(3 << 20, 11);
    writeFile("archive.7z", bytes);
    const std::uint32_t crc = zlibCrc(bytes);
    const std::string sha = sha256sum("archive.7z");
    const auto size = static_cast<std::int64_t>(bytes.size());
    std::string upper = sha;
    for (char& character : upper)
        character = static_cast<char>(std::toupper(static_cast<unsigned char>(character)));

    // For a refused file, reason is a fragment that the reported text must contain; for an
    // accepted one it is not compared.
    struct Row {
        const char* name;
        const char* file;
        std::uint32_t crc;
        SignedFile signedFile;
        bool taken;
        std::string reason;
    };
    // A CRC of 0 means none was given, and an empty SignedFile means unsigned. A valid signature
    // does not excuse a wrong CRC: crc ^ 1 differs in a single bit and is refused with or without
    // one. The hash of 64 letters a has a valid form, so it is compared and fails, while the
    // 63-digit one is ignored. The size in the expected reason is 3 << 20 = 3145728.
    const std::vector<Row> rows = {
        {"all three hold", "archive.7z", crc, {size, sha}, true, ""},
        {"signed, no CRC given", "archive.7z", 0, {size, sha}, true, ""},
        {"unsigned, CRC only", "archive.7z", crc, {}, true, ""},
        {"unsigned, nothing known", "archive.7z", 0, {}, true, ""},
        {"shorter than signed",
         "archive.7z",
         crc,
         {size + 1, sha},
         false,
         "size 3145728 instead of the signed 3145729"},
        {"another hash",
         "archive.7z",
         crc,
         {size, std::string(64, 'a')},
         false,
         "SHA-256 " + sha + " instead of"},
        {"signed values hold, CRC does not", "archive.7z", crc ^ 1, {size, sha}, false, "CRC "},
        {"unsigned, wrong CRC", "archive.7z", crc ^ 1, {}, false, "CRC "},
        // A hash that is not 64 hexadecimal digits signs nothing: the CRC alone decides.
        {"hash of the wrong length is no signature", "archive.7z", crc, {size, sha.substr(1)}, true, ""},
        {"missing file", "missing.7z", crc, {size, sha}, false, "cannot read the file"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::string reason;
        EXPECT_EQ(checkDownloadedFile(row.file, row.crc, row.signedFile, reason), row.taken);
        if (!row.taken) {
            EXPECT_NE(reason.find(row.reason), std::string::npos) << reason;
        }
    }
    // The configuration reader lower-cases hashes; one written otherwise is not the same hash.
    std::string reason;
    EXPECT_FALSE(checkDownloadedFile("archive.7z", crc, {size, upper}, reason));
}

} // namespace
} // namespace Dravik
