#include "ui/wx/wxMainFrame.h"

#include "BuildSettings.h"
#include "core/Localise.h"
#include "ui/wx/wxPictures.h"
#include "ui/wx/wxPlatformLook.h"
#include "ui/wx/wxText.h"
#include "ui/wx/wxTexts.h"

#include <wx/arrstr.h>
#include <wx/sizer.h>

#include <algorithm>

namespace Dravik {

namespace {

// A picture and a line of text: nothing there takes a key, so the keyboard's focus passes it by (a panel
// with nothing focusable inside would take the focus itself, and show none).
class HeaderPanel : public wxPanel {
public:
    explicit HeaderPanel(wxWindow* parent) : wxPanel(parent, wxID_ANY) {}
    bool AcceptsFocus() const override { return false; }
    bool AcceptsFocusFromKeyboard() const override { return false; }
};

} // namespace

wxMainFrame::wxMainFrame(wxWindow* parent, wxWindowID id, const wxString& title)
    : wxFrame(parent, id, title, wxDefaultPosition, wxDefaultSize,
              wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxCLIP_CHILDREN | wxTAB_TRAVERSAL | wxSTATIC_BORDER) {
    auto* frameSizer = new wxBoxSizer(wxHORIZONTAL);

    mainPanel = new wxPanel(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL);
    auto* mainSizer = new wxBoxSizer(wxVERTICAL);

    headerPanel = new HeaderPanel(mainPanel);
    auto* headerSizer = new wxBoxSizer(wxVERTICAL);
    headerPicture = new wxStaticBitmap(headerPanel, wxID_ANY, Pictures::header());
    headerSizer->Add(headerPicture, 0, wxALIGN_CENTER_HORIZONTAL);
    // Tall enough for the font of the desktop; the bar itself is a thin black band under the picture.
    statusLine = new wxStaticText(headerPanel, wxID_ANY, wxEmptyString, wxDefaultPosition, wxSize(-1, 14),
                                  wxALIGN_CENTER_HORIZONTAL | wxST_NO_AUTORESIZE);
    statusLine->SetMinSize(wxSize(-1, std::max(14, statusLine->GetCharHeight() + 4)));
    statusLine->SetForegroundColour(*wxWHITE);
    statusLine->SetBackgroundColour(*wxBLACK);
    headerSizer->Add(statusLine, 0, wxEXPAND);
    headerPanel->SetSizer(headerSizer);
    mainSizer->Add(headerPanel, 0, wxEXPAND);

    auto* progressSizer = new wxBoxSizer(wxHORIZONTAL);
    gauge = PlatformLook::createGauge(mainPanel, 100);
    progressSizer->Add(gauge, 1, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    percentLabel = new wxStaticText(mainPanel, wxID_ANY, "0%", wxDefaultPosition, wxDefaultSize,
                                    wxALIGN_LEFT | wxST_NO_AUTORESIZE);
    // Beside the gauge, with room for the longest text it shows in any language.
    int widest = percentLabel->GetTextExtent("100%").GetWidth();
    for (const char* shown : {Texts::pleaseWait, Texts::upToDate})
        for (const wxString& part : wxSplit(wxString::FromUTF8(shown), '|', '\0'))
            widest = std::max(widest, percentLabel->GetTextExtent(part).GetWidth());
    percentLabel->SetMinSize(wxSize(widest + 4, -1));
    progressSizer->Add(percentLabel, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 10);
    mainSizer->Add(progressSizer, 0, wxEXPAND);
    // The whole update under the current file's gauge; its line is kept (empty) so the window keeps its size.
    overallLine = new wxStaticText(mainPanel, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                                   wxST_NO_AUTORESIZE | wxST_ELLIPSIZE_END);
    overallLine->SetMinSize(wxSize(-1, overallLine->GetCharHeight()));
    mainSizer->Add(overallLine, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 5);

    notebook =
        new wxNotebook(mainPanel, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxNB_LEFT | wxNB_FIXEDWIDTH);
    logView = new wxTextCtrl(notebook, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                             wxTE_MULTILINE | wxTE_READONLY);
    notebook->AddPage(logView, text(Texts::logTab), true);
    newsView = new wxRichTextCtrl(notebook, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                                  wxRE_READONLY | wxRE_MULTILINE | wxVSCROLL | wxHSCROLL);
    // Five news entries of two lines each fit without scrolling.
    newsView->SetMinSize(wxSize(-1, std::max(105, 11 * newsView->GetCharHeight() + 60)));
    notebook->AddPage(newsView, text(Texts::newsTab), false);
    mainSizer->Add(notebook, 1, wxEXPAND | wxLEFT | wxRIGHT, 5);

    auto* bottomSizer = new wxBoxSizer(wxHORIZONTAL);
    playButton = PlatformLook::createButton(mainPanel, text(Texts::play), true, wxSize(-1, 45));
    // Room for the countdown label ("Spielen (5)").
    playButton->SetMinSize(
        wxSize(std::max(140, playButton->GetTextExtent("Spielen (5)").GetWidth() + 40), 45));
    bottomSizer->Add(playButton, 0, wxALL, 5);
    retryButton = new wxButton(mainPanel, wxID_ANY, text(Texts::retry));
    bottomSizer->Add(retryButton, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    cancelCountdownButton = PlatformLook::createButton(mainPanel, text(Texts::cancel), false);
    cancelCountdownButton->Hide();
    bottomSizer->Add(cancelCountdownButton, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    patchNoteLink = new wxHyperlinkCtrl(mainPanel, wxID_ANY, text(Texts::patchNote),
                                        wxString::FromUTF8(BuildSettings::webServer), wxDefaultPosition,
                                        wxDefaultSize, wxHL_ALIGN_LEFT | wxHL_CONTEXTMENU | wxNO_BORDER);
    bottomSizer->Add(patchNoteLink, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    bottomSizer->AddStretchSpacer(1);
    optionsButton = PlatformLook::createButton(mainPanel, text(Texts::options), false);
    bottomSizer->Add(optionsButton, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    mainSizer->Add(bottomSizer, 0, wxEXPAND);

    mainPanel->SetSizer(mainSizer);
    frameSizer->Add(mainPanel, 1, wxEXPAND);
    frameSizer->Add(0, 300, 0);
    SetSizer(frameSizer);
    Fit();
    // A fixed size: the layout is drawn around the header picture.
    SetMinSize(GetSize());
    SetMaxSize(GetSize());

    Bind(wxEVT_CLOSE_WINDOW, &wxMainFrame::OnClose, this);
    newsView->Bind(wxEVT_TEXT_URL, &wxMainFrame::OnNewsUrl, this);
    playButton->Bind(wxEVT_BUTTON, &wxMainFrame::OnPlay, this);
    optionsButton->Bind(wxEVT_BUTTON, &wxMainFrame::OnOptions, this);
    retryButton->Bind(wxEVT_BUTTON, &wxMainFrame::OnRetry, this);
    cancelCountdownButton->Bind(wxEVT_BUTTON, &wxMainFrame::OnCancelCountdown, this);
}

wxMainFrame::~wxMainFrame() = default;

} // namespace Dravik
