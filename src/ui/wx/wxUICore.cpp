/*
 * Runs the launcher's window on its own thread and carries events between that thread and Core.
 * startUIThread launches a thread that enters the toolkit; OnInit builds the window, attaches the
 * application to a process-long link and hands that link to Core. An event sent through the link
 * is queued, then dispatched by handle() on the GUI thread, which updates the window or asks the
 * player and posts replies through postToCore. setUISettings has to come before startUIThread,
 * because the settings are shared without a lock. Closing runs in stages: tell Core, stop the
 * timers, end the dialogs, destroy the window, leave the loop; EVT_UI_ENDED is posted last.
 */
#include "ui/wx/wxUICore.h"

#include "BuildSettings.h"
#include "core/Localise.h"
#include "core/Log.h"
#include "core/OrvaneRssItem.h"
#include "events/EventHandler.h"
#include "ui/wx/wxDialogs.h"
#include "ui/wx/wxGUIMain.h"
#include "ui/wx/wxPictures.h"
#include "ui/wx/wxPlacement.h"
#include "ui/wx/wxPrompter.h"
#include "ui/wx/wxText.h"
#include "ui/wx/wxTexts.h"
#include "ui/wx/wxUIEvent.h"

#include <wx/dialog.h>
#include <wx/icon.h>
#include <wx/intl.h>
#include <wx/msgdlg.h>
#include <wx/utils.h>

#include <boost/format.hpp>

#include <atomic>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

// Registers wxUICore as the class the toolkit instantiates, without generating a main(): wxEntry
// is called from runGUIThread instead.
wxIMPLEMENT_APP_NO_MAIN(Dravik::wxUICore);

namespace Dravik {

namespace {

// The three ids must differ from one another, since the constructor binds each timer handler by
// id.
constexpr int countdownTimerId = 60000;
constexpr int pulseTimerId = 60001;
constexpr int waitingTimerId = 60002;

// Written before the GUI thread starts, read on it.
UISettings settings;
// Set at the top of OnInit. If it is still false when wxEntry returns, the toolkit gave up before
// OnInit was reached.
std::atomic<bool> guiInitialised{false};
std::atomic<bool> displayUnavailable{false};

// The canonical name of the system language ("fr_FR"), from the toolkit's language database. When the
// environment names a locale the C library does not have, the toolkit finds no system language; the name is
// then looked up in the database as the environment gives it, since the texts are the launcher's own.
std::optional<std::string> toolkitLanguageName() {
    const wxLanguageInfo* info = nullptr;
    int language = wxLocale::GetSystemLanguage();
    if (language != wxLANGUAGE_UNKNOWN && language != wxLANGUAGE_DEFAULT)
        info = wxLocale::GetLanguageInfo(language);
    if (info == nullptr) {
        // The first variable that is set and not empty decides, in the order in which the C
        // library ranks them. The loop stops there even if the database does not know the name, so
        // a lower-ranked variable cannot override it.
        for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
            const char* value = std::getenv(variable);
            if (value == nullptr || *value == '\0')
                continue;
            std::string name(value);
            // Cuts the encoding and the modifier: "fr_FR.UTF-8@euro" becomes "fr_FR". With neither
            // present the search gives npos and the whole name is kept.
            name = name.substr(0, name.find_first_of(".@"));
            info = wxLocale::FindLanguageInfo(wxString::FromUTF8(name));
            break;
        }
    }
    if (info == nullptr)
        return std::nullopt;
    return std::string(info->CanonicalName.utf8_str());
}

// Forwards to the application object while it exists. Lives as long as the process: Core may still post
// after the toolkit has deleted the application object.
class GuiLink final : public UICore {
public:
    void attach(wxUICore* application) {
        std::lock_guard lock(mutex);
        app = application;
    }
    // Waits for the lock, so a post already under way finishes first. After this returns, posts
    // through the link are silently dropped.
    void detach() {
        std::lock_guard lock(mutex);
        app = nullptr;
    }
    // Any thread. The lock keeps the application object alive until the event is queued.
    void postEvent(EventPtr event) override {
        std::lock_guard lock(mutex);
        if (app != nullptr)
            app->postEvent(std::move(event));
    }
    // Takes no lock of its own: postEvent locks the mutex, which is not recursive, so locking here
    // as well would deadlock.
    void requestClose() override { postEvent(makeEvent(EVT_UI_CLOSE)); }

private:
    // Guards app, which the GUI thread sets and clears while other threads may be posting.
    std::mutex mutex;
    wxUICore* app = nullptr;
};

GuiLink& link() {
    // Never destroyed: a detached GUI thread or Core may reach it up to the very end of the process.
    static GuiLink* const theLink = new GuiLink;
    return *theLink;
}

// Body of the GUI thread. It stays inside wxEntry for the whole life of the window, then reports
// the end to Core. A failed start or a wrong call type reaches the same EVT_UI_ENDED, so Core is
// told in those cases too.
void runGUIThread(LaunchParameters parameters) {
    if (parameters.callType == 0) {
        // The toolkit edits the vector it is given; the process keeps its own.
        std::vector<std::string> arguments;
        for (int i = 0; i < parameters.argumentCount; ++i)
            arguments.emplace_back(parameters.argumentVector[i]);
        // Pointers are taken only once the list of strings is complete, because a growing vector
        // would move the strings and leave earlier pointers dangling. The closing null follows the
        // argv convention and is not included in count.
        std::vector<char*> vector;
        for (std::string& argument : arguments)
            vector.push_back(argument.data());
        vector.push_back(nullptr);
        int count = static_cast<int>(arguments.size());
        wxEntry(count, vector.data());
        if (!guiInitialised) {
            // Set before EVT_UI_ENDED is posted, so whoever handles that event can already read
            // the reason through isDisplayUnavailable.
            displayUnavailable = true;
            std::fprintf(stderr, "Dravik: cannot open a window: no display is available "
                                 "(the launcher needs a graphical session).\n");
            LOG(ERROR, "Impossible d'ouvrir l'affichage");
        }
    } else {
        LOG(ERROR, "Type d'appel incorrect : %d", parameters.callType);
    }
    if (settings.core != nullptr)
        EventHandler::post(settings.core, makeEvent(EVT_UI_ENDED));
    // The pause comes after the post, so Core can begin its own shutdown while this thread
    // lingers.
    wxMilliSleep(static_cast<unsigned long>(settings.endPauseMs));
}

} // namespace

// No lock protects the copy. Starting the thread afterwards is what makes the values visible to
// it, so calling this once the GUI runs would be a data race.
void setUISettings(const UISettings& newSettings) {
    settings = newSettings;
}

// The thread is detached and cannot be joined: EVT_UI_ENDED is how Core learns that the window is
// gone. The parameters are copied into the thread, but the argument vector they point to must
// still be valid when the thread reads it.
void startUIThread(const LaunchParameters& parameters) {
    std::thread(runGUIThread, parameters).detach();
}

bool isDisplayUnavailable() {
    return displayUnavailable;
}

UICore& guiLink() {
    return link();
}

wxUICore::wxUICore()
    : countdownTimer(this, countdownTimerId), pulseTimer(this, pulseTimerId),
      waitingTimer(this, waitingTimerId) {
    pulseTimer.Stop();
    // The source is registered before detectLanguage runs, so the toolkit's lookup is in place
    // when the language is chosen.
    setSystemLanguageSource(toolkitLanguageName);
    detectLanguage();
    Bind(DRAVIK_EVT_UI_EVENT, &wxUICore::OnUIEvent, this);
    Bind(wxEVT_TIMER, &wxUICore::OnCountdownTimer, this, countdownTimerId);
    Bind(wxEVT_TIMER, &wxUICore::OnPulseTimer, this, pulseTimerId);
    Bind(wxEVT_TIMER, &wxUICore::OnWaitingTimer, this, waitingTimerId);
}

wxUICore::~wxUICore() {
    // First: a post in flight ends before the object goes, later ones are dropped.
    link().detach();
    closed = true;
    countdownTimer.Stop();
    pulseTimer.Stop();
    waitingTimer.Stop();
}

// Builds the window first and attaches the link last, so no event from Core can be queued before
// there is a window to act on. Returning true lets the toolkit go on into its main loop.
bool wxUICore::OnInit() {
    guiInitialised = true;
    // The toolkit may have taken the system's number format; reports, the options file and the log write
    // numbers the C way.
    std::setlocale(LC_NUMERIC, "C");
    wxInitAllImageHandlers();

    mainWindow = new wxGUIMain(settings.core);
    mainWindow->SetIcon(Pictures::icon());
    mainWindow->setCountdownCancel([this] { cancelCountdown(); });
    SetTopWindow(mainWindow);
    Placement::centre(*mainWindow);

    countdownTimer.SetOwner(this, countdownTimerId);
    pulseTimer.SetOwner(this, pulseTimerId);
    waitingTimer.SetOwner(this, waitingTimerId);
    modalDialogs.Register();
    // The window may be mapped, and made active by the window manager, after a question has opened over it:
    // the question the player must answer comes back on top.
    mainWindow->Bind(wxEVT_ACTIVATE, [this](wxActivateEvent& event) {
        // Skipping lets the toolkit carry out its own activation handling as well.
        event.Skip();
        if (event.GetActive() && modalDialogs.innermost() != nullptr)
            CallAfter([this] {
                if (wxDialog* dialog = modalDialogs.innermost())
                    dialog->Raise();
            });
    });

    link().attach(this);
    // Core is given the link and not this object, because the link stays valid after the
    // application object has been deleted.
    postToCore(std::make_shared<EventUIStarted>(&link()));
    return true;
}

// QueueEvent takes ownership of the new event and hands it to OnUIEvent later on the GUI thread,
// so the caller does not wait for it to be handled.
void wxUICore::postEvent(EventPtr event) {
    if (closed)
        return;
    QueueEvent(new wxUIEvent(std::move(event)));
}

void wxUICore::requestClose() {
    postEvent(makeEvent(EVT_UI_CLOSE));
}

void wxUICore::postToCore(EventPtr event) {
    // Once closing has begun, the dialogs it ended answer nothing.
    if (closing && event->type != EVT_UI_CLOSING)
        return;
    if (settings.core != nullptr)
        EventHandler::post(settings.core, std::move(event));
}

// Core can attach to an event the events it wants back once the player has answered. An event of
// another class, or one with an empty list, posts nothing.
void wxUICore::postFirstFollowUp(const Event& event) {
    const auto* callbacks = dynamic_cast<const EventCallbacks*>(&event);
    if (callbacks != nullptr && !callbacks->followUpEvents.empty())
        postToCore(callbacks->followUpEvents.front());
}

int wxUICore::showBox(const wxString& message, long style, bool withParent) {
    return Prompter::messageBox(message, "Kelto", style, withParent ? mainWindow : nullptr);
}

// Appends the number of the last error received, padded to five digits: 42 gives "message
// [00042]". The number comes from EVT_UI_ERROR_DETAILS, so that event has to arrive before the one
// that opens the box.
wxString wxUICore::withErrorCode(const wxString& message) const {
    char code[16];
    std::snprintf(code, sizeof code, "%05d", lastErrorReceived.number());
    return message + " [" + code + "]";
}

void wxUICore::stopPulse() {
    if (pulseTimer.IsRunning())
        pulseTimer.Stop();
}

void wxUICore::OnUIEvent(wxUIEvent& event) {
    const EventPtr& carried = event.getEvent();
    if (carried)
        handle(carried);
}

// Runs on the GUI thread. The static_casts below trust the event type to tell the payload class,
// so a sender must pair each type with the class cast to here. Window work is skipped once the
// window is gone, while progress state and replies do not depend on it.
void wxUICore::handle(const EventPtr& event) {
    wxGUIMain* window = mainWindow;
    switch (event->type) {
    case EVT_UI_READY_TO_PLAY:
        updateProgress.clear();
        // Refreshes the overall text after the change to updateProgress; the label does not follow
        // that object by itself.
        showOverall();
        if (window != nullptr) {
            stopPulse();
            // The finished log stays as readable as it was while it was written.
            window->setBusy(false);
            window->enablePlay(true);
        }
        break;
    case EVT_UI_DISABLE_PLAY:
        if (window != nullptr) {
            window->setBusy(true);
            window->enablePlay(false);
        }
        break;
    case EVT_UI_SHOW_WINDOW:
        if (window != nullptr)
            window->Show();
        break;
    case EVT_UI_ASK_GAME_FOLDER: {
        // The launcher's own folder comes first: a new player's launcher is where the game goes.
        const auto* details = dynamic_cast<const EventError*>(event.get());
        std::string folder;
        // The error message carries a path here, and its parent folder becomes the suggestion:
        // "/opt/dravik/launcher" gives "/opt/dravik". Without a message the suggestion stays
        // empty.
        if (details != nullptr && !details->error.message.empty())
            folder = std::filesystem::path(details->error.message).parent_path().string();
        Dialogs::askGameFolder(window, settings.core, folder);
        break;
    }
    case EVT_UI_REQUIRED_FILE_MISSING:
        showBox(
            withErrorCode(text(Texts::requiredFileMissing) + wxString::FromUTF8(BuildSettings::supportUrl)),
            wxOK | wxICON_ERROR);
        postFirstFollowUp(*event);
        break;
    case EVT_UI_ASK_NETWORK_SETTINGS:
        askNetworkSettings(*event);
        break;
    case EVT_UI_RESTART_NOTICE:
        showBox(text(Texts::restartNotice), wxOK | wxICON_INFORMATION);
        // Posted only after the box has returned, so the restart does not begin while the player
        // is still reading.
        postToCore(makeEvent(EVT_RESTART_NOW));
        break;
    case EVT_UI_INVALID_GAME_FOLDER:
        showBox(withErrorCode(text(Texts::invalidGameFolder)), wxOK | wxICON_EXCLAMATION);
        postToCore(makeEvent(EVT_QUIT));
        break;
    case EVT_UI_PATCH_FILE_MISSING:
        showBox(text(Texts::patchFileMissing) + "\n" + wxString::FromUTF8(BuildSettings::fullDownloadUrl),
                wxOK | wxICON_EXCLAMATION);
        postToCore(makeEvent(EVT_QUIT));
        break;
    case EVT_UI_STATUS_UPDATING_GAME:
        if (window != nullptr) {
            window->setBusy(true);
            window->setStatusText(text(Texts::updatingGame));
        }
        break;
    case EVT_UI_STATUS_UPDATING_LAUNCHER:
        if (window != nullptr) {
            window->setBusy(true);
            window->setStatusText(text(Texts::updatingLauncher));
        }
        break;
    case EVT_UI_STATUS_UPDATE_COMPLETE:
        if (window != nullptr) {
            window->setBusy(false);
            window->setStatusText(text(Texts::updateComplete));
            window->setUpToDate();
        }
        break;
    case EVT_UI_DOWNLOADING_FILE:
        updateProgress.nextArchive();
        showOverall();
        if (window != nullptr) {
            window->setBusy(true);
            // The pulse stops before the bar is reset, otherwise a later tick would put the
            // waiting display back over the real progress.
            pulseTimer.Stop();
            window->setProgress(0);
            const auto& name = static_cast<const EventText&>(*event).text;
            window->addLogLine(text(Texts::downloading) + wxString::FromUTF8(name), false, true);
            // The dashes stand in for a speed until the first bytes of the file arrive.
            window->addLogLine(text(Texts::downloadSpeed) + " --", false, true);
        }
        break;
    case EVT_UI_CHECKING_FILE:
        updateProgress.downloadsOver();
        showOverall();
        if (window != nullptr) {
            window->setBusy(true);
            // Checking reports no ratio here, so the repeating pulse shows activity until a
            // progress or completion event stops it.
            pulseTimer.Start(settings.pulsePeriodMs, wxTIMER_CONTINUOUS);
            window->addLogLine(text(Texts::fileDownloaded), true, false);
            window->addLogLine(text(Texts::checkingFile), false, true);
        }
        break;
    case EVT_UI_INSTALLING_FILE:
        if (window != nullptr) {
            window->setBusy(true);
            pulseTimer.Stop();
            window->setProgress(0);
            const auto& name = static_cast<const EventText&>(*event).text;
            window->addLogLine(text(Texts::installing) + wxString::FromUTF8(name), false, true);
        }
        break;
    case EVT_UI_DOWNLOADING_LAUNCHER:
        if (window != nullptr) {
            window->setBusy(true);
            window->addLogLine(text(Texts::downloadingLauncher), false, true);
            window->addLogLine(text(Texts::downloadSpeed) + " --", false, true);
        }
        break;
    case EVT_UI_RESTARTING:
        if (window != nullptr)
            window->addLogLine(text(Texts::restarting), false, true);
        break;
    case EVT_UI_PATCH_NOTE_URL:
        if (window != nullptr)
            window->setPatchNoteUrl(static_cast<const EventText&>(*event).text);
        break;
    case EVT_UI_DOWNLOAD_SPEED:
        // Only stored: the value is shown, and fed to the overall estimate, when the next download
        // progress event arrives.
        downloadSpeed = static_cast<const EventTemplate<double>&>(*event).value;
        break;
    case EVT_UI_ERROR_DETAILS: {
        const ErrorContainer& error = static_cast<const EventError&>(*event).error;
        lastErrorCode = error.number();
        // Copied because the event does not outlive its handling, while later boxes still need the
        // number and the message.
        lastErrorReceived = error;
        break;
    }
    case EVT_UI_INSTALL_PROGRESS:
        if (window != nullptr) {
            const auto& ratio = static_cast<const EventRatio&>(*event);
            int percent = 0;
            // Equality is tested first, so 0 of 0 counts as finished and is never divided.
            // Otherwise 3 of 8 gives 37.5, cut to 37.
            if (ratio.done == ratio.total) {
                percent = 100;
            } else if (std::fabs(ratio.total) > 0.0001) {
                double value = ratio.done * 100.0 / ratio.total;
                // Converting NaN, infinity or a value too large for int is undefined behaviour, so
                // such results are logged and shown as 0.
                if (std::isfinite(value) && std::fabs(value) < 1e9) {
                    percent = static_cast<int>(value);
                } else {
                    LOG(ERROR, "Probl\xEF\xBF\xBDme de pourcentage UI");
                    percent = 0;
                }
            }
            stopPulse();
            window->setProgress(percent);
        }
        break;
    case EVT_UI_DOWNLOAD_PROGRESS:
        if (window != nullptr) {
            const auto& ratio = static_cast<const EventRatio&>(*event);
            // Fed before the finished case breaks out below, so the last bytes of a file also
            // count towards the overall progress.
            updateProgress.progress(ratio.done, ratio.total, downloadSpeed, UpdateProgress::Clock::now());
            showOverall();
            if (ratio.done == ratio.total) {
                stopPulse();
                window->setProgress(100);
                break;
            }
            int percent = 0;
            if (ratio.total != 0.0) {
                double value = ratio.done * 100.0 / ratio.total;
                percent = std::isfinite(value) && std::fabs(value) < 1e9 ? static_cast<int>(value) : 0;
            }
            stopPulse();
            window->setProgress(percent);
            // Nothing of the file yet (each download starts with such a reset): the line keeps its " --".
            if (ratio.done == 0.0)
                break;
            window->addLogLine(text(Texts::downloadSpeed) + wxString::FromUTF8(formatSpeed(downloadSpeed)) +
                                   " (" + wxString::FromUTF8(formatSize(ratio.done)) + " / " +
                                   wxString::FromUTF8(formatSize(ratio.total)) + ")",
                               true, false);
        }
        break;
    case EVT_UI_LAUNCHER_DOWNLOAD_FAILED:
        showBox(withErrorCode(text(Texts::launcherDownloadFailed)), wxOK | wxICON_ERROR);
        postFirstFollowUp(*event);
        break;
    case EVT_UI_CANNOT_CONNECT:
        showBox(withErrorCode(text(Texts::cannotConnect)), wxOK | wxICON_INFORMATION);
        break;
    case EVT_UI_NO_INTERNET:
        showBox(withErrorCode(text(Texts::unableInternet)), wxOK | wxICON_EXCLAMATION);
        postFirstFollowUp(*event);
        break;
    case EVT_UI_CORRUPTED_FILE:
        showBox(text(Texts::corruptedFile), wxOK | wxICON_EXCLAMATION);
        postFirstFollowUp(*event);
        break;
    case EVT_UI_ASK_REPORT_CONSENT:
        Dialogs::askReportConsent(window, settings.core);
        break;
    case EVT_UI_CLOSE:
        closingSequence();
        break;
    case EVT_UI_ASK_CERTIFICATE:
        Dialogs::askCertificate(window, settings.core);
        break;
    case EVT_UI_ACCESS_DENIED: {
        // The path is inserted as it is, never read as a format.
        wxString message = text(Texts::accessDenied);
        // The last argument limits the replacement to the first "%s", and a "%" within the path
        // itself stays untouched.
        message.Replace("%s", wxString::FromUTF8(lastErrorReceived.message), false);
        showBox(message, wxOK | wxICON_ERROR);
        postToCore(makeEvent(EVT_DIALOG_DISMISSED));
        break;
    }
    case EVT_UI_GAMES_FILE_INVALID:
        showBox(text(Texts::gamesFileInvalid), wxOK | wxICON_ERROR);
        postToCore(makeEvent(EVT_DIALOG_DISMISSED));
        break;
    case EVT_UI_NEWS:
        if (window != nullptr)
            window->showNews(static_cast<const EventNews&>(*event).value);
        break;
    case EVT_UI_STATUS_READING_NEWS:
        if (window != nullptr)
            window->setStatusText(text(Texts::readNews));
        break;
    case EVT_UI_DISK_SPACE_LOW:
        askDiskSpace(static_cast<const EventInteger64&>(*event).value);
        break;
    case EVT_UI_SERVER_FILE_UNAVAILABLE:
        showBox(withErrorCode(text(Texts::serverFileUnavailable)), wxOK | wxICON_INFORMATION);
        break;
    case EVT_UI_START_COUNTDOWN:
        LOG(TRACE, "UI Compte a rebours");
        countdownTimer.Start(settings.countdownPeriodMs, wxTIMER_CONTINUOUS);
        break;
    case EVT_UI_UPDATES_NOT_VERIFIED:
        if (window != nullptr)
            window->addLogLine(text(Texts::updatesNotVerified), false, true);
        break;
    case EVT_UI_UPDATE_PLAN:
        updateProgress.start(static_cast<const EventUpdatePlan&>(*event).value);
        showOverall();
        break;
    case EVT_UI_NO_UPDATE:
        updateProgress.clear();
        showOverall();
        if (window != nullptr) {
            window->setBusy(false);
            window->addLogLine(text(Texts::noUpdate), false, true);
            // Nothing was installed: the game was current already.
            if (!window->isUpToDate())
                window->setStatusText(text(Texts::gameIsCurrent));
            stopPulse();
            window->setUpToDate();
        }
        break;
    case EVT_UI_CHECKING_UPDATES:
        if (window != nullptr) {
            window->setStatusText(text(Texts::checkingUpdates));
            window->setChecking(true);
            pulseTimer.Start(settings.pulsePeriodMs, wxTIMER_CONTINUOUS);
            // One shot: it fires only if the check is still unanswered after the notice delay,
            // since EVT_UI_CHECK_ANSWERED stops it.
            waitingTimer.StartOnce(settings.waitingNoticeMs);
        }
        break;
    case EVT_UI_CHECK_ANSWERED:
        waitingTimer.Stop();
        if (window != nullptr) {
            stopPulse();
            window->setChecking(false);
        }
        break;
    case EVT_UI_UPDATE_STOPPED:
        showUpdateStopped(*event);
        break;
    case EVT_UI_ASK_FIRST_INSTALL:
        askFirstInstall(*event);
        break;
    default:
        LOG(TRACE, "Event recu inconnu : type %i", event->type);
        break;
    }
}

void wxUICore::showOverall() {
    if (mainWindow != nullptr)
        mainWindow->setOverallText(wxString::FromUTF8(updateProgress.text()));
}

// Declining posts the first follow-up. Accepting and saving the options posts EVT_OPTIONS_CHANGED
// and then the second follow-up, if there is one, so Core hears of the new settings before it goes
// on. Leaving the options without saving posts EVT_DIALOG_DISMISSED.
void wxUICore::askNetworkSettings(const Event& event) {
    wxString question = text(Texts::unableInternet) + " " + text(Texts::defineNetwork);
    int answer =
        Prompter::messageBox(question, text(Texts::networkCaption), wxYES_NO | wxICON_QUESTION, nullptr);
    if (answer != wxYES) {
        postFirstFollowUp(event);
        return;
    }
    if (Dialogs::editOptions(mainWindow)) {
        postToCore(makeEvent(EVT_OPTIONS_CHANGED));
        const auto* callbacks = dynamic_cast<const EventCallbacks*>(&event);
        if (callbacks != nullptr && callbacks->followUpEvents.size() >= 2)
            postToCore(callbacks->followUpEvents[1]);
    } else {
        postToCore(makeEvent(EVT_DIALOG_DISMISSED));
    }
}

void wxUICore::askDiskSpace(std::int64_t missingBytes) {
    // A second low-space notice while the question is on screen is the same question.
    if (diskSpaceDialogOpen)
        return;
    // Set before the box opens and cleared after the answer has been handled, because events are
    // still dispatched while the box waits.
    diskSpaceDialogOpen = true;
    std::string question;
    std::string missing = formatSizeInText(static_cast<double>(missingBytes));
    try {
        question = (boost::format(localise(Texts::diskSpaceLow)) % missing).str();
    } catch (const boost::io::format_error&) {
        question = localise(Texts::diskSpaceLow);
    }
    int answer = showBox(wxString::FromUTF8(question), wxYES_NO | wxICON_INFORMATION, false);
    if (answer == wxNO)
        postToCore(makeEvent(EVT_QUIT));
    diskSpaceDialogOpen = false;
}

// One step per tick. From 5, five ticks show 5, 4, 3, 2 and 1, and the sixth stops the timer,
// resets the count for a later countdown, disables Play and posts EVT_PLAY. A tick under an open
// dialog returns early and leaves the count as it was.
void wxUICore::OnCountdownTimer(wxTimerEvent&) {
    // The game never starts under an open dialog: the countdown goes on once the player has answered.
    if (modalDialogs.count() > 0)
        return;
    if (mainWindow != nullptr)
        mainWindow->enablePlay(true);
    if (countdown > 0) {
        if (mainWindow != nullptr) {
            mainWindow->setPlayLabel(
                wxString::FromUTF8((boost::format("%1% (%2%)") % localise(Texts::play) % countdown).str()));
            mainWindow->showCountdown(countdown);
        }
        --countdown;
        return;
    }
    countdownTimer.Stop();
    countdown = 5;
    if (mainWindow != nullptr) {
        mainWindow->hideCountdown();
        mainWindow->enablePlay(false);
    }
    postToCore(makeEvent(EVT_PLAY));
}

// Does nothing unless a countdown is running, so a stray call cannot alter the Play button. The
// count goes back to 5 so that the next countdown starts in full.
void wxUICore::cancelCountdown() {
    if (!countdownTimer.IsRunning())
        return;
    LOG(INFO, "Compte a rebours annule par le joueur");
    countdownTimer.Stop();
    countdown = 5;
    if (mainWindow != nullptr) {
        mainWindow->hideCountdown();
        mainWindow->setPlayLabel(text(Texts::play));
        mainWindow->enablePlay(true);
    }
}

void wxUICore::OnPulseTimer(wxTimerEvent&) {
    if (mainWindow != nullptr)
        mainWindow->showPleaseWait(text(Texts::pleaseWait));
}

void wxUICore::closingSequence() {
    // Core may ask more than once (Play and a quit close together): the first request closes.
    if (closing)
        return;
    // Core is told first. From the next line on, postToCore drops everything except
    // EVT_UI_CLOSING, so answers from dialogs that are being ended do not reach Core.
    postToCore(makeEvent(EVT_UI_CLOSING));
    closing = true;
    countdownTimer.Stop();
    pulseTimer.Stop();
    waitingTimer.Stop();
    // Open dialogs end first, as a cancel; the window goes once every one of them has returned, from the
    // main loop, so no dialog and no handler is left running on a destroyed window.
    modalDialogs.closeAll([this] { CallAfter(&wxUICore::finishClosing); });
}

// Last stage, run from the main loop once the dialogs have returned. The pause holds up the GUI
// thread, so the window does not react during it.
void wxUICore::finishClosing() {
    wxMilliSleep(static_cast<unsigned long>(settings.closingPauseMs));
    if (mainWindow != nullptr) {
        if (mainWindow->Destroy())
            LOG(DEBUG, "Suppression de l'UI programmee");
        else
            LOG(DEBUG, "Probleme de suppression de l'UI");
        // The toolkit deletes a top-level window later, when idle, so the pointer is cleared now
        // and handlers that still run skip the window.
        mainWindow = nullptr;
    }
    // The loop ends even if some other window were left: EVT_UI_ENDED must reach Core.
    ExitMainLoop();
}

} // namespace Dravik
