#pragma once

#include "events/Event.h"
#include "ui/wx/wxChoosePath.h"

#include <string>

namespace Dravik {

class EventHandler;

// The game folder question with its behaviour: OK hands the chosen folder to Core in
// EVT_GAME_FOLDER_CHOSEN; Cancel and the close box answer EVT_DIALOG_DISMISSED. Core hears the answer when
// the dialog is destroyed, so that whatever Core does next never finds the dialog still open. GUI thread
// only.
class wxGUIPath : public wxChoosePath {
public:
    // `core` receives the answer; may be null.
    wxGUIPath(wxWindow* parent, EventHandler* core);
    ~wxGUIPath() override;

    // Shows the folder in the picker when it exists; otherwise the picker keeps what it shows.
    void setPath(const std::string& folder);

protected:
    void OnCancel(wxCommandEvent& event) override;
    void OnOK(wxCommandEvent& event) override;

private:
    EventHandler* core;
    EventPtr answer;
};

} // namespace Dravik
