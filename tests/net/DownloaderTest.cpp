/*
 * Checks that a 32-bit CRC survives the trip through memoText and memoValue, and how memoValue
 * reads looser text.
 */
#include "net/Downloader.h"

#include <gtest/gtest.h>

namespace Dravik {

TEST(DownloaderMemo, WritesUpperCaseHexWithoutLeadingZerosAndReadsItBack) {
    struct Row {
        std::uint32_t crc;
        const char* text;
    };
    // Values with the top bit set fail if parsing saturates at the signed 32-bit maximum.
    const Row rows[] = {
        {0x00AB12CDu, "AB12CD"}, {0xFFFFFFFFu, "FFFFFFFF"}, {0x80000001u, "80000001"}, {0u, "0"}};
    for (const Row& row : rows) {
        EXPECT_EQ(Downloader::memoText(row.crc), row.text);
        EXPECT_EQ(Downloader::memoValue(row.text), row.crc);
    }
}

TEST(DownloaderMemo, ReadsAnyCaseFirstEightCharactersOthersCountAsZero) {
    struct Row {
        const char* text;
        std::uint32_t value;
    };
    // An invalid character still takes a digit's place: "1z3" reads as 1, 0, 3, and the newline
    // shifts AB12CD to 0xAB12CD0.
    const Row rows[] = {
        {"ab12cd", 0xAB12CDu},       {"AB12CD", 0xAB12CDu}, {"aBcDeF01", 0xABCDEF01u},
        {"12345678FF", 0x12345678u}, {"1z3", 0x103u},       {"", 0u},
        {"AB12CD\n", 0xAB12CD0u},
    };
    for (const Row& row : rows)
        EXPECT_EQ(Downloader::memoValue(row.text), row.value) << row.text;
}

} // namespace Dravik
