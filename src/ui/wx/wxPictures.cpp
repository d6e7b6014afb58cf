/*
 * Compiles the XPM pictures in as arrays of an unnamed namespace, private to this source, and
 * builds a new bitmap or icon from the matching array on each call.
 */
#include "ui/wx/wxPictures.h"

#include <wx/defs.h>

namespace {
#include "ui/wx/pictures/arena.xpm"
#include "ui/wx/pictures/error.xpm"
#include "ui/wx/pictures/header.xpm"
#include "ui/wx/pictures/icon.xpm"
#include "ui/wx/pictures/information.xpm"
#include "ui/wx/pictures/kelto.xpm"
#include "ui/wx/pictures/miral.xpm"
#include "ui/wx/pictures/publisher.xpm"
#include "ui/wx/pictures/question.xpm"
#include "ui/wx/pictures/warning.xpm"
} // namespace

namespace Dravik::Pictures {

wxBitmap header() {
    return wxBitmap(header_xpm);
}

wxIcon icon() {
    return wxIcon(icon_xpm);
}

wxBitmap category(int category) {
    switch (category) {
    case 1:
        return wxBitmap(kelto_xpm);
    case 2:
        return wxBitmap(miral_xpm);
    case 3:
        return wxBitmap(arena_xpm);
    default:
        return wxBitmap(publisher_xpm);
    }
}

wxBitmap messageKind(long kind) {
    // Tested as bits, so other flags in the value do not matter; the first match wins: wxYES_NO |
    // wxICON_QUESTION fails the first two tests and gives the question picture.
    if ((kind & wxICON_ERROR) != 0)
        return wxBitmap(error_xpm);
    if ((kind & wxICON_EXCLAMATION) != 0)
        return wxBitmap(warning_xpm);
    if ((kind & wxICON_QUESTION) != 0)
        return wxBitmap(question_xpm);
    return wxBitmap(information_xpm);
}

} // namespace Dravik::Pictures
