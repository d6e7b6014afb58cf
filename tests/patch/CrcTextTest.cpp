/*
 * Checks that hexadecimal CRC text in either case always yields a value.
 */
#include "patch/CrcText.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace Dravik {
namespace {

TEST(CrcFromText, ReadsHexadecimalLeniently) {
    struct Row {
        const char* text;
        std::uint32_t value;
    };
    // A character that is no digit counts as 0 but keeps its place, so "1G" gives 0x10; of longer
    // texts the last eight characters count.
    const Row rows[] = {
        {"", 0},
        {"00000000", 0},
        {"1A2b", 0x1A2B},
        {"1G", 0x10},
        {"ffffffff", 4294967295u},
        {"FFFFFFFF", 4294967295u},
        {"cbf43926", 0xCBF43926},
        {"123456789", 0x23456789},
        {"abcdef0123456789", 0x23456789},
        {" 12", 0x012},
        {"0x10", 0x010},
        {"zzzz", 0},
    };
    for (const Row& row : rows)
        EXPECT_EQ(crcFromText(row.text), row.value) << row.text;
}

} // namespace
} // namespace Dravik
