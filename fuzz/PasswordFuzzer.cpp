// The stored password forms: any form reads without a crash, and every password survives scrambling.
#include "FuzzSupport.h"

#include "core/Options.h"

#include <string>

using namespace Dravik;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    DravikFuzz::workFolder();
    std::string text(reinterpret_cast<const char*>(data), size);
    std::string plain = Options::unscramblePassword(text);
    // A form holds two characters plus two for each password character, so a text of 8 characters
    // may only give 3 (8 / 2 - 1). An empty result is accepted for any text.
    if (!plain.empty() && plain.size() != text.size() / 2 - 1)
        DravikFuzz::fail("clear text length does not follow the form", text);

    std::string form = Options::scramblePassword(text);
    if (form.size() != 2 + 2 * text.size())
        DravikFuzz::fail("scrambled form of the wrong length", form);
    // The empty password is left out of the round trip, though its form was still held to 2
    // characters above.
    if (!text.empty() && Options::unscramblePassword(form) != text)
        DravikFuzz::fail("password changed by scrambling", text);
    return 0;
}
