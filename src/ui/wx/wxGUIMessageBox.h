#pragma once

#include <wx/dialog.h>

class wxButton;
class wxStaticBitmap;
class wxStaticText;

namespace Dravik {

// The launcher's message box: the picture of its kind (error, warning, information, question) beside the
// text, and OK, or Yes and No in the player's language. A dialog like the others, so that the launcher can
// end it when it closes. GUI thread only.
class wxGUIMessageBox : public wxDialog {
public:
    // `style` as for the toolkit's message box: wxOK or wxYES_NO, and one of wxICON_ERROR,
    // wxICON_EXCLAMATION, wxICON_INFORMATION, wxICON_QUESTION.
    wxGUIMessageBox(wxWindow* parent, const wxString& text, const wxString& caption, long style);

    // Shows the box until it is answered: wxYES, wxNO or wxOK, or wxCANCEL when it was closed otherwise.
    int ask();

    // What the tests and the screenshots read.
    const wxString& getText() const { return shownText; }
    // The picture shown: wxICON_ERROR, wxICON_EXCLAMATION, wxICON_INFORMATION or wxICON_QUESTION.
    long getKind() const { return kind; }

private:
    wxString shownText;
    long kind;
};

} // namespace Dravik
