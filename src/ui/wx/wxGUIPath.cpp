/*
 * Keeps the player's answer to the folder question as one event, made by OnOK or OnCancel and
 * posted by the destructor to the handler given at construction.
 */
#include "ui/wx/wxGUIPath.h"

#include "events/EventHandler.h"
#include "ui/wx/wxDialogs.h"

#include <filesystem>
#include <system_error>

namespace Dravik {

wxGUIPath::wxGUIPath(wxWindow* parent, EventHandler* core) : wxChoosePath(parent), core(core) {
    folderPicker->SetPath(wxString::FromUTF8(Dialogs::defaultGameFolder));
}

wxGUIPath::~wxGUIPath() {
    // Destroyed unanswered, the dialog posts nothing.
    if (core != nullptr && answer)
        EventHandler::post(core, answer);
}

void wxGUIPath::setPath(const std::string& folder) {
    // With an error code, a folder that can't be examined counts as missing instead of throwing.
    std::error_code error;
    if (std::filesystem::is_directory(folder, error))
        folderPicker->SetPath(wxString::FromUTF8(folder));
}

void wxGUIPath::OnOK(wxCommandEvent& event) {
    // The first answer stands.
    if (!answer)
        answer =
            makeEvent<EventText>(EVT_GAME_FOLDER_CHOSEN, std::string(folderPicker->GetPath().utf8_str()));
    event.Skip();
}

// The close box ends up here too: the toolkit turns it into a click on Cancel.
void wxGUIPath::OnCancel(wxCommandEvent& event) {
    if (!answer)
        answer = makeEvent(EVT_DIALOG_DISMISSED);
    event.Skip();
}

} // namespace Dravik
