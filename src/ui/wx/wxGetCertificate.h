#pragma once

#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/filepicker.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

namespace Dravik {

// The client certificate question: builds and lays out its controls. The behaviour lives in
// wxGUIGetCertificate.
class wxGetCertificate : public wxDialog {
public:
    explicit wxGetCertificate(wxWindow* parent, wxWindowID id = wxID_ANY);
    ~wxGetCertificate() override;

    // The controls, for the tests and the screenshots.
    wxFilePickerCtrl& getCertificatePicker() const { return *certificatePicker; }
    wxTextCtrl& getPasswordField() const { return *passwordField; }

protected:
    virtual void OnClose(wxCloseEvent& event) { event.Skip(); }
    virtual void OnOK(wxCommandEvent& event) { event.Skip(); }

    wxStaticText* explanation;
    wxFilePickerCtrl* certificatePicker;
    wxStaticText* passwordLabel;
    wxTextCtrl* passwordField;
    wxButton* okButton;
    wxButton* cancelButton;
};

} // namespace Dravik
