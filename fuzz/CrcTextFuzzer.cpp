// The lenient CRC text reading, against a reference written from its definition.
#include "FuzzSupport.h"

#include "patch/CrcText.h"

#include <cstdio>
#include <string_view>

using namespace Dravik;

namespace {

// Builds the value digit by digit, each character moving the earlier ones up by four bits. A
// character that is no hexadecimal digit counts as a zero digit and is not skipped: "1g2" gives
// 0x102. Empty text gives 0.
std::uint32_t reference(std::string_view text) {
    std::uint64_t value = 0;
    for (char c : text) {
        unsigned digit = 0;
        if (c >= '0' && c <= '9')
            digit = static_cast<unsigned>(c - '0');
        else if (c >= 'a' && c <= 'f')
            digit = static_cast<unsigned>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            digit = static_cast<unsigned>(c - 'A' + 10);
        // The mask drops digits pushed past 32 bits, so only the last eight characters count:
        // "123456789" gives 0x23456789.
        value = (value * 16 + digit) & 0xffffffffu;
    }
    return static_cast<std::uint32_t>(value);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    std::uint32_t got = crcFromText(text);
    std::uint32_t expected = reference(text);
    if (got != expected) {
        char detail[64];
        std::snprintf(detail, sizeof detail, "got %08x, expected %08x", got, expected);
        DravikFuzz::fail("crcFromText differs from its definition", detail);
    }
    return 0;
}
