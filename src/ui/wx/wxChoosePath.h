#pragma once

#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/filepicker.h>
#include <wx/stattext.h>

namespace Dravik {

// The game folder question: builds and lays out its controls. The behaviour lives in wxGUIPath.
class wxChoosePath : public wxDialog {
public:
    explicit wxChoosePath(wxWindow* parent, wxWindowID id = wxID_ANY);
    ~wxChoosePath() override;

    // What the controls show, for the tests and the screenshots.
    wxDirPickerCtrl& getFolderPicker() const { return *folderPicker; }
    wxString getExplanation() const { return explanation->GetLabel(); }
    wxString getInstallNote() const { return installNote->GetLabel(); }

protected:
    virtual void OnCancel(wxCommandEvent& event) { event.Skip(); }
    virtual void OnOK(wxCommandEvent& event) { event.Skip(); }

    wxStaticText* explanation;
    wxStaticText* installNote;
    wxDirPickerCtrl* folderPicker;
    wxButton* okButton;
    wxButton* cancelButton;
};

} // namespace Dravik
