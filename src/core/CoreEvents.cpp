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
    if (available >= 0 && size > 2 * available) {
        LOG(WARN, "TAILLE INSUFISANTE [dl %i : size %lld]", sizeEvent.value.first,
            static_cast<long long>(size));
        postToUI(makeEvent<EventInteger64>(EVT_UI_DISK_SPACE_LOW, size - available));
    }
}

void Core::onDownloadProgress(const Event& event) {
    const auto& progress = static_cast<const DownloadProgressEvent&>(event);
    std::int64_t available = freeSpace();
    if (available >= 0 && static_cast<double>(available) < progress.total)
        LOG(INFO, "La place disponible risque d'etre insuffisante");
    postToUI(makeEvent<EventTemplate<double>>(EVT_UI_DOWNLOAD_SPEED, progress.speed));
    postToUI(makeEvent<EventRatio>(EVT_UI_DOWNLOAD_PROGRESS, progress.done, progress.total));
}

void Core::onDownloadDone() {
    postToUI(makeEvent<EventTemplate<double>>(EVT_UI_DOWNLOAD_SPEED, 0.0));
    postToUI(makeEvent<EventRatio>(EVT_UI_DOWNLOAD_PROGRESS, 100.0, 100.0));
    if (step == CoreStep::LauncherUpdate) {
        onLauncherDownloaded();
        return;
    }
    ++downloadedCount;
    onGameFileDownloaded();
}

void Core::addDownloadRecord(DownloadRecord record) {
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
    std::lock_guard<std::mutex> lock(recordsMutex);
    for (DownloadRecord& record : downloadRecords) {
        if (record.downloadId != downloadId)
            continue;
        record.error = lastDownloadError;
        if (localFailure) {
            postErrorToUI(record.error);
            postToUI(makeEvent<EventError>(EVT_UI_ACCESS_DENIED, record.error));
            ++record.failureCount;
        } else if (record.failureCount == 0) {
            postToUI(makeEvent<EventCallbacks>(
                EVT_UI_ASK_NETWORK_SETTINGS,
                std::vector<EventPtr>{makeEvent(EVT_QUIT), makeEvent(EVT_OPTIONS_CHANGED)}));
            ++record.failureCount;
        } else {
            postErrorToUI(record.error);
            postToUI(
                makeEvent<EventCallbacks>(EVT_UI_NO_INTERNET, std::vector<EventPtr>{makeEvent(EVT_QUIT)}));
        }
        return;
    }
    // Only the launcher's own download has no record.
    postErrorToUI(localFailure ? lastDownloadError : ErrorContainer(Errors::NoInternet));
    postToUI(makeEvent<EventCallbacks>(EVT_UI_LAUNCHER_DOWNLOAD_FAILED,
                                       std::vector<EventPtr>{makeEvent(EVT_QUIT)}));
}

// Transient and server-side failures: shown once per file, counted afterwards.
void Core::onDownloadTrouble(int downloadId, const char* logMessage, int messageEvent) {
    LOG(ERROR, "%s", logMessage);
    std::lock_guard<std::mutex> lock(recordsMutex);
    for (DownloadRecord& record : downloadRecords) {
        if (record.downloadId != downloadId)
            continue;
        record.error = lastDownloadError;
        if (record.failureCount == 0) {
            postErrorToUI(record.error);
            postToUI(makeEvent(messageEvent));
        }
        ++record.failureCount;
        return;
    }
    // The launcher's own download: a file missing on the server ends it, with the launcher's own box;
    // a transient failure is retried and shown once.
    if (messageEvent == EVT_UI_SERVER_FILE_UNAVAILABLE) {
        postErrorToUI(ErrorContainer(Errors::NoInternet));
        postToUI(makeEvent<EventCallbacks>(EVT_UI_LAUNCHER_DOWNLOAD_FAILED,
                                           std::vector<EventPtr>{makeEvent(EVT_QUIT)}));
        return;
    }
    postErrorToUI(ErrorContainer(Errors::CannotConnect));
    postToUI(makeEvent(messageEvent));
}

// The copy started in the chosen folder makes it its working folder and runs there.
void Core::onGameFolderChosen(const std::string& folder) {
    if (step != CoreStep::LocalGames) {
        LOG(ERROR, "Chemin choisi, mais on sait pas quoi en faire");
        return;
    }
    LOG(DEBUG, "%s", folder.c_str());
    std::error_code error;
    bool valid = fs::is_directory(folder, error);
    if (!valid)
        LOG(ERROR, "Le nouveau repertoire n'existe pas");
    else
        valid = fs::exists(fs::path(folder) / GameFiles::gamesFile, error);
    if (!valid) {
        postErrorToUI(ErrorContainer(Errors::InvalidGameFolder));
        postToUI(makeEvent(EVT_UI_INVALID_GAME_FOLDER));
        return;
    }

    fs::path destination = fs::path(folder) / fs::path(executablePath).filename();
    try {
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
        closeUI();
        LOG(INFO, "Free System Mutex");
        releaseInstanceMutex();
        ProcessLaunchRequest request;
        request.executable = destination.string();
        ProcessManager::launch(request);
    } catch (const fs::filesystem_error& failure) {
        LOG(ERROR, "Exception : %s", failure.what());
    }
}

void Core::onOptionsChanged() {
    LOG(TRACE, "Sauvegarde des options...");
    if (!Options::instance().save())
        LOG(TRACE, "Impossible de sauvegarder les options");
    postToDownloadManager(makeEvent(EVT_DL_OPTIONS_CHANGED));
    if (step == CoreStep::RemoteConfig)
        runUpdateSequence();
}

void Core::onReportSent(int reportNumber) {
    Options::instance().setReportNumber(reportNumber);
    if (!Options::instance().save())
        LOG(TRACE, "Impossible de sauvegarder les options");
    runUpdateSequence();
}

void Core::onReportConsentAnswered() {
    if (Options::instance().isReportAllowed())
        reportHardware();
    else
        runUpdateSequence();
}

void Core::postToDownloadManager(EventPtr event) {
    EventHandler::post(&Downloader::instance(), std::move(event));
}

} // namespace Dravik
