#pragma once

#include "ui/wx/wxOptionsDialog.h"

#include <cstdint>
#include <string>

namespace Dravik {

// The options dialog with its behaviour: shows the store's values, keeps the port field to digits, and
// writes the values back on OK or Apply. The caller saves (through Core) after OK. GUI thread only.
class wxGUIOptions : public wxOptionsDialog {
public:
    explicit wxGUIOptions(wxWindow* parent);

    // For the tests and the screenshots: the pages, and the controls a player uses.
    wxNotebook& getNotebook() const { return *notebook; }
    wxCheckBox& getProxyCheck() const { return *proxyCheck; }
    wxPanel& getProxyPanel() const { return *proxyPanel; }
    wxTextCtrl& getHostField() const { return *hostField; }
    wxTextCtrl& getPortField() const { return *portField; }
    wxTextCtrl& getLoginField() const { return *loginField; }
    wxTextCtrl& getPasswordField() const { return *passwordField; }
    wxRadioButton& getReportYes() const { return *reportYes; }
    wxRadioButton& getReportNo() const { return *reportNo; }
    wxCheckBox& getRememberCheck() const { return *rememberCheck; }
    wxRadioButton& getHttpRadio() const { return *httpRadio; }
    wxRadioButton& getSocks4Radio() const { return *socks4Radio; }
    wxRadioButton& getSocks5Radio() const { return *socks5Radio; }
    wxFilePickerCtrl& getCertificatePicker() const { return *certificatePicker; }
    wxTextCtrl& getCertificatePasswordField() const { return *certificatePasswordField; }
    // Clicks a button of the row (wxID_OK, wxID_APPLY, wxID_CANCEL) as the player would.
    void click(int id);

protected:
    void OnProxyToggle(wxCommandEvent& event) override;
    void OnPortText(wxCommandEvent& event) override;
    void OnApply(wxCommandEvent& event) override;
    void OnOK(wxCommandEvent& event) override;

private:
    void loadFromOptions();
    void showValues();
    void readControls();
    void storeToOptions();
    // Remembering is for an answer: the box is usable once Yes or No is chosen.
    void showAnswerState();

    bool proxyEnabled = false;
    std::int32_t proxyType = 3;
    std::string proxyHost;
    std::int32_t proxyPort = 0;
    std::string proxyLogin;
    std::string proxyPassword;
    std::string lastPortText = "8080";
    std::int32_t downloadRate = 40;
    std::int32_t uploadRate = 4;
    std::int32_t p2pDownloadRate = 40;
    std::int32_t p2pUploadRate = 4;
    std::string certificatePath;
    std::string certificatePassword;
    bool statisticsAnswered = false;
    bool statisticsAllowed = false;
    bool answerRemembered = false;
};

} // namespace Dravik
