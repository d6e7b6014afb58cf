#pragma once

#include "core/Localise.h"

#include <wx/string.h>

namespace Dravik {

// A text of the catalogue (wxTexts.h) in the player's language, as the toolkit takes it.
inline wxString text(const char* localisedText) {
    return wxString::FromUTF8(localise(localisedText));
}

} // namespace Dravik
