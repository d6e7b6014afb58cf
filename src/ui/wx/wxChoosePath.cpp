#include "ui/wx/wxChoosePath.h"

#include "core/Localise.h"
#include "ui/wx/wxLayout.h"
#include "ui/wx/wxPictures.h"
#include "ui/wx/wxText.h"
#include "ui/wx/wxTexts.h"

#include <wx/sizer.h>

namespace Dravik {

wxChoosePath::wxChoosePath(wxWindow* parent, wxWindowID id)
    : wxDialog(parent, id, text(Texts::chooseFolderTitle), wxDefaultPosition, wxDefaultSize,
               wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxRESIZE_BORDER) {
    SetIcon(Pictures::icon());
    auto* sizer = new wxBoxSizer(wxVERTICAL);

    explanation = new wxStaticText(this, wxID_ANY, text(Texts::chooseFolderText));
    explanation->Wrap(340);
    sizer->Add(explanation, 0, wxALL, 5);
    installNote = new wxStaticText(this, wxID_ANY, text(Texts::chooseFolderInstall));
    installNote->Wrap(340);
    sizer->Add(installNote, 0, wxLEFT | wxRIGHT | wxBOTTOM, 5);

    folderPicker =
        new wxDirPickerCtrl(this, wxID_ANY, wxEmptyString, text(Texts::chooseFolderTitle), wxDefaultPosition,
                            wxDefaultSize, wxDIRP_USE_TEXTCTRL | wxDIRP_DIR_MUST_EXIST);
    folderPicker->GetPickerCtrl()->SetLabel(text(Texts::browse));
    sizer->Add(folderPicker, 0, wxEXPAND | wxALL, 5);

    auto* buttons = new wxStdDialogButtonSizer();
    okButton = new wxButton(this, wxID_OK);
    buttons->AddButton(okButton);
    cancelButton = new wxButton(this, wxID_CANCEL, text(Texts::cancel));
    buttons->AddButton(cancelButton);
    buttons->Realize();
    sizer->Add(buttons, 0, wxEXPAND | wxALL, 5);

    // As large as its content in the desktop's font and the player's language, never smaller: a dialog
    // fixed at one size cuts its buttons off when the texts or the font are larger.
    SetSizerAndFit(framed(sizer));
    // Wider for a long path, never smaller than its content.
    SetMinSize(GetSize());
    SetMaxSize(wxSize(-1, GetSize().GetHeight()));
    okButton->SetDefault();

    cancelButton->Bind(wxEVT_BUTTON, &wxChoosePath::OnCancel, this);
    okButton->Bind(wxEVT_BUTTON, &wxChoosePath::OnOK, this);
}

wxChoosePath::~wxChoosePath() = default;

} // namespace Dravik
