#pragma once

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/dialog.h>
#include <wx/stattext.h>

namespace Dravik {

// The hardware statistics question: builds and lays out its controls. The behaviour lives in
// wxGUIAcceptReport.
class wxAcceptReport : public wxDialog {
public:
    explicit wxAcceptReport(wxWindow* parent, wxWindowID id = wxID_ANY);
    ~wxAcceptReport() override;

    // The controls, for the tests and the screenshots.
    wxCheckBox& getRememberBox() const { return *rememberBox; }
    wxString getQuestion() const { return question->GetLabel(); }

protected:
    virtual void OnClose(wxCloseEvent& event) { event.Skip(); }
    virtual void OnNo(wxCommandEvent& event) { event.Skip(); }
    virtual void OnYes(wxCommandEvent& event) { event.Skip(); }

    wxStaticText* question;
    wxCheckBox* rememberBox;
    wxButton* yesButton;
    wxButton* noButton;
};

} // namespace Dravik
