#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace Dravik {

// A count written by the publisher (a size, a publication or list number): decimal digits only, no sign,
// no blank, within 63 bits.
std::optional<std::int64_t> countValue(std::string_view text);

} // namespace Dravik
