#include "ui/wx/wxDialogs.h"

#include "ui/wx/wxGUIAcceptReport.h"
#include "ui/wx/wxGUIGetCertificate.h"
#include "ui/wx/wxGUIOptions.h"
#include "ui/wx/wxGUIPath.h"
#include "ui/wx/wxPlacement.h"
#include "ui/wx/wxPrompter.h"

namespace Dravik::Dialogs {

namespace {

// Over the window, also before it shows (the game folder question comes first, the window opens centred
// where the question is).
void place(wxDialog& dialog, wxWindow* parent) {
    Placement::centre(dialog, parent);
}

} // namespace

bool editOptions(wxWindow* parent) {
    wxGUIOptions dialog(parent);
    place(dialog, parent);
    return Prompter::showModal(dialog) == wxID_OK;
}

void askGameFolder(wxWindow* parent, EventHandler* core, const std::string& folder) {
    wxGUIPath dialog(parent, core);
    dialog.setPath(folder.empty() ? std::string(defaultGameFolder) : folder);
    place(dialog, parent);
    Prompter::showModal(dialog);
}

void askCertificate(wxWindow* parent, EventHandler* core) {
    wxGUIGetCertificate dialog(parent, core);
    place(dialog, parent);
    Prompter::showModal(dialog);
}

void askReportConsent(wxWindow* parent, EventHandler* core) {
    wxGUIAcceptReport dialog(parent, core);
    place(dialog, parent);
    Prompter::showModal(dialog);
}

} // namespace Dravik::Dialogs
