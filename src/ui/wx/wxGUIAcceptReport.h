#pragma once

#include "ui/wx/wxAcceptReport.h"

namespace Dravik {

class EventHandler;

// The hardware statistics question with its behaviour. Yes and No store the answer in the options (asked
// again unless "Remember my answer" is ticked), save them and answer Core with EVT_REPORT_CONSENT_ANSWERED.
// The close box is a No for this time only: the question comes back at the next occasion. Core hears the
// answer when the dialog is destroyed, so that whatever Core does next never finds the dialog still open.
// GUI thread only.
class wxGUIAcceptReport : public wxAcceptReport {
public:
    // `core` receives the answer; may be null.
    wxGUIAcceptReport(wxWindow* parent, EventHandler* core);
    ~wxGUIAcceptReport() override;

    bool isAnswered() const { return answered; }

protected:
    void OnClose(wxCloseEvent& event) override;
    void OnNo(wxCommandEvent& event) override;
    void OnYes(wxCommandEvent& event) override;

private:
    // Core waits for exactly one answer, whichever way the dialog ends.
    void answer(bool allowed, bool askAgain);

    EventHandler* core;
    bool answered = false;
};

} // namespace Dravik
