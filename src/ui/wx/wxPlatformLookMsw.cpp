#include "ui/wx/wxPlatformLook.h"

#include <algorithm>

namespace Dravik::PlatformLook {

// The system's progress bar fills the height it is given; the default button wears the system's accent
// border, and the main action is bold on top of it.

wxGauge* createGauge(wxWindow* parent, int range) {
    auto* gauge = new wxGauge(parent, wxID_ANY, range);
    gauge->SetMinSize(wxSize(-1, std::max(14, gauge->GetCharHeight())));
    return gauge;
}

wxButton* createButton(wxWindow* parent, const wxString& label, bool mainAction, const wxSize& size) {
    auto* button = new wxButton(parent, wxID_ANY, label, wxDefaultPosition, size);
    if (mainAction)
        button->SetFont(button->GetFont().Bold());
    return button;
}

} // namespace Dravik::PlatformLook
