/*
 * A base class for an options window whose five handlers are virtual and do no more than skip
 * their event, so a derived class gives the window its behaviour by overriding them. The control
 * pointers are protected so that such a class can read and fill the controls directly. They have
 * no initial value here, so the constructor must set each one before a handler uses it.
 */
#pragma once

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/dialog.h>
#include <wx/filepicker.h>
#include <wx/hyperlink.h>
#include <wx/notebook.h>
#include <wx/panel.h>
#include <wx/radiobut.h>
#include <wx/spinctrl.h>
#include <wx/textctrl.h>

namespace Dravik {

// The options dialog's controls and layout: proxy, bitrates, certificates, statistics. Behaviour in
// wxGUIOptions.
class wxOptionsDialog : public wxDialog {
public:
    explicit wxOptionsDialog(wxWindow* parent);
    ~wxOptionsDialog() override;

protected:
    // Skip() lets the event travel on to further handlers; an override that leaves it out ends the
    // handling there.
    virtual void OnProxyToggle(wxCommandEvent& event) { event.Skip(); }
    virtual void OnPortText(wxCommandEvent& event) { event.Skip(); }
    virtual void OnApply(wxCommandEvent& event) { event.Skip(); }
    virtual void OnCancel(wxCommandEvent& event) { event.Skip(); }
    virtual void OnOK(wxCommandEvent& event) { event.Skip(); }

    // A wxWidgets parent deletes its child windows, so these pointers do not own the controls.
    wxNotebook* notebook;
    wxPanel* proxyPage;
    wxCheckBox* proxyCheck;
    wxPanel* proxyPanel;
    wxRadioButton* httpRadio;
    wxRadioButton* socks4Radio;
    wxRadioButton* socks5Radio;
    wxTextCtrl* hostField;
    wxTextCtrl* portField;
    wxTextCtrl* loginField;
    wxTextCtrl* passwordField;
    wxPanel* bitratesPage;
    wxPanel* bitratesContent;
    wxSpinCtrl* downloadSpin;
    wxSpinCtrl* uploadSpin;
    wxSpinCtrl* p2pDownloadSpin;
    wxSpinCtrl* p2pUploadSpin;
    wxPanel* certificatesPage;
    wxPanel* certificatesContent;
    wxFilePickerCtrl* certificatePicker;
    wxTextCtrl* certificatePasswordField;
    wxPanel* reportPage;
    wxRadioButton* reportYes;
    wxRadioButton* reportNo;
    // Never shown: selected while the player has not answered, so that neither Yes nor No shows chosen.
    wxRadioButton* reportUnanswered;
    wxCheckBox* rememberCheck;
    wxHyperlinkCtrl* websiteLink;
    wxButton* okButton;
    wxButton* applyButton;
    wxButton* cancelButton;
};

} // namespace Dravik
