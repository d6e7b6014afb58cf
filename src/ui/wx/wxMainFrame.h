#pragma once

#include <wx/button.h>
#include <wx/frame.h>
#include <wx/gauge.h>
#include <wx/hyperlink.h>
#include <wx/notebook.h>
#include <wx/panel.h>
#include <wx/richtext/richtextctrl.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

namespace Dravik {

// The launcher's window: builds and lays out its controls. The behaviour lives in wxGUIMain.
class wxMainFrame : public wxFrame {
public:
    explicit wxMainFrame(wxWindow* parent, wxWindowID id = wxID_ANY, const wxString& title = "Kelto");
    ~wxMainFrame() override;

protected:
    virtual void OnClose(wxCloseEvent& event) { event.Skip(); }
    virtual void OnNewsUrl(wxTextUrlEvent& event) { event.Skip(); }
    virtual void OnPlay(wxCommandEvent& event) { event.Skip(); }
    virtual void OnOptions(wxCommandEvent& event) { event.Skip(); }
    virtual void OnRetry(wxCommandEvent& event) { event.Skip(); }
    virtual void OnCancelCountdown(wxCommandEvent& event) { event.Skip(); }

    wxPanel* mainPanel;
    wxPanel* headerPanel;
    wxStaticBitmap* headerPicture;
    wxStaticText* statusLine;
    wxGauge* gauge;
    wxStaticText* percentLabel;
    wxStaticText* overallLine;
    wxNotebook* notebook;
    wxTextCtrl* logView;
    wxRichTextCtrl* newsView;
    wxButton* playButton;
    // Beside Play while the game is about to start on its own (the status line says when): the way to stop
    // it.
    wxButton* cancelCountdownButton;
    wxHyperlinkCtrl* patchNoteLink;
    wxButton* optionsButton;
    // Shown only once an update has stopped.
    wxButton* retryButton;
};

} // namespace Dravik
