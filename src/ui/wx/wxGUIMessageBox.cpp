#include "ui/wx/wxGUIMessageBox.h"

#include "core/Localise.h"
#include "ui/wx/wxPictures.h"
#include "ui/wx/wxPlacement.h"
#include "ui/wx/wxText.h"
#include "ui/wx/wxTexts.h"

#include <wx/app.h>
#include <wx/button.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>

namespace Dravik {

namespace {

long kindOf(long style) {
    for (long kind : {wxICON_ERROR, wxICON_EXCLAMATION, wxICON_QUESTION, wxICON_INFORMATION}) {
        if ((style & kind) != 0)
            return kind;
    }
    return (style & wxYES_NO) != 0 ? wxICON_QUESTION : wxICON_INFORMATION;
}

constexpr int textWidth = 480;

// A box asked without parent still belongs over the launcher's window when it is on screen: otherwise the
// window manager may keep it behind the window it blocks.
wxWindow* ownerOf(wxWindow* parent) {
    if (parent != nullptr)
        return parent;
    wxWindow* top = wxTheApp != nullptr ? wxTheApp->GetTopWindow() : nullptr;
    return top != nullptr && top->IsShown() ? top : nullptr;
}

} // namespace

wxGUIMessageBox::wxGUIMessageBox(wxWindow* parent, const wxString& text, const wxString& caption, long style)
    : wxDialog(ownerOf(parent), wxID_ANY, caption, wxDefaultPosition, wxDefaultSize,
               wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX),
      shownText(text), kind(kindOf(style)) {
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(new wxStaticBitmap(this, wxID_ANY, Pictures::messageKind(kind)), 0, wxALL, 12);
    auto* message = new wxStaticText(this, wxID_ANY, text);
    message->Wrap(textWidth);
    row->Add(message, 1, wxALIGN_CENTER_VERTICAL | wxTOP | wxBOTTOM | wxRIGHT, 12);
    sizer->Add(row, 1, wxEXPAND);

    auto* buttons = new wxStdDialogButtonSizer();
    wxButton* first = nullptr;
    if ((style & wxYES_NO) != 0) {
        first = new wxButton(this, wxID_YES, Dravik::text(Texts::yes));
        buttons->AddButton(first);
        buttons->AddButton(new wxButton(this, wxID_NO, Dravik::text(Texts::no)));
        // Escape says No; the close box leaves the question unanswered (wxCANCEL).
        SetEscapeId(wxID_NO);
    } else {
        first = new wxButton(this, wxID_OK);
        buttons->AddButton(first);
        SetEscapeId(wxID_OK);
    }
    buttons->Realize();
    sizer->Add(buttons, 0, wxALIGN_RIGHT | wxLEFT | wxRIGHT | wxBOTTOM, 10);
    SetSizerAndFit(sizer);
    first->SetDefault();
    first->SetFocus();
    Bind(wxEVT_BUTTON, [this](wxCommandEvent& event) { EndModal(event.GetId()); });
    Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) {
        if (IsModal())
            EndModal(wxID_CANCEL);
    });
    Placement::centre(*this, GetParent());
}

int wxGUIMessageBox::ask() {
    // Over its window even when that window came on screen at the same moment (the window manager would
    // put the one it saw last on top).
    Bind(wxEVT_SHOW, [this](wxShowEvent& event) {
        event.Skip();
        if (event.IsShown())
            CallAfter([this] { Raise(); });
    });
    switch (ShowModal()) {
    case wxID_YES:
        return wxYES;
    case wxID_NO:
        return wxNO;
    case wxID_OK:
        return wxOK;
    default:
        return wxCANCEL;
    }
}

} // namespace Dravik
