#pragma once

#include "ui/wx/wxGetCertificate.h"

#include <string>

namespace Dravik {

class EventHandler;

// The client certificate question with its behaviour. OK stores the certificate and its password in the
// options, saves them and answers Core with EVT_CERTIFICATE_DIALOG_DONE; Cancel and the close box answer
// the same event without storing anything. The fields start empty. Core hears the answer when the dialog is
// destroyed, so that whatever Core does next never finds the dialog still open. GUI thread only.
class wxGUIGetCertificate : public wxGetCertificate {
public:
    // `core` receives the answer; may be null.
    wxGUIGetCertificate(wxWindow* parent, EventHandler* core);
    ~wxGUIGetCertificate() override;

protected:
    void OnClose(wxCloseEvent& event) override;
    void OnOK(wxCommandEvent& event) override;

private:
    void OnCancel(wxCommandEvent& event);
    // Core waits for exactly one answer, whichever way the dialog ends.
    void answer();

    EventHandler* core;
    bool answered = false;
    std::string path;
    std::string password;
};

} // namespace Dravik
