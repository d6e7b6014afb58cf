#pragma once

#include "core/LaunchParameters.h"
#include "core/UICore.h"
#include "events/ErrorContainer.h"
#include "ui/wx/UpdateProgress.h"
#include "ui/wx/wxModalDialogs.h"

#include <wx/app.h>
#include <wx/timer.h>

namespace Dravik {

class EventHandler;
class wxGUIMain;
class wxUIEvent;

// Where the GUI sends its events and how long it waits. The launcher gives Core; tests give a recorder and
// short pauses.
struct UISettings {
    EventHandler* core = nullptr;
    int countdownPeriodMs = 1000;
    int pulsePeriodMs = 50;
    // Pause between telling Core the GUI closes and destroying the window.
    int closingPauseMs = 1200;
    // Pause after the loop has ended and EVT_UI_ENDED is posted.
    int endPauseMs = 1000;
    // How long the update check runs before the window says it waits for the server.
    int waitingNoticeMs = 3000;
};
void setUISettings(const UISettings& settings);

// Runs the GUI on a thread of its own and returns at once. The GUI posts EVT_UI_STARTED to Core when its
// window exists and EVT_UI_ENDED when its loop has ended.
void startUIThread(const LaunchParameters& parameters);
// True when the GUI could not start because there is no display to show it on.
bool isDisplayUnavailable();

// The application object: receives Core's events on the GUI thread and shows them.
class wxUICore : public wxApp, public UICore {
public:
    wxUICore();
    ~wxUICore() override;

    bool OnInit() override;

    // Callable from any thread. Core holds the GUI's link instead (see guiLink()), which outlives this
    // object.
    void postEvent(EventPtr event) override;
    void requestClose() override;

    // GUI thread only.
    wxGUIMain* getMainWindow() const { return mainWindow; }
    int getCountdown() const { return countdown; }
    bool isCountdownRunning() const { return countdownTimer.IsRunning(); }
    bool isPulseRunning() const { return pulseTimer.IsRunning(); }
    bool isWaitingNoticeDue() const { return waitingTimer.IsRunning(); }
    bool isDiskSpaceDialogOpen() const { return diskSpaceDialogOpen; }
    int getLastErrorCode() const { return lastErrorCode; }

private:
    void OnUIEvent(wxUIEvent& event);
    void OnCountdownTimer(wxTimerEvent& event);
    void OnPulseTimer(wxTimerEvent& event);
    void OnWaitingTimer(wxTimerEvent& event);

    void handle(const EventPtr& event);
    void postToCore(EventPtr event);
    void postFirstFollowUp(const Event& event);
    // Message boxes: caption "Kelto", the main window as parent when there is one.
    int showBox(const wxString& text, long style, bool withParent = true);
    // The localised text followed by " [NNNNN]", the code of the last error details received.
    wxString withErrorCode(const wxString& message) const;
    void stopPulse();
    void askDiskSpace(std::int64_t missingBytes);
    void askNetworkSettings(const Event& event);
    void showUpdateStopped(const Event& event);
    void askFirstInstall(const Event& event);
    void closingSequence();
    // The player stops the countdown: the window stays, Play usable.
    void cancelCountdown();
    // The overall line as the update's progress now stands.
    void showOverall();
    void finishClosing();

    int countdown = 5;
    int lastErrorCode = 0;
    ErrorContainer lastErrorReceived;
    double downloadSpeed = 0.0;
    wxGUIMain* mainWindow = nullptr;
    wxTimer countdownTimer;
    wxTimer pulseTimer;
    // Fires once when the update check has run a while without an answer.
    wxTimer waitingTimer;
    bool diskSpaceDialogOpen = false;
    wxModalDialogs modalDialogs;
    UpdateProgress updateProgress;
    // Set by the first close request: the GUI answers nothing more and the window goes once no dialog is
    // open.
    bool closing = false;
};

// What Core holds of the GUI: the application object's link to Core's thread. It lives as long as the
// process, since Core may post to it until it has read EVT_UI_CLOSING and the toolkit deletes the application
// object as soon as its loop ends; it forwards to the application only while that exists.
UICore& guiLink();

} // namespace Dravik

wxDECLARE_APP(Dravik::wxUICore);
