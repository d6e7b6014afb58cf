/*
 * Turns text into a count, or gives nothing unless the whole text is one number that fits.
 */
#include "xml/DecimalNumber.h"

#include <charconv>

namespace Dravik {

std::optional<std::int64_t> countValue(std::string_view text) {
    // from_chars accepts a leading minus, so the first character is tested here.
    if (text.empty() || text.front() < '0' || text.front() > '9')
        return std::nullopt;
    std::int64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

} // namespace Dravik
