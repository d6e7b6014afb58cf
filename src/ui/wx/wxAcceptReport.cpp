/*
 * Builds the question from top to bottom (text, check box, Yes and No), fits the window to it and
 * connects the events.
 */
#include "ui/wx/wxAcceptReport.h"

#include "core/Localise.h"
#include "ui/wx/wxLayout.h"
#include "ui/wx/wxText.h"
#include "ui/wx/wxTexts.h"

#include <wx/sizer.h>

namespace Dravik {

wxAcceptReport::wxAcceptReport(wxWindow* parent, wxWindowID id)
    : wxDialog(parent, id, text(Texts::reportTitle), wxDefaultPosition, wxDefaultSize,
               wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX) {
    auto* sizer = new wxBoxSizer(wxVERTICAL);

    question = new wxStaticText(this, wxID_ANY, text(Texts::reportQuestion));
    question->Wrap(340);
    sizer->Add(question, 0, wxALL, 5);
    rememberBox = new wxCheckBox(this, wxID_ANY, text(Texts::rememberAnswer));
    sizer->Add(rememberBox, 0, wxALL, 5);
    // An empty strip as wide as the wrap limit above: a question shorter than 340 pixels still
    // gets a dialog at least that wide.
    sizer->Add(340, 0, 0);

    auto* buttons = new wxStdDialogButtonSizer();
    yesButton = new wxButton(this, wxID_YES, text(Texts::yes));
    buttons->AddButton(yesButton);
    noButton = new wxButton(this, wxID_NO, text(Texts::no));
    buttons->AddButton(noButton);
    buttons->Realize();
    sizer->Add(buttons, 0, wxEXPAND | wxALL, 5);

    SetSizerAndFit(framed(sizer));

    // These point to virtual methods, so an override in a derived class runs without being bound
    // again there.
    Bind(wxEVT_CLOSE_WINDOW, &wxAcceptReport::OnClose, this);
    noButton->Bind(wxEVT_BUTTON, &wxAcceptReport::OnNo, this);
    yesButton->Bind(wxEVT_BUTTON, &wxAcceptReport::OnYes, this);
}

wxAcceptReport::~wxAcceptReport() = default;

} // namespace Dravik
