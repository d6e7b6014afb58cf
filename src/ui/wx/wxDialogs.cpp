#include "ui/wx/wxDialogs.h"

#include "ui/wx/wxGUIAcceptReport.h"
#include "ui/wx/wxGUIGetCertificate.h"
#include "ui/wx/wxGUIOptions.h"
#include "ui/wx/wxGUIPath.h"
#include "ui/wx/wxPrompter.h"

namespace Dravik::Dialogs {

bool editOptions(wxWindow* parent) {
    wxGUIOptions dialog(parent);
    return Prompter::showModal(dialog) == wxID_OK;
}

void askGameFolder(wxWindow* parent, EventHandler* core) {
    wxGUIPath dialog(parent, core);
    dialog.setPath(defaultGameFolder);
    Prompter::showModal(dialog);
}

void askCertificate(wxWindow* parent, EventHandler* core) {
    wxGUIGetCertificate dialog(parent, core);
    Prompter::showModal(dialog);
}

void askReportConsent(wxWindow* parent, EventHandler* core) {
    wxGUIAcceptReport dialog(parent, core);
    Prompter::showModal(dialog);
}

} // namespace Dravik::Dialogs
