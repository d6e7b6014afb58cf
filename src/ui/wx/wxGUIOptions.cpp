/*
 * Carries the options between the Options store, the dialog's members and its controls. Opening
 * runs loadFromOptions and then showValues; OK and Apply go back with readControls and then
 * storeToOptions, so the members are a working copy and Cancel writes nothing. In between, small
 * handlers keep the controls consistent: the proxy fields follow their check box, the port field
 * takes digits alone, and the remember box waits for an answer. The constructor also turns pages
 * from the keyboard.
 */
#include "ui/wx/wxGUIOptions.h"

#include "core/Options.h"

#include <charconv>
#include <utility>

namespace Dravik {

namespace {

std::string bytes(const wxString& text) {
    return std::string(text.utf8_str());
}

// An empty text passes too, so that the player can clear the port field before typing another
// number.
bool onlyDigits(const wxString& text) {
    for (wxUniChar c : text)
        if (c < '0' || c > '9')
            return false;
    return true;
}

} // namespace

wxGUIOptions::wxGUIOptions(wxWindow* parent) : wxOptionsDialog(parent) {
    loadFromOptions();
    showValues();
    // Setting a check box from code sends no event, so OnProxyToggle has not run yet and the
    // panel's state is set here.
    proxyPanel->Enable(proxyCheck->IsChecked());
    // The rates are not applied to transfers yet: their page keeps its tab and shows nothing. Its content is
    // hidden, not the page, since a hidden page loses its tab here.
    bitratesPage->Disable();
    bitratesContent->Hide();
    // Every page in the dialog's own colour: left to the notebook, an empty page and a filled one differ.
    for (wxPanel* page : {proxyPage, bitratesPage, certificatesPage, reportPage})
        page->SetBackgroundColour(GetBackgroundColour());
    okButton->SetDefault();
    // Ctrl+Tab and Ctrl+Page Down turn to the next page, with Shift or Page Up to the one before, wherever
    // the focus is (the desktop would otherwise move the focus to the buttons).
    Bind(wxEVT_CHAR_HOOK, [this](wxKeyEvent& event) {
        const int key = event.GetKeyCode();
        // The modifiers must match exactly: Ctrl+Tab and Ctrl+Shift+Tab count, Ctrl+Alt+Tab does
        // not.
        const bool tab =
            key == WXK_TAB &&
            event.GetModifiers() == (event.ShiftDown() ? wxMOD_CONTROL | wxMOD_SHIFT : wxMOD_CONTROL);
        const bool page = (key == WXK_PAGEDOWN || key == WXK_PAGEUP) && event.GetModifiers() == wxMOD_CONTROL;
        if (!tab && !page) {
            // Without this the hook would swallow the other keys, typing in the fields included.
            event.Skip();
            return;
        }
        notebook->AdvanceSelection(tab ? !event.ShiftDown() : key == WXK_PAGEDOWN);
        // The control that had the focus may sit on the page just left.
        notebook->SetFocus();
    });
    for (wxRadioButton* answer : {reportYes, reportNo})
        answer->Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent& event) {
            event.Skip();
            showAnswerState();
        });
}

void wxGUIOptions::loadFromOptions() {
    const Options& options = Options::instance();
    proxyEnabled = options.isProxyEnabled();
    proxyType = options.getProxyType();
    proxyHost = options.getProxyUrl();
    proxyPort = options.getProxyPort();
    proxyLogin = options.getProxyLogin();
    proxyPassword = options.getProxyPassword();
    downloadRate = options.getDownloadRateLimit();
    uploadRate = options.getUploadRateLimit();
    p2pDownloadRate = options.getP2pDownloadRateLimit();
    p2pUploadRate = options.getP2pUploadRateLimit();
    certificatePath = options.getCertifLocation();
    certificatePassword = options.getCertifPassword();
    statisticsAnswered = options.isReportAnswered();
    statisticsAllowed = options.isReportAllowed();
    answerRemembered = !options.mustAskReport();
}

void wxGUIOptions::showValues() {
    proxyCheck->SetValue(proxyEnabled);
    httpRadio->SetValue(proxyType == 1);
    socks4Radio->SetValue(proxyType == 2);
    socks5Radio->SetValue(proxyType == 3);
    hostField->SetValue(wxString::FromUTF8(proxyHost));
    // Port 0 stands for none and shows as an empty field, which readControls turns into 0 again.
    // SetValue sends a text event, so OnPortText runs here and takes the loaded port as the text
    // to go back to.
    portField->SetValue(proxyPort == 0 ? wxString() : wxString::Format("%d", proxyPort));
    loginField->SetValue(wxString::FromUTF8(proxyLogin));
    // Password fields hide their characters.
    passwordField->SetValue(wxString::FromUTF8(proxyPassword));
    downloadSpin->SetValue(downloadRate);
    uploadSpin->SetValue(uploadRate);
    p2pDownloadSpin->SetValue(p2pDownloadRate);
    p2pUploadSpin->SetValue(p2pUploadRate);
    certificatePicker->SetPath(wxString::FromUTF8(certificatePath));
    certificatePasswordField->SetValue(wxString::FromUTF8(certificatePassword));
    // An unanswered question shows no answer: the player chooses, nothing is chosen for them.
    if (!statisticsAnswered)
        reportUnanswered->SetValue(true);
    else if (statisticsAllowed)
        reportYes->SetValue(true);
    else
        reportNo->SetValue(true);
    rememberCheck->SetValue(statisticsAnswered && answerRemembered);
    showAnswerState();
}

void wxGUIOptions::showAnswerState() {
    rememberCheck->Enable(reportYes->GetValue() || reportNo->GetValue());
}

void wxGUIOptions::readControls() {
    proxyEnabled = proxyCheck->IsChecked();
    // With none of the three chosen, the loaded type stays.
    if (httpRadio->GetValue())
        proxyType = 1;
    else if (socks4Radio->GetValue())
        proxyType = 2;
    else if (socks5Radio->GetValue())
        proxyType = 3;
    proxyHost = bytes(hostField->GetValue());
    const std::string port = bytes(portField->GetValue());
    std::int32_t value = 0;
    // The whole text has to be one number that fits: "8080" gives 8080, while an empty field or
    // "99999999999" sets an error and gives 0.
    auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), value);
    proxyPort = error == std::errc() && end == port.data() + port.size() ? value : 0;
    proxyLogin = bytes(loginField->GetValue());
    proxyPassword = bytes(passwordField->GetValue());
    downloadRate = downloadSpin->GetValue();
    uploadRate = uploadSpin->GetValue();
    p2pDownloadRate = p2pDownloadSpin->GetValue();
    p2pUploadRate = p2pUploadSpin->GetValue();
    certificatePath = bytes(certificatePicker->GetPath());
    certificatePassword = bytes(certificatePasswordField->GetValue());
    statisticsAnswered = reportYes->GetValue() || reportNo->GetValue();
    // Without an answer this is false, just as for No, so storeToOptions looks at
    // statisticsAnswered first.
    statisticsAllowed = reportYes->GetValue();
    answerRemembered = rememberCheck->IsChecked();
}

void wxGUIOptions::storeToOptions() {
    Options& options = Options::instance();
    options.setProxyEnabled(proxyEnabled);
    options.setProxyType(proxyType);
    options.setProxyUrl(proxyHost);
    options.setProxyPort(proxyPort);
    options.setProxyLogin(proxyLogin);
    options.setProxyPassword(proxyPassword);
    options.setDownloadRateLimit(downloadRate);
    options.setUploadRateLimit(uploadRate);
    options.setP2pDownloadRateLimit(p2pDownloadRate);
    options.setP2pUploadRateLimit(p2pUploadRate);
    options.setCertifLocation(certificatePath);
    options.setCertifPassword(certificatePassword);
    // No answer given, none stored: the question stays to be asked.
    if (statisticsAnswered) {
        options.setReportAllowed(statisticsAllowed);
        options.setReportAskAgain(!answerRemembered);
    }
}

void wxGUIOptions::OnProxyToggle(wxCommandEvent&) {
    // The fields keep their text while disabled and readControls still reads it, so switching the
    // proxy off loses no address.
    proxyPanel->Enable(proxyCheck->IsChecked());
}

void wxGUIOptions::OnPortText(wxCommandEvent&) {
    const wxString text = portField->GetValue();
    if (onlyDigits(text)) {
        lastPortText = bytes(text);
        return;
    }
    // The caret is read before the text is put back, since that moves it. An "a" typed in the
    // middle of "8080" gives "80a80": the field returns to "8080" with the caret at 3, held within
    // the restored length.
    long from = 0;
    long to = 0;
    portField->GetSelection(&from, &to);
    // ChangeValue: the restored text is digits already and needs no second check.
    portField->ChangeValue(wxString::FromUTF8(lastPortText));
    portField->SetInsertionPoint(std::min<long>(from, portField->GetLastPosition()));
}

void wxGUIOptions::OnApply(wxCommandEvent& event) {
    readControls();
    storeToOptions();
    event.Skip();
}

void wxGUIOptions::OnOK(wxCommandEvent& event) {
    readControls();
    storeToOptions();
    // The toolkit's own handler, reached through Skip, ends the dialog; the values are stored
    // before that, since the caller saves afterwards.
    event.Skip();
}

void wxGUIOptions::click(int id) {
    // An id other than OK and Apply falls to Cancel. ProcessEvent runs the handlers before it
    // returns, so a test can look at the result right after.
    wxButton* button = id == wxID_OK ? okButton : id == wxID_APPLY ? applyButton : cancelButton;
    wxCommandEvent event(wxEVT_BUTTON, button->GetId());
    event.SetEventObject(button);
    button->GetEventHandler()->ProcessEvent(event);
}

} // namespace Dravik
