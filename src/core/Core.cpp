/*
 * Builds and tears down the controller and routes its events. The GUI, the news reader and the
 * downloads report through handleEvent, which reads the current step to decide whether an event
 * counts, then calls a reaction or resumes runUpdateSequence. Answers travel back through
 * postToUI, which drops them while no GUI is registered. The registered GUI pointer and the last
 * download error are kept between events, so the order in which events arrive matters.
 */
#include "core/Core.h"

#include "core/Log.h"
#include "core/NewsReader.h"
#include "core/Options.h"
#include "core/OrvaneRssItem.h"
#include "core/UICore.h"
#include "system/InstanceLock.h"
#include "system/VolumeSpace.h"
#include "xml/LocalGameConfig.h"
#include "xml/PatchConfig.h"

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <curl/curl.h>
#include <thread>

namespace fs = std::filesystem;

namespace Dravik {

Core::Core() : instanceMutex(std::make_unique<InstanceLock>()) {
    // Pairs with curl_global_cleanup in the destructor. main creates Core before the GUI thread is
    // started, which matters because this call is not thread safe in every libcurl.
    curl_global_init(CURL_GLOBAL_ALL);
    std::srand(static_cast<unsigned>(std::time(nullptr)));
}

Core::~Core() {
    // The news reader posts to this object: it ends first.
    news.reset();
    // Downloads end before the lock is released and before libcurl is cleaned up, since no
    // transfer may still be running at that point.
    stopDownloadManager();
    releaseInstanceMutex();
    releaseSingletons();
    curl_global_cleanup();
}

namespace {

// What the download manager reports about an update's files: none of it concerns a stopped update, whose
// Retry asks for its files again.
bool concernsRunningUpdate(int type) {
    // The error details event is not listed, so lastDownloadError is still updated while the
    // update is stopped.
    switch (type) {
    case EVT_DOWNLOAD_SIZE:
    case EVT_DOWNLOAD_PROGRESS:
    case EVT_DOWNLOAD_DONE:
    case EVT_DOWNLOAD_FAILED:
    case EVT_DOWNLOAD_RETRYING:
    case EVT_DOWNLOAD_SERVER_ERROR:
        return true;
    default:
        return false;
    }
}

} // namespace

void Core::handleEvent(EventPtr event) {
    // Late download events would otherwise count files or open boxes for an update the player has
    // already been told is stopped.
    if (step == CoreStep::UpdateStopped && concernsRunningUpdate(event->type)) {
        LOG(TRACE, "Evenement de telechargement ignore, mise a jour arretee : %i", event->type);
        return;
    }
    switch (event->type) {
    case EVT_TEST:
        LOG(TRACE, "evenement test");
        break;
    // With no question pending, a dismissed dialog closes the GUI in LocalGames and RemoteConfig,
    // and does nothing in GameUpdate.
    case EVT_DIALOG_DISMISSED:
        // The network question left without new settings gives the update up; Play stays possible.
        if (pendingStop && (step == CoreStep::RemoteConfig || step == CoreStep::GameUpdate))
            onEndUpdate(*pendingStop);
        else if (step == CoreStep::LocalGames || step == CoreStep::RemoteConfig)
            closeUI();
        break;
    case EVT_UI_STARTED:
        LOG(TRACE, "UI demarree");
        // The GUI must be registered first: whatever the news or the sequence posted before that
        // would be dropped by postToUI.
        setUI(static_cast<const EventUIStarted&>(*event).ui);
        startNews();
        runUpdateSequence();
        break;
    case EVT_UI_CLOSING:
        // From here on postToUI and closeUI do nothing, so later events cannot reach a window that
        // is going away.
        setUI(nullptr);
        break;
    case EVT_UI_ENDED:
        requestStop();
        break;
    case EVT_GAME_FOLDER_CHOSEN:
        onGameFolderChosen(static_cast<const EventText&>(*event).text);
        break;
    case EVT_DOWNLOAD_ERROR_DETAILS:
        // Failure and retry events carry only a download id. Their reactions copy the reason from
        // here, so the details have to arrive before them.
        lastDownloadError = static_cast<const EventError&>(*event).error;
        break;
    case EVT_DOWNLOAD_SIZE:
        onDownloadSize(*event);
        break;
    case EVT_OPTIONS_CHANGED:
        onOptionsChanged();
        break;
    case EVT_PLAY:
        // After a stopped update Play works only if the installed game is whole; otherwise the
        // press is ignored, as UpdateStopped is not among the checking steps below.
        if (step == CoreStep::WaitingForPlay || (step == CoreStep::UpdateStopped && installedGameIsWhole())) {
            updateFinished = false;
            step = CoreStep::Launch;
            runUpdateSequence();
        } else if (step >= CoreStep::LocalGames && step <= CoreStep::Report) {
            LOG(INFO, "Jouer demande pendant la verification : le jeu demarrera s'il est a jour");
            playRequested = true;
        }
        break;
    case EVT_DOWNLOAD_PROGRESS:
        onDownloadProgress(*event);
        break;
    case EVT_DOWNLOAD_DONE:
        onDownloadDone();
        break;
    case EVT_DOWNLOAD_FAILED:
        onDownloadFailed(static_cast<const EventInteger&>(*event).value);
        break;
    case EVT_DOWNLOAD_RETRYING:
        onDownloadTrouble(static_cast<const EventInteger&>(*event).value,
                          "Erreur mineure durant le telechargement d'un fichier", EVT_UI_CANNOT_CONNECT);
        break;
    case EVT_DOWNLOAD_SERVER_ERROR:
        onDownloadTrouble(static_cast<const EventInteger&>(*event).value,
                          "Erreur majeure durant le telechargement d'un fichier, cote serveur",
                          EVT_UI_SERVER_FILE_UNAVAILABLE);
        break;
    case EVT_DL_STOPPED:
        LOG(DEBUG, "Le Download manager s'est termine ?");
        break;
    case EVT_RESTART_NOW:
        restartIntoNewLauncher();
        break;
    case EVT_QUIT:
        closeUI();
        break;
    // Unlike EVT_SHUTDOWN, this holds the handler for a second when there is a GUI to close, and
    // no other event is handled here meanwhile.
    case EVT_SHUTDOWN_AND_WAIT:
        postToDownloadManager(makeEvent(EVT_DL_STOP));
        if (ui != nullptr) {
            closeUI();
            std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        }
        break;
    case EVT_SHUTDOWN:
        postToDownloadManager(makeEvent(EVT_DL_STOP));
        closeUI();
        break;
    case EVT_REPORT_SENT:
        onReportSent(static_cast<const EventInteger&>(*event).value);
        break;
    case EVT_CONTINUE:
        runUpdateSequence();
        break;
    case EVT_REPORT_CONSENT_ANSWERED:
        onReportConsentAnswered();
        break;
    case EVT_CERTIFICATE_DIALOG_DONE:
        runUpdateSequence();
        break;
    case EVT_IGNORED:
        break;
    case EVT_RETRY:
        retryUpdate();
        break;
    case EVT_END_UPDATE:
        onEndUpdate(static_cast<const EventUpdateStopped&>(*event));
        break;
    case EVT_NEWS_READ:
        postToUI(makeEvent<EventNews>(EVT_UI_NEWS, static_cast<const EventNews&>(*event).value));
        break;
    case EVT_FIRST_INSTALL_ACCEPTED:
        onFirstInstallAnswer(true);
        break;
    case EVT_FIRST_INSTALL_DECLINED:
        onFirstInstallAnswer(false);
        break;
    default:
        LOG(ERROR, "Unknown event : %i", event->type);
        break;
    }
}

void Core::releaseSingletons() {
    Options::destroy();
    LocalGameConfig::destroy();
    PatchConfig::destroy();
}

// The destructor and relocateTo release the lock as well, so releaseInstanceMutex must stand being
// called more than once.
void Core::onStop() {
    LOG(INFO, "Free System Mutex");
    releaseInstanceMutex();
}

void Core::setUI(UICore* newUi) {
    ui = newUi;
    if (ui != nullptr)
        LOG(TRACE, "UI definie");
    else
        LOG(TRACE, "UI supprimee");
}

// This only asks. The pointer stays set until EVT_UI_CLOSING arrives, so events can still be
// posted to the GUI in between.
void Core::closeUI() {
    if (ui != nullptr)
        ui->requestClose();
}

void Core::postToUI(EventPtr event) {
    if (ui != nullptr)
        ui->postEvent(std::move(event));
}

void Core::postErrorToUI(const ErrorContainer& error) {
    if (ui != nullptr)
        ui->postEvent(makeEvent<EventError>(EVT_UI_ERROR_DETAILS, error));
}

// A probe in the settings replaces the real query. Callers take a negative result as unknown and
// skip their space checks.
std::int64_t Core::freeSpace() const {
    if (settings.freeSpaceProbe)
        return settings.freeSpaceProbe();
    // Unknown is not "no room": a failed query must not warn the player on every progress event.
    return availableSpace(".");
}

} // namespace Dravik
