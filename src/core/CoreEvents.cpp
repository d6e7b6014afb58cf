/*
 * Holds Core's reactions to downloads, to the player's choice of folder and to changed options. A
 * failed download is matched by id to its DownloadRecord, whose failure count decides between
 * asking for network settings and stopping the update; a download without a record is the
 * launcher's own. The reason comes from lastDownloadError, set by an earlier event. The records
 * are shared under recordsMutex, which is released before the GUI is told or the update is
 * stopped. Option and report answers are saved, then the update sequence goes on.
 */
#include "core/Core.h"

#include "core/GameFiles.h"
#include "core/Log.h"
#include "core/Options.h"
#include "core/UICore.h"
#include "net/Downloader.h"
#include "system/ProcessManager.h"

namespace fs = std::filesystem;

namespace Dravik {

void Core::onDownloadSize(const Event& event) {
    const auto& sizeEvent = static_cast<const EventDownloadSize&>(event);
    std::int64_t size = sizeEvent.value.second;
    std::int64_t available = freeSpace();
    // A negative value means the free space is unknown, and nothing is shown. With 40 free, a size
    // of 100 is over the limit of 80 and the event carries the missing 60.
    if (available >= 0 && size > 2 * available) {
        LOG(WARN, "TAILLE INSUFISANTE [dl %i : size %lld]", sizeEvent.value.first,
            static_cast<long long>(size));
        postToUI(makeEvent<EventInteger64>(EVT_UI_DISK_SPACE_LOW, size - available));
    }
}

void Core::onDownloadProgress(const Event& event) {
    const auto& progress = static_cast<const DownloadProgressEvent&>(event);
    std::int64_t available = freeSpace();
    // This is only logged, as it can be true for every progress event of a download.
    if (available >= 0 && static_cast<double>(available) < progress.total)
        LOG(INFO, "La place disponible risque d'etre insuffisante");
    postToUI(makeEvent<EventTemplate<double>>(EVT_UI_DOWNLOAD_SPEED, progress.speed));
    postToUI(makeEvent<EventRatio>(EVT_UI_DOWNLOAD_PROGRESS, progress.done, progress.total));
}

void Core::onDownloadDone() {
    // Sets the display to idle and full, whatever the last progress event said.
    postToUI(makeEvent<EventTemplate<double>>(EVT_UI_DOWNLOAD_SPEED, 0.0));
    postToUI(makeEvent<EventRatio>(EVT_UI_DOWNLOAD_PROGRESS, 100.0, 100.0));
    // The step alone tells the launcher's download from a game file, so it must be LauncherUpdate
    // before that download can finish.
    if (step == CoreStep::LauncherUpdate) {
        onLauncherDownloaded();
        return;
    }
    ++downloadedCount;
    onGameFileDownloaded();
}

void Core::addDownloadRecord(DownloadRecord record) {
    // Adding may move the whole vector, which would break a loop over the records running under
    // the same lock.
    std::lock_guard<std::mutex> lock(recordsMutex);
    downloadRecords.push_back(std::move(record));
}

namespace {

// The download could not be written on this machine (no permission, disk full): network settings would
// not help, the player must see which file.
bool isLocalWriteFailure(const ErrorContainer& error) {
    return error.is(Errors::LocalWriteFailed) || error.is(Errors::DiskSpaceLow);
}

} // namespace

void Core::onDownloadFailed(int downloadId) {
    LOG(ERROR, "Erreur durant le téléchargement d'un fichier");
    const bool localFailure = isLocalWriteFailure(lastDownloadError);
    if (localFailure)
        LOG(ERROR, "Ecriture impossible : %s", lastDownloadError.message.c_str());
    std::unique_lock<std::mutex> lock(recordsMutex);
    for (DownloadRecord& record : downloadRecords) {
        if (record.downloadId != downloadId)
            continue;
        record.error = lastDownloadError;
        // Copied while the lock is held: once it is released, `record` may no longer be valid.
        const ErrorContainer error = record.error;
        // The count is shared with onDownloadTrouble. A file that fails at once has 0 and leads to
        // the network question; one whose retry was already shown has 1, so the update stops.
        const int failures = record.failureCount++;
        lock.unlock();
        if (localFailure) {
            postErrorToUI(error);
            postToUI(makeEvent<EventError>(EVT_UI_ACCESS_DENIED, error));
            stopUpdate(UpdateStop::DownloadFailed, error);
        } else if (failures == 0) {
            askNetworkSettings(UpdateStop::DownloadFailed, error, true);
        } else {
            postErrorToUI(error);
            postToUI(makeEvent<EventCallbacks>(EVT_UI_NO_INTERNET, std::vector<EventPtr>{}));
            stopUpdate(UpdateStop::DownloadFailed, error);
        }
        // The loop must not go on: the lock is released and the records may have changed.
        return;
    }
    lock.unlock();
    // Only the launcher's own download has no record.
    ErrorContainer error = localFailure ? lastDownloadError : ErrorContainer(Errors::NoInternet);
    postErrorToUI(error);
    postToUI(makeEvent<EventCallbacks>(EVT_UI_LAUNCHER_DOWNLOAD_FAILED, std::vector<EventPtr>{}));
    stopUpdate(UpdateStop::LauncherUpdateFailed, error);
}

// Transient failures are shown once per file and counted afterwards; a file missing (or wrong) on the
// server ends the update, since asking again would only get the same answer.
void Core::onDownloadTrouble(int downloadId, const char* logMessage, int messageEvent) {
    LOG(ERROR, "%s", logMessage);
    // The message event also tells the two kinds of trouble apart, so a new caller must pass the
    // right one.
    const bool missing = messageEvent == EVT_UI_SERVER_FILE_UNAVAILABLE;
    std::unique_lock<std::mutex> lock(recordsMutex);
    for (DownloadRecord& record : downloadRecords) {
        if (record.downloadId != downloadId)
            continue;
        record.error = lastDownloadError;
        const ErrorContainer error = record.error;
        const bool first = record.failureCount++ == 0;
        lock.unlock();
        if (first) {
            postErrorToUI(error);
            postToUI(makeEvent(messageEvent));
        }
        // Kept outside the first-failure test: a file that had a transient failure before and then
        // proves missing still ends the update, without a second message.
        if (missing)
            stopUpdate(UpdateStop::ArchiveMissing, error);
        return;
    }
    lock.unlock();
    // The launcher's own download: a file missing on the server ends it, with the launcher's own box;
    // a transient failure is retried and shown once.
    if (missing) {
        ErrorContainer error(Errors::NoInternet);
        postErrorToUI(error);
        postToUI(makeEvent<EventCallbacks>(EVT_UI_LAUNCHER_DOWNLOAD_FAILED, std::vector<EventPtr>{}));
        stopUpdate(UpdateStop::LauncherUpdateFailed, error);
        return;
    }
    postErrorToUI(ErrorContainer(Errors::CannotConnect));
    postToUI(makeEvent(messageEvent));
}

// The copy started in the chosen folder makes it its working folder and runs there. A folder without the
// game is where the player wants it installed.
void Core::onGameFolderChosen(const std::string& folder) {
    if (step != CoreStep::LocalGames) {
        LOG(ERROR, "Chemin choisi, mais on sait pas quoi en faire");
        return;
    }
    LOG(DEBUG, "%s", folder.c_str());
    std::error_code error;
    const fs::path chosen(folder);
    // Compares the folders themselves, so another spelling of the working folder matches. If the
    // comparison fails, for instance because the folder does not exist, the result is false.
    const bool here = !folder.empty() && fs::equivalent(chosen, workingFolder, error);
    const bool hasGame = fs::is_directory(chosen, error) && fs::exists(chosen / GameFiles::gamesFile, error);
    if (here && hasGame) {
        // The game came into this folder meanwhile: nothing to move.
        runUpdateSequence();
        return;
    }
    if (!folder.empty() && !hasGame && holdsNoGame(chosen)) {
        chooseFirstInstall(chosen, here);
        return;
    }
    // What is left is a folder with the game, which is moved to, or an empty or unsuitable choice,
    // which is refused. The step stays LocalGames, so the player can choose again.
    bool valid = fs::is_directory(chosen, error);
    if (!valid)
        LOG(ERROR, "Le nouveau repertoire n'existe pas");
    else
        valid = hasGame;
    if (!valid) {
        postErrorToUI(ErrorContainer(Errors::InvalidGameFolder));
        postToUI(makeEvent(EVT_UI_INVALID_GAME_FOLDER));
        return;
    }
    relocateTo(chosen);
}

void Core::relocateTo(const fs::path& folder) {
    fs::path destination = folder / fs::path(executablePath).filename();
    try {
        // copy_file reports an error when its destination exists, so an older launcher there is
        // removed first. If that fails, this run simply goes on.
        if (fs::exists(destination))
            fs::remove(destination);
    } catch (const fs::filesystem_error& failure) {
        LOG(ERROR, "Exception : %s", failure.what());
        return;
    }
    try {
        if (!fs::exists(executablePath)) {
            LOG(ERROR, "Probleme d'acces au fichier telecharge");
            return;
        }
        fs::copy_file(executablePath, destination);
        // Done only after the copy succeeded; a failed copy leaves this window open.
        closeUI();
        LOG(INFO, "Free System Mutex");
        // The lock goes before the launch, or the copy could find it still held by this run.
        releaseInstanceMutex();
        ProcessLaunchRequest request;
        request.executable = destination.string();
        ProcessManager::launch(request);
    } catch (const fs::filesystem_error& failure) {
        LOG(ERROR, "Exception : %s", failure.what());
    }
}

void Core::onOptionsChanged() {
    // New settings: the question that could have given the update up is answered.
    pendingStop.reset();
    LOG(TRACE, "Sauvegarde des options...");
    if (!Options::instance().save())
        LOG(TRACE, "Impossible de sauvegarder les options");
    postToDownloadManager(makeEvent(EVT_DL_OPTIONS_CHANGED));
    // In any other step the change goes no further than the saved options and the download
    // manager.
    if (step == CoreStep::RemoteConfig)
        runUpdateSequence();
}

void Core::onReportSent(int reportNumber) {
    Options::instance().setReportNumber(reportNumber);
    // A failed save does not hold up the update; the number stays set for this run.
    if (!Options::instance().save())
        LOG(TRACE, "Impossible de sauvegarder les options");
    runUpdateSequence();
}

void Core::onReportConsentAnswered() {
    // With consent the sequence waits for EVT_REPORT_SENT, whose reaction resumes it; without
    // consent it goes on at once.
    if (Options::instance().isReportAllowed())
        reportHardware();
    else
        runUpdateSequence();
}

void Core::postToDownloadManager(EventPtr event) {
    EventHandler::post(&Downloader::instance(), std::move(event));
}

} // namespace Dravik
