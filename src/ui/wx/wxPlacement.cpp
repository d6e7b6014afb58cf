#include "ui/wx/wxPlacement.h"

#include <wx/display.h>
#include <wx/toplevel.h>

#include <algorithm>
#include <memory>

namespace Dravik::Placement {

namespace {

// The centred position, kept on the screen that shows the reference.
wxPoint centred(const wxTopLevelWindow& window, const wxRect& reference) {
    const wxSize size = window.GetSize();
    int display = wxDisplay::GetFromPoint(reference.GetPosition() + reference.GetSize() / 2);
    const wxRect screen = wxDisplay(display == wxNOT_FOUND ? 0 : static_cast<unsigned>(display)).GetClientArea();
    wxPoint position(reference.x + (reference.width - size.x) / 2, reference.y + (reference.height - size.y) / 2);
    position.x = std::clamp(position.x, screen.x, std::max(screen.x, screen.GetRight() + 1 - size.x));
    position.y = std::clamp(position.y, screen.y, std::max(screen.y, screen.GetBottom() + 1 - size.y));
    return position;
}

} // namespace

void centre(wxTopLevelWindow& window, wxWindow* over) {
    wxTopLevelWindow* reference = over != nullptr ? dynamic_cast<wxTopLevelWindow*>(wxGetTopLevelParent(over)) : nullptr;
    const wxRect area = reference != nullptr
                            ? reference->GetRect()
                            : wxDisplay(static_cast<unsigned>(std::max(0, wxDisplay::GetFromWindow(&window))))
                                  .GetClientArea();
    const wxPoint target = centred(window, area);
    window.Move(target);
    // Until the window is first activated, a place other than the target is the window manager's, not the
    // player's: it goes back to the target once.
    auto settled = std::make_shared<bool>(false);
    auto putBack = [&window, target, settled] {
        if (*settled || !window.IsShown())
            return;
        if (window.GetPosition() != target) {
            *settled = true;
            window.CallAfter([&window, target] { window.Move(target); });
        }
    };
    window.Bind(wxEVT_MOVE, [putBack](wxMoveEvent& event) {
        event.Skip();
        putBack();
    });
    window.Bind(wxEVT_ACTIVATE, [putBack, settled](wxActivateEvent& event) {
        event.Skip();
        if (!event.GetActive())
            return;
        putBack();
        *settled = true;
    });
}

} // namespace Dravik::Placement
