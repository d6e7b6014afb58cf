#include "ui/wx/wxModalDialogs.h"

#include "core/Log.h"

#include <wx/dialog.h>

#include <algorithm>

namespace Dravik {

void wxModalDialogs::closeAll(std::function<void()> afterLast) {
    closing = true;
    whenNoneOpen = std::move(afterLast);
    if (open.empty()) {
        auto action = std::move(whenNoneOpen);
        whenNoneOpen = nullptr;
        if (action)
            action();
        return;
    }
    LOG(DEBUG, "Fermeture de %i fenetre(s) modale(s) avant celle de l'UI", static_cast<int>(open.size()));
    endInnermost();
}

// Only the innermost run can be ended: the toolkit ends a run from its own loop. The next one is ended
// when this one has returned (see Exit).
void wxModalDialogs::endInnermost() {
    wxDialog* innermost = open.back();
    if (innermost->IsModal())
        innermost->EndModal(wxID_CANCEL);
}

int wxModalDialogs::Enter(wxDialog* dialog) {
    // Nothing new once closing has begun: the question would outlive its window.
    if (closing)
        return wxID_CANCEL;
    open.push_back(dialog);
    return wxID_NONE;
}

void wxModalDialogs::Exit(wxDialog* dialog) {
    auto found = std::find(open.begin(), open.end(), dialog);
    if (found != open.end())
        open.erase(found);
    if (closing && !open.empty()) {
        endInnermost();
        return;
    }
    if (open.empty() && whenNoneOpen) {
        auto action = std::move(whenNoneOpen);
        whenNoneOpen = nullptr;
        action();
    }
}

} // namespace Dravik
