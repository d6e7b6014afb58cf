/*
 * OK, Cancel and the close box all end in `answered`, which the destructor turns into a single
 * event for Core. That event is the same for each of them, so it does not tell whether a
 * certificate was stored.
 */
#include "ui/wx/wxGUIGetCertificate.h"

#include "core/Log.h"
#include "core/Options.h"
#include "events/EventHandler.h"

namespace Dravik {

wxGUIGetCertificate::wxGUIGetCertificate(wxWindow* parent, EventHandler* core)
    : wxGetCertificate(parent), core(core) {
    cancelButton->Bind(wxEVT_BUTTON, &wxGUIGetCertificate::OnCancel, this);
}

wxGUIGetCertificate::~wxGUIGetCertificate() {
    if (core != nullptr && answered)
        EventHandler::post(core, makeEvent(EVT_CERTIFICATE_DIALOG_DONE));
}

void wxGUIGetCertificate::answer() {
    answered = true;
}

void wxGUIGetCertificate::OnOK(wxCommandEvent&) {
    if (answered)
        return;
    path = std::string(certificatePicker->GetPath().utf8_str());
    password = std::string(passwordField->GetValue().utf8_str());
    Options& options = Options::instance();
    options.setCertifLocation(path);
    options.setCertifPassword(password);
    // When saving fails, the question still counts as answered and the dialog closes.
    if (!options.save())
        LOG(ERROR, "Impossible de sauvegarder les options");
    answer();
    // Close() leads to OnClose, so answer() has to come first.
    Close();
}

void wxGUIGetCertificate::OnCancel(wxCommandEvent& event) {
    if (!answered)
        answer();
    // Skipped so that the toolkit's own Cancel handling still runs and ends the dialog.
    event.Skip();
}

// The toolkit turns the close box into a click on Cancel; the answer is given here in case it does not.
void wxGUIGetCertificate::OnClose(wxCloseEvent& event) {
    if (!answered)
        answer();
    event.Skip();
}

} // namespace Dravik
