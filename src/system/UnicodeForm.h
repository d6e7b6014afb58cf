#pragma once

#include <string>
#include <string_view>

namespace Dravik {

// The composed form (NFC) of a UTF-8 name. The archive reader hands back every item name composed, so a
// name written composed or decomposed ("Café" as one letter é or as e and an accent) meets the extracted
// file once both are composed. Text that is not UTF-8 comes back unchanged: a name is never guessed into
// another one.
std::string composedForm(std::string_view utf8);

// True when every byte is ASCII: such a name has a single form.
inline bool isAsciiName(std::string_view name) {
    for (char character : name)
        if (static_cast<unsigned char>(character) >= 0x80)
            return false;
    return true;
}

} // namespace Dravik
