#include "ui/wx/wxPlacement.h"

#include <wx/display.h>
#include <wx/toplevel.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>

namespace Dravik::Placement {

namespace {

using Clock = std::chrono::steady_clock;

// How long after a window shows a move is the window manager's placement rather than the player's drag.
constexpr auto placingTime = std::chrono::milliseconds(1500);

struct Placed {
    wxTopLevelWindow* window = nullptr;
    wxTopLevelWindow* reference = nullptr;
    wxPoint target;
    std::optional<Clock::time_point> shownAt;
};

// The windows being placed, GUI thread only; each leaves when it is destroyed.
std::map<const wxWindow*, std::shared_ptr<Placed>>& placedWindows() {
    static std::map<const wxWindow*, std::shared_ptr<Placed>> windows;
    return windows;
}

bool placing(const Placed& placed) {
    return !placed.shownAt || Clock::now() - *placed.shownAt < placingTime;
}

// Where the reference is, or is about to be once its own placement is done.
wxRect referenceArea(const Placed& placed) {
    if (placed.reference == nullptr) {
        const int display = wxDisplay::GetFromWindow(placed.window);
        return wxDisplay(static_cast<unsigned>(std::max(0, display))).GetClientArea();
    }
    auto found = placedWindows().find(placed.reference);
    if (found != placedWindows().end() && placing(*found->second))
        return wxRect(found->second->target, placed.reference->GetSize());
    return placed.reference->GetRect();
}

// The centred position with the window's size as it is now (once shown, with the window manager's frame),
// kept on the screen that shows the reference.
wxPoint centred(const Placed& placed) {
    const wxRect reference = referenceArea(placed);
    const wxSize size = placed.window->GetSize();
    const int display = wxDisplay::GetFromPoint(reference.GetPosition() + reference.GetSize() / 2);
    const wxRect screen = wxDisplay(static_cast<unsigned>(std::max(0, display))).GetClientArea();
    wxPoint position(reference.x + (reference.width - size.x) / 2,
                     reference.y + (reference.height - size.y) / 2);
    position.x = std::clamp(position.x, screen.x, std::max(screen.x, screen.GetRight() + 1 - size.x));
    position.y = std::clamp(position.y, screen.y, std::max(screen.y, screen.GetBottom() + 1 - size.y));
    return position;
}

} // namespace

void centre(wxTopLevelWindow& window, wxWindow* over) {
    auto placed = std::make_shared<Placed>();
    placed->window = &window;
    if (over != nullptr)
        placed->reference = dynamic_cast<wxTopLevelWindow*>(wxGetTopLevelParent(over));
    placed->target = centred(*placed);
    window.Move(placed->target);
    placedWindows()[&window] = placed;

    window.Bind(wxEVT_SHOW, [placed](wxShowEvent& event) {
        event.Skip();
        if (event.IsShown() && !placed->shownAt)
            placed->shownAt = Clock::now();
    });
    // While it is being placed, a place other than the centre is the window manager's (it puts new windows
    // where it likes) or comes from a size not known before (the window manager's frame is learnt once the
    // window shows): the window goes to the centre again.
    auto recentre = [placed] {
        if (!placed->shownAt || !placing(*placed))
            return;
        placed->target = centred(*placed);
        const wxPoint now = placed->window->GetPosition();
        if (std::abs(now.x - placed->target.x) <= 1 && std::abs(now.y - placed->target.y) <= 1)
            return;
        placed->window->CallAfter([placed] {
            if (placing(*placed))
                placed->window->Move(placed->target);
        });
    };
    window.Bind(wxEVT_MOVE, [recentre](wxMoveEvent& event) {
        event.Skip();
        recentre();
    });
    window.Bind(wxEVT_SIZE, [recentre](wxSizeEvent& event) {
        event.Skip();
        recentre();
    });
    window.Bind(wxEVT_ACTIVATE, [recentre](wxActivateEvent& event) {
        event.Skip();
        recentre();
    });
    window.Bind(wxEVT_DESTROY, [&window](wxWindowDestroyEvent& event) {
        event.Skip();
        if (event.GetEventObject() == &window)
            placedWindows().erase(&window);
    });
}

} // namespace Dravik::Placement
