#pragma once

#include "core/OrvaneRssItem.h"
#include "ui/wx/wxMainFrame.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace Dravik {

class EventHandler;

// The launcher's window with its behaviour: what the event bridge shows and what the player clicks.
// GUI thread only.
class wxGUIMain : public wxMainFrame {
public:
    // `core` receives the play and options events; may be null.
    explicit wxGUIMain(EventHandler* core);

    void setStatusText(const wxString& text);
    void setProgress(int percent);
    void showPleaseWait(const wxString& text);
    void setUpToDate();
    void setPlayLabel(const wxString& text);
    // A new line becomes the current one, which a replacing call overwrites; neither inserts at its start.
    void addLogLine(const wxString& text, bool replaceLast, bool newLine);
    void setPatchNoteUrl(const std::string& address);
    // The whole update's line under the gauge ("2 of 3 · 120 MB of 300 MB · about 1 min left"); empty hides
    // it.
    void setOverallText(const wxString& text);
    // At most the first five items, each with its picture, linked title, date and summary.
    void showNews(const std::vector<OrvaneRssItem>& items);

    void enablePlay(bool enabled);
    // Something runs (an update, a download, an installation): closing the window asks first.
    void setBusy(bool running);
    bool isBusy() const { return busy; }
    // "Kelto starts in 5 s" after the status, with its Cancel beside Play; `cancel` runs when the player
    // presses Cancel.
    void showCountdown(int seconds);
    void hideCountdown();
    void setCountdownCancel(std::function<void()> cancel) { cancelCountdown = std::move(cancel); }

    // While the update check runs, Play says it waits for it; a press then starts the game once the check
    // has answered.
    void setChecking(bool checking);
    bool isChecking() const { return checking; }
    // The update stopped: the sentence (with its code) in the status line and the log, the detail in the
    // log, Play usable when the installed game can be played, and Retry.
    void showStopped(const wxString& sentence, const wxString& hint, const wxString& detail, bool playable);
    bool isRetryShown() const { return retryButton->IsShown(); }

    // What the controls show, for the tests and the screenshots.
    wxString getStatusText() const { return statusLine->GetLabel(); }
    int getGaugeValue() const { return gauge->GetValue(); }
    wxString getPercentText() const { return percentLabel->GetLabel(); }
    const wxWindow& getGauge() const { return *gauge; }
    const wxStaticText& getPercentLabel() const { return *percentLabel; }
    wxString getPlayLabel() const { return playButton->GetLabel(); }
    bool isPlayEnabled() const { return playButton->IsEnabled(); }
    bool isLogViewEnabled() const { return logView->IsEnabled(); }
    wxString getLogText() const { return logView->GetValue(); }
    bool isPatchNoteShown() const { return patchNoteLink->IsShown(); }
    wxString getPatchNoteUrl() const { return patchNoteLink->GetURL(); }
    bool isUpToDate() const { return upToDate; }
    bool isCountdownShown() const { return cancelCountdownButton->IsShown(); }
    wxString getCountdownText() const { return countdownShown; }
    wxButton& getCancelCountdownButton() const { return *cancelCountdownButton; }
    wxString getOverallText() const { return overallLine->GetLabel(); }
    wxRichTextCtrl& getNewsView() const { return *newsView; }
    wxNotebook& getNotebook() const { return *notebook; }
    const std::map<std::int16_t, std::string>& getNewsLinks() const { return newsLinks; }
    // Opens the link of the news entry whose title starts at this position, as a click there does.
    void openNewsLink(long position);

protected:
    void OnClose(wxCloseEvent& event) override;
    void OnNewsUrl(wxTextUrlEvent& event) override;
    void OnPlay(wxCommandEvent& event) override;
    void OnOptions(wxCommandEvent& event) override;
    void OnRetry(wxCommandEvent& event) override;
    void OnCancelCountdown(wxCommandEvent& event) override;

private:
    void focusButtons();

    EventHandler* core;
    std::int32_t lineStart;
    std::int32_t lineEnd;
    std::map<std::int16_t, std::string> newsLinks;
    bool upToDate = false;
    bool checking = false;
    bool busy = false;
    wxString status;
    wxString countdownShown;
    std::function<void()> cancelCountdown;
};

} // namespace Dravik
