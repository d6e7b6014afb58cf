#include "ui/wx/wxGUIMain.h"

#include "core/Localise.h"
#include "core/Log.h"
#include "events/EventHandler.h"
#include "ui/wx/wxDialogs.h"
#include "ui/wx/wxPictures.h"
#include "ui/wx/wxPrompter.h"
#include "ui/wx/wxText.h"
#include "ui/wx/wxTexts.h"

#include <wx/html/htmlpars.h>
#include <wx/msgdlg.h>

#include <chrono>
#include <optional>

namespace Dravik {

namespace {

// Feed texts are UTF-8, but a cut summary or a folded title may hold stray bytes: those are read as Latin-1
// instead of losing the whole text.
wxString fromFeed(const std::string& bytes) {
    wxString result = wxString::FromUTF8(bytes);
    if (!result.empty() || bytes.empty())
        return result;
    std::size_t i = 0;
    while (i < bytes.size()) {
        auto lead = static_cast<unsigned char>(bytes[i]);
        std::size_t length = lead < 0x80         ? 1
                             : (lead >> 5) == 6  ? 2
                             : (lead >> 4) == 14 ? 3
                             : (lead >> 3) == 30 ? 4
                                                 : 0;
        wxString piece = length > 1 && i + length <= bytes.size()
                             ? wxString::FromUTF8(bytes.data() + i, length)
                             : wxString();
        if (length == 1 || !piece.empty()) {
            result += length == 1 ? wxString(wxUniChar(lead)) : piece;
            i += length;
        } else {
            result += wxUniChar(lead);
            ++i;
        }
    }
    return result;
}

// The toolkit's HTML entity decoder, used as it is.
class EntityParserHTML : public wxHtmlEntitiesParser {};

constexpr std::size_t maxNewsItems = 5;

// A news date as the player's language writes it. English names the month: 5/1/2009 reads as the fifth of
// January in Britain and as the first of May in America.
std::string newsDate(const OrvaneRssItem& item) {
    static constexpr const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const std::optional<OrvaneRssItem::DateTime> date = item.getDate();
    if (!date)
        return "??";
    const std::chrono::year_month_day day{std::chrono::floor<std::chrono::days>(*date)};
    const auto month = static_cast<unsigned>(day.month());
    std::string pattern = localise(Texts::newsDate);
    if (std::size_t name = pattern.find("%4%"); name != std::string::npos)
        pattern.replace(name, 3, months[month - 1]);
    return fillDatePattern(pattern, static_cast<int>(unsigned(day.day())), static_cast<int>(month),
                           int(day.year()))
        .value_or("??");
}

wxColour linkColour() {
    return wxColour(0x1a, 0x5f, 0xb4);
}

} // namespace

wxGUIMain::wxGUIMain(EventHandler* core) : wxMainFrame(nullptr, wxID_ANY, "Kelto"), core(core) {
    patchNoteLink->Hide();
    retryButton->Hide();
    lineStart = static_cast<std::int32_t>(logView->GetInsertionPoint());
    lineEnd = lineStart;
    // Play is usable from the start: most days the game is current and the player only presses it. An
    // update disables it for its duration.
    playButton->SetDefault();
    playButton->SetFocus();
    // The log and the news are read, never typed in: the keyboard focus goes back to the buttons, so no
    // caret blinks in them. Scrolling and link clicks work without it.
    for (wxWindow* view : {static_cast<wxWindow*>(logView), static_cast<wxWindow*>(newsView)}) {
        view->Bind(wxEVT_SET_FOCUS, [this](wxFocusEvent& event) {
            event.Skip();
            CallAfter(&wxGUIMain::focusButtons);
        });
    }
    mainPanel->Layout();
}

void wxGUIMain::focusButtons() {
    if (playButton->IsEnabled())
        playButton->SetFocus();
    else
        optionsButton->SetFocus();
}

void wxGUIMain::setStatusText(const wxString& text) {
    status = text;
    statusLine->SetLabel(countdownShown.empty() ? status : status + wxString(L" \u00b7 ") + countdownShown);
}

void wxGUIMain::setProgress(int percent) {
    if (upToDate)
        return;
    gauge->SetValue(std::clamp(percent, 0, 100));
    percentLabel->SetLabel(wxString::Format("%d%%", percent));
}

void wxGUIMain::showPleaseWait(const wxString& text) {
    if (upToDate)
        return;
    gauge->Pulse();
    percentLabel->SetLabel(text);
}

void wxGUIMain::setUpToDate() {
    upToDate = true;
    gauge->SetValue(100);
    percentLabel->SetLabel(text(Texts::upToDate));
}

void wxGUIMain::setPlayLabel(const wxString& text) {
    playButton->SetLabel(text);
}

void wxGUIMain::addLogLine(const wxString& text, bool replaceLast, bool newLine) {
    const wxString line = text + "\n";
    if (replaceLast) {
        logView->Replace(lineStart, lineEnd, line);
    } else if (newLine) {
        logView->SetInsertionPoint(lineEnd);
        logView->WriteText(line);
        lineStart = lineEnd;
    } else {
        logView->SetInsertionPoint(lineStart);
        logView->WriteText(line);
    }
    lineEnd = static_cast<std::int32_t>(logView->GetLastPosition());
}

void wxGUIMain::setPatchNoteUrl(const std::string& address) {
    patchNoteLink->SetURL(wxString::FromUTF8(address));
    patchNoteLink->Show();
    mainPanel->Layout();
}

void wxGUIMain::setOverallText(const wxString& text) {
    if (overallLine->GetLabel() != text)
        overallLine->SetLabel(text);
}

void wxGUIMain::showNews(const std::vector<OrvaneRssItem>& items) {
    // Each reading of the feed replaces the one before, links included: the sequence may read it again.
    newsView->Clear();
    newsLinks.clear();
    newsView->SetInsertionPointEnd();
    if (items.empty()) {
        newsView->BeginTextColour(*wxLIGHT_GREY);
        newsView->WriteText(text(Texts::noNews));
        newsView->EndTextColour();
        return;
    }
    EntityParserHTML parser;
    std::size_t shown = 0;
    for (const OrvaneRssItem& item : items) {
        if (shown++ == maxNewsItems)
            break;
        newsView->WriteImage(Pictures::category(item.getCategory()), wxBITMAP_TYPE_PNG);
        long position = newsView->GetInsertionPoint();
        newsLinks.emplace(static_cast<std::int16_t>(position), item.getLink());
        newsView->BeginURL(fromFeed(item.getLink()));
        // The title looks like the link it is.
        newsView->BeginTextColour(linkColour());
        newsView->BeginUnderline();
        newsView->BeginBold();
        // The view shows every character: accents stay as the feed wrote them.
        newsView->WriteText(fromFeed(item.getTitle()));
        newsView->EndBold();
        newsView->EndUnderline();
        newsView->EndTextColour();
        newsView->WriteText(" ");
        newsView->BeginItalic();
        newsView->WriteText(fromFeed(newsDate(item)));
        newsView->EndItalic();
        newsView->Newline();
        wxString decoded = parser.Parse(fromFeed(item.getLinkedDescription()));
        newsView->WriteText(fromFeed(item.getSummary(std::string(decoded.utf8_str()))));
        newsView->LineBreak();
        newsView->EndURL();
    }
}

void wxGUIMain::enablePlay(bool enabled) {
    playButton->Enable(enabled);
}

void wxGUIMain::setBusy(bool running) {
    busy = running;
}

void wxGUIMain::showCountdown(int seconds) {
    std::string shown = localise(Texts::countdown);
    if (std::size_t at = shown.find("%1%"); at != std::string::npos)
        shown.replace(at, 3, std::to_string(seconds));
    countdownShown = wxString::FromUTF8(shown);
    setStatusText(status);
    if (!cancelCountdownButton->IsShown()) {
        cancelCountdownButton->Show();
        mainPanel->Layout();
    }
}

void wxGUIMain::hideCountdown() {
    if (!cancelCountdownButton->IsShown())
        return;
    // The focus does not stay on a button that goes away.
    const bool hadFocus = cancelCountdownButton->HasFocus();
    countdownShown.clear();
    setStatusText(status);
    cancelCountdownButton->Hide();
    mainPanel->Layout();
    if (hadFocus)
        focusButtons();
}

void wxGUIMain::setChecking(bool value) {
    checking = value;
    setPlayLabel(value
                     ? wxString::FromUTF8(localise(Texts::play) + " (" + localise(Texts::playChecking) + ")")
                     : text(Texts::play));
    mainPanel->Layout();
}

void wxGUIMain::showStopped(const wxString& sentence, const wxString& hint, const wxString& detail,
                            bool playable) {
    checking = false;
    // Nothing runs any more: closing needs no question.
    setBusy(false);
    setPlayLabel(text(Texts::play));
    setStatusText(sentence);
    addLogLine(sentence, false, true);
    if (!detail.empty())
        addLogLine(detail, false, true);
    addLogLine(hint, false, true);
    gauge->SetValue(0);
    percentLabel->SetLabel(wxEmptyString);
    enablePlay(playable);
    retryButton->Show();
    retryButton->Enable();
    mainPanel->Layout();
    focusButtons();
}

void wxGUIMain::openNewsLink(long position) {
    auto found = newsLinks.find(static_cast<std::int16_t>(position));
    if (found == newsLinks.end() || found->second.empty())
        return;
    Prompter::openLink(found->second);
}

void wxGUIMain::OnClose(wxCloseEvent& event) {
    // Nothing to lose while nothing runs: the window closes without a question.
    if (!busy) {
        LOG(INFO, "Fermeture demandee par le joueur");
        Prompter::endProcess(0);
        return;
    }
    int answer = Prompter::messageBox(text(Texts::closeQuestion), "Kelto", wxYES_NO | wxICON_QUESTION, this);
    if (answer == wxYES) {
        LOG(INFO, "Fermeture demandee par le joueur");
        Prompter::endProcess(0);
        return;
    }
    if (event.CanVeto())
        event.Veto();
}

void wxGUIMain::OnCancelCountdown(wxCommandEvent&) {
    if (cancelCountdown)
        cancelCountdown();
}

void wxGUIMain::OnNewsUrl(wxTextUrlEvent& event) {
    openNewsLink(event.GetURLStart());
}

void wxGUIMain::OnPlay(wxCommandEvent&) {
    // Pressed during the check: taken once, the game starts as soon as the check lets it.
    if (checking)
        enablePlay(false);
    if (core != nullptr)
        EventHandler::post(core, makeEvent(EVT_PLAY));
}

void wxGUIMain::OnRetry(wxCommandEvent&) {
    retryButton->Hide();
    mainPanel->Layout();
    focusButtons();
    if (core != nullptr)
        EventHandler::post(core, makeEvent(EVT_RETRY));
}

void wxGUIMain::OnOptions(wxCommandEvent&) {
    if (Dialogs::editOptions(this) && core != nullptr)
        EventHandler::post(core, makeEvent(EVT_OPTIONS_CHANGED));
}

} // namespace Dravik
