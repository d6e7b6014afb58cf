#include "patch/CrcText.h"

namespace Dravik {

std::uint32_t crcFromText(std::string_view text) {
    std::uint32_t value = 0;
    // Shifting left by four per character is the weighted sum taken modulo 2^32.
    for (char c : text) {
        std::uint32_t digit = 0;
        if (c >= '0' && c <= '9')
            digit = static_cast<std::uint32_t>(c - '0');
        else if (c >= 'a' && c <= 'f')
            digit = static_cast<std::uint32_t>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            digit = static_cast<std::uint32_t>(c - 'A' + 10);
        value = (value << 4) | digit;
    }
    return value;
}

} // namespace Dravik
