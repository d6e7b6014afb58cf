#include "core/Core.h"

#include "core/FolderCopy.h"
#include "core/GameFiles.h"
#include "core/InstallJournal.h"
#include "core/Log.h"
#include "core/ManifestActions.h"
#include "core/UICore.h"
#include "net/Downloader.h"
#include "patch/CrcText.h"
#include "system/ArchiveManager.h"
#include "system/ArchiveOutputFolder.h"
#include "system/UnicodeForm.h"
#include "xml/LocalGameConfig.h"
#include "xml/Manifest.h"
#include "xml/PatchConfig.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <thread>

namespace fs = std::filesystem;

namespace Dravik {

namespace {

using GameFiles::downloadFolder;
constexpr const char* gamesFileName = GameFiles::gamesFile;
constexpr int extractionAttempts = 20;

// Both slash kinds split a server's name, so no build of the launcher reads "..\\x" as one name.
std::string lastComponent(const std::string& address) {
    size_t slash = address.find_last_of("/\\");
    return slash == std::string::npos ? address : address.substr(slash + 1);
}

// The file a download is kept in: named by the archive's place in the configuration's list, never by the
// server's name, so two addresses ending in the same name cannot share a file and no name can point out of
// the download folder. An address listed twice is kept once, under its first place.
std::string archiveFileName(const std::vector<std::shared_ptr<PatchFile>>& files, size_t index) {
    size_t first = index;
    for (size_t earlier = 0; earlier < index; ++earlier) {
        if (files[earlier]->paths.front()->path == files[index]->paths.front()->path) {
            first = earlier;
            break;
        }
    }
    return "archive-" + std::to_string(first + 1) + ".7z";
}

// Local write failures of the extraction (no room, no permission): another attempt writes the same bytes to
// the same volume.
bool isOutputFailure(const ErrorContainer& failure) {
    return failure.isKindOf(Errors::ArchiveItemFailed) &&
           (failure.code == ArchiveOutputFolder::CannotCreate ||
            failure.code == ArchiveOutputFolder::CannotWrite ||
            failure.code == ArchiveOutputFolder::CannotClose);
}

// Items the extraction refuses (names out of the folder, links, items that collide with each other).
bool isRefusedItem(const ErrorContainer& failure) {
    return failure.isKindOf(Errors::ArchiveItemFailed) && failure.code == ArchiveOutputFolder::Unsafe;
}

} // namespace

void Core::onGameFileDownloaded() {
    auto files = PatchConfig::instance().getFiles();
    if (files.empty()) {
        LOG(ERROR, "Erreur : Aucun fichier a telecharger durant ce patch");
        step = CoreStep::WaitingForPlay;
        updateFinished = true;
        runUpdateSequence();
        return;
    }
    gameWasUpdated = true;
    if (downloadedCount < 0 || static_cast<size_t>(downloadedCount) >= files.size()) {
        {
            std::lock_guard<std::mutex> lock(recordsMutex);
            downloadRecords.clear();
        }
        onGameFileInstalled();
        return;
    }

    const size_t index = static_cast<size_t>(downloadedCount);
    const auto& path = *files[index]->paths.front();
    LOG(INFO, "onGameFileDownloaded - On telecharge le fichier %s", path.path.c_str());
    std::string name = lastComponent(path.path);
    DownloadRecord record;
    record.url = path.path;
    record.expectedCrc = crcFromText(path.crc);
    record.target = fs::path(downloadFolder) / archiveFileName(files, index);

    postToUI(makeEvent<EventText>(EVT_UI_DOWNLOADING_FILE, name));
    postToUI(makeEvent<EventTemplate<double>>(EVT_UI_DOWNLOAD_SPEED, 0.0));
    postToUI(makeEvent<EventRatio>(EVT_UI_DOWNLOAD_PROGRESS, 0.0, 100.0));

    // A launcher that verifies updates takes an archive only with its signed size and hash.
    SignedFile signedFile;
    if (verifiesUpdates())
        signedFile = {path.size, path.sha256};
    record.downloadId = Downloader::instance().addDownload(record.url, record.expectedCrc,
                                                           record.target.string(), this, signedFile);
    addDownloadRecord(std::move(record));
}

void Core::onGameFileInstalled() {
    auto files = PatchConfig::instance().getFiles();
    // The install folder marks an installation under way until the whole patch is in place; its journal
    // says how far it came.
    InstallJournal journal(installFolder() / InstallJournal::fileName);
    const std::string from = LocalGameConfig::instance().getVersion();
    const std::string to = PatchConfig::instance().getGameVersion();
    if (journal.resume(from, to)) {
        LOG(WARN, "Reprise de l'installation interrompue : version %s vers %s", from.c_str(), to.c_str());
    } else if (!removeInsideDownloadFolder(installFolder())) {
        // Nothing of another installation may pass for this one's.
        reportAccessDenied(installFolder().string());
        return;
    }
    std::error_code error;
    fs::create_directories(installFolder(), error);
    if (error) {
        LOG(ERROR, "Exception : %s", error.message().c_str());
        reportAccessDenied(installFolder().string());
        return;
    }
    for (size_t index = 0; index < files.size(); ++index) {
        const auto& path = *files[index]->paths.front();
        LOG(INFO, "onGameFileInstalled - On installe le fichier %s", path.path.c_str());
        std::string name = lastComponent(path.path);
        fs::path archive = fs::path(downloadFolder) / archiveFileName(files, index);
        // Downloaded a moment ago: gone now means removed behind our back, and the version is incomplete.
        if (!fs::exists(archive, error)) {
            LOG(ERROR, "Fichier %s inexistant : impossible de l'installer", archive.c_str());
            ErrorContainer details(Errors::ArchiveMissing);
            details.message = "Fichier à décompresser " + archive.string() + " introuvable";
            reportCorrupted(details);
            return;
        }
        if (!installArchive(archive, name, index, journal))
            return;
    }
    if (!finishInstallation())
        return;
    for (const auto& file : files)
        installedAddresses.insert(file->paths.front()->path);
    updateFinished = true;
    step = CoreStep::LocalGames;
    PatchConfig::instance().clearFiles();
    runUpdateSequence();
}

bool Core::installArchive(const fs::path& archive, const std::string& fileName, size_t index,
                          InstallJournal& journal) {
    std::error_code error;
    // Listed twice, or installed by a run that stopped later: installing it again would replay it.
    const std::string archiveIdentity = InstallJournal::archiveIdentity(archive);
    if (archiveIdentity.empty()) {
        LOG(ERROR, "Lecture impossible : %s", archive.c_str());
        reportAccessDenied(archive.string());
        return false;
    }
    if (journal.isInstalled(archiveIdentity)) {
        LOG(INFO, "Archive %s deja installee pour cette version : ignoree", archive.c_str());
        return true;
    }
    std::int64_t size = static_cast<std::int64_t>(fs::file_size(archive, error));
    std::int64_t available = freeSpace();
    if (!error && available >= 0 && size > 2 * available)
        postToUI(makeEvent<EventInteger64>(EVT_UI_DISK_SPACE_LOW, size - available));
    postToUI(makeEvent<EventText>(EVT_UI_CHECKING_FILE, fileName));

    // The extraction folder is named by the archive's place in the list, never by the server's name, and
    // is always fresh: what an interrupted run left there is extracted again.
    fs::path folder = installFolder() / std::to_string(index + 1);
    if (fs::exists(fs::symlink_status(folder, error)) && !removeInsideDownloadFolder(folder)) {
        reportAccessDenied(folder.string());
        return false;
    }
    fs::create_directory(folder, error);
    if (error) {
        LOG(ERROR, "Exception : %s", error.message().c_str());
        reportAccessDenied(folder.string());
        return false;
    }
    ErrorContainer failure;
    if (!extractWithRetries(archive, folder, failure)) {
        LOG(ERROR, "Erreur de d?compression - %s", archive.c_str());
        if (isOutputFailure(failure)) {
            // The archive is sound; the game's volume refused the write (full, or not writable).
            postErrorToUI(failure);
            reportAccessDenied(folder.string());
            return false;
        }
        if (failure.is(Errors::None))
            failure = ErrorContainer(Errors::ExtractionFailed);
        if (failure.message.empty())
            failure.message = archive.string();
        reportCorrupted(failure);
        return false;
    }
    LOG(INFO, "Etape d'installation du jeu");
    postToUI(makeEvent<EventText>(EVT_UI_INSTALLING_FILE, fileName));
    if (!fs::is_directory(folder, error))
        return true;

    installProgressDone = 0;
    const bool hasManifest = fs::exists(folder / "manifest.xml", error);
    const std::string identity =
        hasManifest ? InstallJournal::manifestIdentity(folder / "manifest.xml") : archiveIdentity;
    if (identity.empty()) {
        LOG(ERROR, "Lecture impossible : %s", (folder / "manifest.xml").c_str());
        reportAccessDenied((folder / "manifest.xml").string());
        return false;
    }
    if (journal.isInstalled(identity)) {
        LOG(INFO, "Manifeste de %s deja installe pour cette version : ignore", archive.c_str());
    } else if (hasManifest) {
        if (!runManifest(archive, folder, journal, identity))
            return false;
    } else {
        // The new "games.xml" waits until every file of the patch is in place: a run killed meanwhile
        // still sees the old version and installs the patch again.
        installProgressTotal = countFiles(folder);
        const fs::path gamesFile = folder / gamesFileName;
        if (fs::is_regular_file(fs::symlink_status(gamesFile, error))) {
            try {
                holdGamesFile(gamesFile, installFolder(), true);
                fs::remove(gamesFile, error);
            } catch (const fs::filesystem_error& failure) {
                LOG(ERROR, "Exception : %s", failure.what());
                reportAccessDenied((installFolder() / gamesFileName).string());
                return false;
            }
            ++installProgressDone;
            postInstallProgress();
        }
        fs::path failedPath;
        gameFolderChanged = true;
        if (!Dravik::copyFolder(
                folder, workingFolder,
                [this](const fs::path&) {
                    ++installProgressDone;
                    installProgressTotal = std::max(installProgressTotal, installProgressDone);
                    postInstallProgress();
                },
                FolderCopyMode::Move, &failedPath)) {
            reportAccessDenied(failedPath.empty() ? workingFolder : failedPath.string());
            return false;
        }
    }

    try {
        journal.markInstalled(identity);
        if (identity != archiveIdentity)
            journal.markInstalled(archiveIdentity);
    } catch (const fs::filesystem_error& failure) {
        LOG(ERROR, "Exception : %s", failure.what());
        reportAccessDenied(journal.path().string());
        return false;
    }
    if (!removeInsideDownloadFolder(folder))
        LOG(ERROR, "Suppression des fichiers echouee : %s", folder.c_str());
    return true;
}

bool Core::extractWithRetries(const fs::path& archive, const fs::path& folder, ErrorContainer& failure) {
    for (int attempt = 1; attempt <= extractionAttempts; ++attempt) {
        // The pause lets whatever held the archive (a scanner, the download's last write) let go; the first
        // attempt needs none.
        if (attempt > 1)
            std::this_thread::sleep_for(std::chrono::milliseconds(settings.extractionPauseMs));
        // Each attempt starts from an empty folder, so whatever an item meets there was written by its own
        // archive in this attempt.
        std::error_code error;
        if (attempt > 1 && (!removeInsideDownloadFolder(folder) || !fs::create_directory(folder, error))) {
            failure = ErrorContainer(withCode(Errors::ArchiveItemFailed, ArchiveOutputFolder::CannotCreate));
            failure.message = folder.string();
            return false;
        }
        try {
            if (ArchiveManager::extract(archive, folder))
                return true;
        } catch (const ErrorContainer& error) {
            failure = error;
        } catch (const std::exception&) {
            failure = ErrorContainer(Errors::ExtractionFailed);
        }
        LOG(ERROR, "Echec de la decompression tentative %i", attempt);
        // The disk refused, or the archive holds items no attempt will write: waiting changes nothing.
        if (isOutputFailure(failure) || isRefusedItem(failure))
            return false;
    }
    return false;
}

bool Core::runManifest(const fs::path& archive, const fs::path& folder, InstallJournal& journal,
                       const std::string& identity) {
    std::deque<ManifestEntry> entries;
    try {
        Manifest manifest(folder / "manifest.xml");
        entries = manifest.getEntries();
    } catch (const ErrorContainer& failure) {
        LOG(ERROR, "Erreur de lecture du manifest %s", archive.c_str());
        reportCorrupted(failure);
        return false;
    }
    // A manifest asking for something this installer cannot do is refused before it changes anything.
    for (const ManifestEntry& entry : entries) {
        if (!isKnownManifestAction(entry.action)) {
            LOG(ERROR, "Erreur de lecture du manifest %s", archive.c_str());
            reportCorrupted(unknownActionError(entry.action));
            return false;
        }
    }
    installProgressTotal = static_cast<int>(entries.size());
    const ManifestPlaces places{folder, fs::path(workingFolder), installFolder()};
    gameFolderChanged = true;

    // An extracted file read by one entry only can be moved into place rather than copied. Names in either
    // Unicode form reach the same extracted file.
    auto sourceKey = [](const ManifestEntry& entry) {
        return composedForm(fs::path(entry.nameFrom).lexically_normal().string());
    };
    std::map<std::string, int> readers;
    for (const ManifestEntry& entry : entries)
        ++readers[sourceKey(entry)];

    // Entries a stopped run finished are not run again: a move or a removal run twice would act on what
    // later entries put in place.
    const std::size_t first = std::min(journal.nextEntry(identity), entries.size());
    if (first > 0)
        LOG(INFO, "Reprise de l'archive %s a l'entree %zu sur %zu", archive.c_str(), first + 1,
            entries.size());
    installProgressDone = static_cast<int>(first);
    for (std::size_t index = first; index < entries.size(); ++index) {
        const ManifestEntry& entry = entries[index];
        try {
            journal.enterEntry(identity, index);
        } catch (const fs::filesystem_error& failure) {
            LOG(ERROR, "Exception : %s", failure.what());
            reportAccessDenied(journal.path().string());
            return false;
        }
        const bool readOnce = readers[sourceKey(entry)] == 1;
        const ManifestOutcome outcome = runManifestEntry(entry, places, readOnce);
        switch (outcome.kind) {
        case ManifestOutcome::Done:
            ++installProgressDone;
            postInstallProgress();
            break;
        case ManifestOutcome::Skipped:
            break;
        case ManifestOutcome::PatchFailed:
            postToUI(makeEvent(EVT_UI_PATCH_FILE_MISSING));
            return false;
        case ManifestOutcome::Corrupted:
            LOG(ERROR, "Archive %s incorrecte : %s", archive.c_str(), outcome.error.message.c_str());
            reportCorrupted(outcome.error);
            return false;
        case ManifestOutcome::AccessDenied:
            reportAccessDenied(outcome.path);
            return false;
        }
    }
    return true;
}

void Core::reportCorrupted(const ErrorContainer& details) {
    postErrorToUI(details);
    postToUI(makeEvent<EventCallbacks>(EVT_UI_CORRUPTED_FILE, std::vector<EventPtr>{}));
    stopUpdate(UpdateStop::InstallStopped, details);
}

void Core::postInstallProgress() {
    postToUI(makeEvent<EventRatio>(EVT_UI_INSTALL_PROGRESS, static_cast<double>(installProgressDone),
                                   static_cast<double>(installProgressTotal)));
}

int Core::countFiles(const fs::path& folder) {
    return Dravik::countFiles(folder);
}

bool Core::copyFolder(const fs::path& source, const fs::path& destination) {
    return Dravik::copyFolder(source, destination, [this](const fs::path&) {
        ++installProgressDone;
        installProgressTotal = std::max(installProgressTotal, installProgressDone);
        postInstallProgress();
    });
}

} // namespace Dravik
