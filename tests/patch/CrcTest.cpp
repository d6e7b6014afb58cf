/*
 * Checks file checksums against a known value and against zlib, which serves as the independent
 * reference. Each test writes its file, asks fileCrc32 for the checksum and compares; the sizes
 * run from nothing to beyond 4 GiB, so that short reads, piece borders and 64-bit offsets are all
 * exercised.
 */
#include "patch/Crc.h"

#include "support/Sandbox.h"
#include "support/TestData.h"

#include <zlib.h>

#include <fstream>
#include <random>

namespace fs = std::filesystem;

namespace Dravik {
namespace {

using Test::randomBytes;
using Test::writeFile;
using Test::zlibCrc;

class CrcTest : public Test::Sandbox {};

TEST_F(CrcTest, CheckValueOfTheNineDigits) {
    writeFile("digits", "123456789");
    EXPECT_EQ(fileCrc32("digits"), 0xCBF43926u);
    EXPECT_TRUE(checkFileCrc("digits", 0xCBF43926u));
    EXPECT_FALSE(checkFileCrc("digits", 0xCBF43927u));
}

// Zero stands both for the CRC of an empty file and for a failed read, so checkFileCrc accepts a
// missing file when 0 is expected. Callers cannot tell these cases apart by the result; only the
// diagnostics do.
TEST_F(CrcTest, EmptyMissingAndUnreadableFilesGiveZero) {
    writeFile("empty", "");
    fs::create_directory("folder");
    testing::internal::CaptureStderr();
    EXPECT_EQ(fileCrc32("empty"), 0u);
    EXPECT_EQ(fileCrc32("missing"), 0u);
    EXPECT_EQ(fileCrc32("folder"), 0u);
    std::string diagnostics = testing::internal::GetCapturedStderr();
    EXPECT_NE(diagnostics.find("Failed to open file 'missing'."), std::string::npos) << diagnostics;
    EXPECT_NE(diagnostics.find("Found an exception with '"), std::string::npos) << diagnostics;
    EXPECT_TRUE(checkFileCrc("missing", 0));
    EXPECT_FALSE(checkFileCrc("missing", 0xCBF43926u));
}

// Sizes around the read piece and odd lengths catch a lost tail or a piece counted twice; large files
// are checksummed in ranges read side by side, so sizes around that split are checked too.
TEST_F(CrcTest, AgreesWithZlibOnAnySize) {
    const std::size_t piece = 1 << 20;
    const std::size_t split = 64 * piece;
    for (std::size_t size : {std::size_t{1}, std::size_t{1023}, std::size_t{4096} + 3, piece - 1, piece,
                             piece + 1, 3 * piece + 12345, split - 1, split + 1, split + 3 * piece + 777}) {
        // The size doubles as the seed, so a failing size can be repeated with the same bytes.
        std::string bytes = randomBytes(size, static_cast<unsigned>(size));
        writeFile("data", bytes);
        EXPECT_EQ(fileCrc32("data"), zlibCrc(bytes)) << "size " << size;
    }
}

// Offsets past 4 GiB must not wrap; a sparse file costs no disk space.
TEST_F(CrcTest, FileLargerThanFourGibibytesAgreesWithZlib) {
    const std::string head = "start of a large file";
    const std::string tail = "end of a large file";
    const std::uint64_t holeEnd = (std::uint64_t{1} << 32) + 4099;
    {
        // The inner block closes the stream, which flushes the tail before the size is read and
        // the file is checksummed.
        std::ofstream out("large", std::ios::binary);
        out << head;
        out.seekp(static_cast<std::streamoff>(holeEnd));
        out << tail;
        ASSERT_TRUE(out.good());
    }
    ASSERT_EQ(fs::file_size("large"), holeEnd + tail.size());

    std::uint32_t expected = zlibCrc(head);
    const std::string zeros(1 << 20, '\0');
    const std::uint32_t zerosCrc = zlibCrc(zeros);
    std::uint64_t remaining = holeEnd - head.size();
    // crc32_combine appends a block knowing only its CRC and length, so the zeros are computed
    // once and joined 4096 times. The 4078 bytes left over go through crc32 directly.
    for (; remaining >= zeros.size(); remaining -= zeros.size())
        expected =
            static_cast<std::uint32_t>(crc32_combine(expected, zerosCrc, static_cast<z_off_t>(zeros.size())));
    expected = static_cast<std::uint32_t>(
        crc32(expected, reinterpret_cast<const Bytef*>(zeros.data()), static_cast<uInt>(remaining)));
    expected = static_cast<std::uint32_t>(
        crc32(expected, reinterpret_cast<const Bytef*>(tail.data()), static_cast<uInt>(tail.size())));

    EXPECT_EQ(fileCrc32("large"), expected);
}

} // namespace
} // namespace Dravik
