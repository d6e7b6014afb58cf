// The GUI's side of the update check and of its ends: what the window says while it waits, why an update
// stopped, and the offer of a first install.
#include "core/Localise.h"
#include "ui/wx/wxGUIMain.h"
#include "ui/wx/wxPrompter.h"
#include "ui/wx/wxText.h"
#include "ui/wx/wxTexts.h"
#include "ui/wx/wxUICore.h"

#include <boost/format.hpp>

#include <cstdio>

namespace Dravik {

// The check may already have ended, or the window may be gone, when the timer fires, so the text
// changes only while the window still reports that it is checking.
void wxUICore::OnWaitingTimer(wxTimerEvent&) {
    if (mainWindow != nullptr && mainWindow->isChecking())
        mainWindow->setStatusText(text(Texts::waitingServer));
}

namespace {

// The switch has no default case, so a compiler that warns about unhandled enumerators can point
// out a new UpdateStop. The return after it answers for a value outside the list.
const char* stopSentence(UpdateStop reason) {
    switch (reason) {
    case UpdateStop::ServerUnreachable:
        return Texts::stopServerUnreachable;
    case UpdateStop::ConfigUnreadable:
        return Texts::stopConfigUnreadable;
    case UpdateStop::ConfigMissing:
        return Texts::stopConfigMissing;
    case UpdateStop::ConfigRefused:
        return Texts::stopConfigRefused;
    case UpdateStop::ArchiveMissing:
        return Texts::stopArchiveMissing;
    case UpdateStop::DownloadFailed:
        return Texts::stopDownloadFailed;
    case UpdateStop::InstallStopped:
        return Texts::stopInstallStopped;
    case UpdateStop::LauncherUpdateFailed:
        return Texts::stopLauncherUpdateFailed;
    }
    return Texts::stopInstallStopped;
}

} // namespace

// The cast is unchecked, so callers must pass an EventUpdateStopped. The timers stop and the
// progress is cleared even without a window; clearing comes before showOverall, which draws the
// line from that progress.
void wxUICore::showUpdateStopped(const Event& event) {
    const auto& stopped = static_cast<const EventUpdateStopped&>(event);
    waitingTimer.Stop();
    stopPulse();
    updateProgress.clear();
    showOverall();
    if (mainWindow == nullptr)
        return;
    // Pads the number to five digits, so 42 is shown as "[00042]". It comes from this event's own
    // error, not from lastErrorCode.
    char code[16];
    std::snprintf(code, sizeof code, "%05d", stopped.error.number());
    mainWindow->showStopped(text(stopSentence(stopped.reason)) + " [" + code + "]",
                            text(stopped.playable ? Texts::stopCanPlay : Texts::stopRetryOnly),
                            wxString::FromUTF8(stopped.error.message), stopped.playable);
}

void wxUICore::askFirstInstall(const Event& event) {
    const auto& offer = static_cast<const EventFirstInstall&>(event);
    const std::string unknown = localise(Texts::unknownSize);
    // A negative size means the figure is not known, and the question then shows the localised
    // word for that.
    const std::string download =
        offer.downloadBytes >= 0 ? formatSizeInText(static_cast<double>(offer.downloadBytes)) : unknown;
    const std::string free =
        offer.freeBytes >= 0 ? formatSizeInText(static_cast<double>(offer.freeBytes)) : unknown;
    std::string question;
    try {
        // The localised text must have placeholders for these four values, in this order. If they
        // do not match, boost throws and the question is shown as written, without the values.
        question = (boost::format(localise(Texts::firstInstallQuestion)) % offer.version % offer.folder %
                    download % free)
                       .str();
    } catch (const boost::io::format_error&) {
        question = localise(Texts::firstInstallQuestion);
    }
    // Compares only when both sizes are known. With 500 bytes to download, 400 free adds the
    // warning, 500 free does not, and -1 skips the test.
    if (offer.downloadBytes >= 0 && offer.freeBytes >= 0 && offer.freeBytes < offer.downloadBytes)
        question += "\n" + localise(Texts::firstInstallTooSmall);
    // The first follow-up event stands for installing and the second for declining; with fewer
    // than two, the answer posts nothing.
    int answer = showBox(wxString::FromUTF8(question), wxYES_NO | wxICON_QUESTION);
    // Yes installs; No, or the box closed, declines.
    if (offer.followUpEvents.size() >= 2)
        postToCore(offer.followUpEvents[answer == wxYES ? 0 : 1]);
}

} // namespace Dravik
