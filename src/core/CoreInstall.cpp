#include "core/Core.h"

#include "core/FolderCopy.h"
#include "core/Log.h"
#include "core/UICore.h"
#include "net/Downloader.h"
#include "patch/Crc.h"
#include "patch/CrcText.h"
#include "patch/Delta.h"
#include "system/ArchiveManager.h"
#include "system/FileReplace.h"
#include "xml/Manifest.h"
#include "xml/PatchConfig.h"

#include <chrono>
#include <thread>

namespace fs = std::filesystem;

namespace Dravik {

namespace {

constexpr const char* downloadFolder = "./_dravik/";
constexpr int extractionAttempts = 20;

std::string lastComponent(const std::string& address) {
    size_t slash = address.find_last_of('/');
    return slash == std::string::npos ? address : address.substr(slash + 1);
}

// What became of one manifest entry.
struct EntryOutcome {
    enum Kind { Counted, Skipped, Failed, FileSystemError } kind;
    std::string path;
};

EntryOutcome addFile(const ManifestEntry& entry, const fs::path& source, const fs::path& target) {
    try {
        if (fs::exists(target) && checkFileCrc(target, entry.crc)) {
            LOG(INFO, "file allready patched (the last time)");
            return {EntryOutcome::Skipped, ""};
        }
        if (target.has_parent_path() && !fs::exists(target.parent_path()))
            fs::create_directories(target.parent_path());
        if (!fs::exists(source)) {
            LOG(ERROR, "File %s doesn't exist", source.c_str());
            return {EntryOutcome::Skipped, ""};
        }
        replaceFileWithCopy(source, target);
    } catch (const fs::filesystem_error& failure) {
        LOG(ERROR, "Exception : %s", failure.what());
        return {EntryOutcome::FileSystemError, target.string()};
    }
    if (checkFileCrc(target, entry.crc))
        LOG(INFO, "file %s check CRC OK - complete", target.c_str());
    else
        LOG(ERROR, "file %s check CRC wrong - not bad", target.c_str());
    return {EntryOutcome::Counted, ""};
}

EntryOutcome patchFile(const ManifestEntry& entry, const fs::path& delta, const fs::path& target,
                       const fs::path& output) {
    std::error_code error;
    if (checkFileCrc(target, entry.crc)) {
        LOG(INFO, "file %s allready patched (the last time)", target.c_str());
        return {EntryOutcome::Skipped, ""};
    }
    if (!fs::exists(target, error)) {
        LOG(ERROR, "file %s missing", target.c_str());
        return {EntryOutcome::Failed, ""};
    }
    if (!fs::exists(delta, error)) {
        LOG(ERROR, "file %s missing", delta.c_str());
        return {EntryOutcome::Failed, ""};
    }
    fs::remove(output, error);
    try {
        applyDelta(target, delta, output);
    } catch (const std::exception&) {
        LOG(ERROR, "probl?me durant l'application du diff sur %s", target.c_str());
    }
    if (!checkFileCrc(output, entry.crc)) {
        LOG(ERROR, "check CRC Post probleme %s (temp version)", target.c_str());
        return {EntryOutcome::Failed, ""};
    }
    LOG(INFO, "check CRC Pre OK %s", output.c_str());
    if (fs::file_size(output, error) == 0 || error) {
        LOG(ERROR, "previous file %s is not the attempt one", target.c_str());
        return {EntryOutcome::Failed, ""};
    }
    // The checked result takes the target's place in one step.
    try {
        replaceFileWithCopy(output, target);
    } catch (const fs::filesystem_error& failure) {
        LOG(ERROR, "erreur durant le patch de %s - %s", target.c_str(), failure.what());
        return {EntryOutcome::Failed, ""};
    }
    fs::remove(output, error);
    return {EntryOutcome::Counted, ""};
}

EntryOutcome removeFile(const fs::path& target) {
    try {
        if (fs::exists(fs::symlink_status(target)))
            fs::remove(target);
    } catch (const fs::filesystem_error& failure) {
        LOG(ERROR, "Exception : %s", failure.what());
        return {EntryOutcome::FileSystemError, target.string()};
    }
    return {EntryOutcome::Counted, ""};
}

// A move already done by an interrupted run (source gone, target there) counts as done.
EntryOutcome moveFile(const fs::path& source, const fs::path& target) {
    try {
        if (!fs::exists(source)) {
            if (fs::exists(target))
                return {EntryOutcome::Counted, ""};
            LOG(ERROR, "File %s doesn't exist", source.c_str());
            return {EntryOutcome::Failed, ""};
        }
        if (target.has_parent_path() && !fs::exists(target.parent_path()))
            fs::create_directories(target.parent_path());
        fs::rename(source, target);
        if (fs::exists(source))
            fs::remove(source);
    } catch (const fs::filesystem_error& failure) {
        LOG(ERROR, "Exception : %s", failure.what());
        return {EntryOutcome::FileSystemError, failure.path1().string()};
    }
    return {EntryOutcome::Counted, ""};
}

} // namespace

void Core::onGameFileDownloaded() {
    auto files = PatchConfig::instance().getFiles();
    if (files.empty()) {
        LOG(ERROR, "Erreur : Aucun fichier a telecharger durant ce patch");
        step = 40;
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

    const auto& path = *files[static_cast<size_t>(downloadedCount)]->paths.front();
    LOG(INFO, "onGameFileDownloaded - On telecharge le fichier %s", path.path.c_str());
    std::string name = lastComponent(path.path);
    DownloadRecord record;
    record.url = path.path;
    record.expectedCrc = crcFromText(path.crc);
    record.target = fs::path(downloadFolder) / name;

    postToUI(makeEvent<EventText>(EVT_UI_DOWNLOADING_FILE, name));
    postToUI(makeEvent<EventTemplate<double>>(EVT_UI_DOWNLOAD_SPEED, 0.0));
    postToUI(makeEvent<EventRatio>(EVT_UI_DOWNLOAD_PROGRESS, 0.0, 100.0));

    record.downloadId =
        Downloader::instance().addDownload(record.url, record.expectedCrc, record.target.string(), this);
    addDownloadRecord(std::move(record));
}

void Core::onGameFileInstalled() {
    auto files = PatchConfig::instance().getFiles();
    for (const auto& file : files) {
        const auto& path = *file->paths.front();
        LOG(INFO, "onGameFileInstalled - On installe le fichier %s", path.path.c_str());
        std::string name = lastComponent(path.path);
        fs::path archive = fs::path(downloadFolder) / name;
        std::error_code error;
        if (!fs::exists(archive, error)) {
            LOG(ERROR, "Fichier %s inexistant : impossible de l'installer", archive.c_str());
            continue;
        }
        if (!installArchive(archive, name))
            return;
    }
    updateFinished = true;
    step = 20;
    PatchConfig::instance().clearFiles();
    runUpdateSequence();
}

bool Core::installArchive(const fs::path& archive, const std::string& fileName) {
    std::error_code error;
    std::int64_t size = static_cast<std::int64_t>(fs::file_size(archive, error));
    std::int64_t available = freeSpace();
    if (!error && size > 2 * available)
        postToUI(makeEvent<EventInteger64>(EVT_UI_DISK_SPACE_LOW, size - available));
    postToUI(makeEvent<EventText>(EVT_UI_CHECKING_FILE, fileName));

    fs::path folder = fs::path(workingFolder) / "_dravik" / archive.stem();
    if (!fs::exists(folder, error)) {
        fs::create_directory(folder, error);
        if (error) {
            LOG(ERROR, "Exception : %s", error.message().c_str());
            reportAccessDenied(folder.string());
            return false;
        }
    }
    if (!extractWithRetries(archive, folder)) {
        LOG(ERROR, "Erreur de d?compression - %s", archive.c_str());
        postToUI(makeEvent<EventCallbacks>(EVT_UI_CORRUPTED_FILE, std::vector<EventPtr>{makeEvent(EVT_QUIT)}));
        return false;
    }
    LOG(INFO, "Etape d'installation du jeu");
    postToUI(makeEvent<EventText>(EVT_UI_INSTALLING_FILE, fileName));
    if (!fs::is_directory(folder, error))
        return true;

    installProgressDone = 0;
    if (fs::exists(folder / "manifest.xml", error)) {
        if (!runManifest(archive, folder))
            return false;
    } else {
        installProgressTotal = countFiles(folder);
        if (!copyFolder(folder, workingFolder)) {
            reportAccessDenied(workingFolder);
            return false;
        }
    }

    try {
        if (fs::exists(folder))
            fs::remove_all(folder);
    } catch (const std::exception& failure) {
        LOG(ERROR, "Suppression des fichiers echouee : %s", failure.what());
    }
    return true;
}

bool Core::extractWithRetries(const fs::path& archive, const fs::path& folder) {
    for (int attempt = 1; attempt <= extractionAttempts; ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(extractionPauseMs));
        try {
            if (ArchiveManager::extract(archive, folder))
                return true;
        } catch (const ErrorContainer&) {
        } catch (const std::exception&) {
        }
        LOG(ERROR, "Echec de la decompression tentative %i", attempt);
    }
    return false;
}

bool Core::runManifest(const fs::path& archive, const fs::path& folder) {
    std::deque<ManifestEntry> entries;
    try {
        Manifest manifest(folder / "manifest.xml");
        entries = manifest.getEntries();
    } catch (const ErrorContainer& failure) {
        LOG(ERROR, "Erreur de lecture du manifest %s", archive.c_str());
        postErrorToUI(failure);
        postToUI(makeEvent<EventCallbacks>(EVT_UI_CORRUPTED_FILE, std::vector<EventPtr>{makeEvent(EVT_QUIT)}));
        return false;
    }
    installProgressTotal = static_cast<int>(entries.size());
    const fs::path game(workingFolder);
    const fs::path deltaOutput = folder / "tempFileDiff.patch";

    for (const ManifestEntry& entry : entries) {
        EntryOutcome outcome{EntryOutcome::Counted, ""};
        const fs::path source = folder / entry.nameFrom;
        const fs::path target = game / entry.nameTo;
        if (entry.action == "add")
            outcome = addFile(entry, source, target);
        else if (entry.action == "patch" || entry.action == "diff")
            outcome = patchFile(entry, source, target, deltaOutput);
        else if (entry.action == "remove" || entry.action == "delete")
            outcome = removeFile(target);
        else if (entry.action == "move" || entry.action == "rename")
            outcome = moveFile(game / entry.nameFrom, target);

        if (outcome.kind == EntryOutcome::Failed) {
            postToUI(makeEvent(EVT_UI_PATCH_FILE_MISSING));
            return false;
        }
        if (outcome.kind == EntryOutcome::FileSystemError) {
            reportAccessDenied(outcome.path);
            return false;
        }
        if (outcome.kind == EntryOutcome::Counted) {
            ++installProgressDone;
            postInstallProgress();
        }
    }
    return true;
}

void Core::postInstallProgress() {
    postToUI(makeEvent<EventRatio>(EVT_UI_INSTALL_PROGRESS, static_cast<double>(installProgressDone),
                                   static_cast<double>(installProgressTotal)));
}

int Core::countFiles(const fs::path& folder) { return Dravik::countFiles(folder); }

bool Core::copyFolder(const fs::path& source, const fs::path& destination) {
    return Dravik::copyFolder(source, destination, [this](const fs::path&) {
        ++installProgressDone;
        postInstallProgress();
    });
}

} // namespace Dravik
