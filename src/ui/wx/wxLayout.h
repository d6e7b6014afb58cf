#pragma once

#include <wx/sizer.h>

namespace Dravik {

// A small dialog's content with the margin the desktop's own dialogs keep from their edges: 5 pixels
// around the whole on top of each item's 5.
inline wxSizer* framed(wxSizer* content) {
    auto* outer = new wxBoxSizer(wxVERTICAL);
    outer->Add(content, 1, wxEXPAND | wxALL, 5);
    return outer;
}

} // namespace Dravik
