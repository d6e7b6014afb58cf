#pragma once

#include <cstdint>
#include <string_view>

namespace Dravik {

// Reads a CRC written as hexadecimal text, leniently: a character that is not a hexadecimal digit counts as
// 0 but keeps its place, and only the last eight digits matter. "1A2b" gives 0x1A2B, "1G" gives 0x10,
// "" gives 0.
std::uint32_t crcFromText(std::string_view text);

} // namespace Dravik
