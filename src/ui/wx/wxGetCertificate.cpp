/*
 * Builds the dialog that asks for a client certificate file and its password, stacked in one
 * column above OK and Cancel. The sizers settle the size once the controls are in place. Closing
 * and OK are then tied to virtual methods that pass the event on, so that a derived class can act
 * on it first.
 */
#include "ui/wx/wxGetCertificate.h"

#include "core/Localise.h"
#include "ui/wx/wxLayout.h"
#include "ui/wx/wxText.h"
#include "ui/wx/wxTexts.h"

#include <wx/sizer.h>

namespace Dravik {

wxGetCertificate::wxGetCertificate(wxWindow* parent, wxWindowID id)
    : wxDialog(parent, id, text(Texts::certificateTitle), wxDefaultPosition, wxDefaultSize,
               wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX) {
    auto* sizer = new wxBoxSizer(wxVERTICAL);

    explanation = new wxStaticText(this, wxID_ANY, text(Texts::selectCertificateFile));
    explanation->Wrap(340);
    sizer->Add(explanation, 0, wxALL, 5);

    certificatePicker = new wxFilePickerCtrl(this, wxID_ANY, wxEmptyString, text(Texts::selectCertificate),
                                             "*.p12", wxDefaultPosition, wxDefaultSize,
                                             wxFLP_OPEN | wxFLP_FILE_MUST_EXIST | wxFLP_USE_TEXTCTRL);
    certificatePicker->GetPickerCtrl()->SetLabel(text(Texts::browse));
    sizer->Add(certificatePicker, 0, wxEXPAND | wxALL, 5);

    passwordLabel = new wxStaticText(this, wxID_ANY, text(Texts::certificatePassword));
    sizer->Add(passwordLabel, 0, wxLEFT | wxRIGHT | wxTOP, 5);
    passwordField =
        new wxTextCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, wxTE_PASSWORD);
    sizer->Add(passwordField, 0, wxEXPAND | wxALL, 5);
    // An empty strip as wide as the wrapped text: the dialog stays at least this wide when the
    // explanation is shorter.
    sizer->Add(340, 0, 0);

    auto* buttons = new wxStdDialogButtonSizer();
    okButton = new wxButton(this, wxID_OK);
    buttons->AddButton(okButton);
    cancelButton = new wxButton(this, wxID_CANCEL, text(Texts::cancel));
    buttons->AddButton(cancelButton);
    buttons->Realize();
    sizer->Add(buttons, 0, wxEXPAND | wxALL, 5);

    SetSizerAndFit(framed(sizer));
    okButton->SetDefault();

    // The methods are virtual, so these bindings reach an override. Cancel is not bound and keeps
    // the toolkit's own handling.
    Bind(wxEVT_CLOSE_WINDOW, &wxGetCertificate::OnClose, this);
    okButton->Bind(wxEVT_BUTTON, &wxGetCertificate::OnOK, this);
}

wxGetCertificate::~wxGetCertificate() = default;

} // namespace Dravik
