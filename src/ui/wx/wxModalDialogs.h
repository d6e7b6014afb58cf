#pragma once

#include <wx/modalhook.h>

#include <cstddef>
#include <functional>
#include <vector>

class wxDialog;

namespace Dravik {

// Every modal dialog and message box on screen, as the toolkit runs them (the player's own as well as the
// questions Core asks), so that nothing is torn down under an open one. GUI thread only.
class wxModalDialogs : public wxModalDialogHook {
public:
    std::size_t count() const { return open.size(); }
    // The dialog the player must answer first, or null.
    wxDialog* innermost() const { return open.empty() ? nullptr : open.back(); }
    bool isClosing() const { return closing; }

    // The window is going away: no dialog may open from now on (each returns wxID_CANCEL at once) and the
    // open ones end as if cancelled, innermost first. `afterLast` runs once the last of them has returned
    // from its modal run (at once when none is open).
    void closeAll(std::function<void()> afterLast);

protected:
    int Enter(wxDialog* dialog) override;
    void Exit(wxDialog* dialog) override;

private:
    void endInnermost();

    std::vector<wxDialog*> open;
    bool closing = false;
    std::function<void()> whenNoneOpen;
};

} // namespace Dravik
