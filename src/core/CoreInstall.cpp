#include "core/Core.h"

#include "core/FolderCopy.h"
#include "core/Log.h"
#include "core/UICore.h"
#include "net/Downloader.h"
#include "patch/Crc.h"
#include "patch/CrcText.h"
#include "patch/Delta.h"
#include "system/ArchiveManager.h"
#include "system/ArchiveOutputFolder.h"
#include "system/FileReplace.h"
#include "xml/Manifest.h"
#include "xml/PatchConfig.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <thread>

namespace fs = std::filesystem;

namespace Dravik {

namespace {

constexpr const char* downloadFolder = "./_dravik/";
constexpr const char* downloadFolderName = "_dravik";
constexpr const char* installFolderName = ".drk-install";
constexpr const char* gamesFileName = "games.xml";
constexpr int extractionAttempts = 20;

// Both slash kinds split a server's name, so no build of the launcher reads "..\\x" as one name.
std::string lastComponent(const std::string& address) {
    size_t slash = address.find_last_of("/\\");
    return slash == std::string::npos ? address : address.substr(slash + 1);
}

// The file a download is kept in, always strictly inside the download folder: a name that would mean a
// folder ("", ".", "..") or the install folder is replaced by one made from the file's place in the list.
std::string downloadName(const std::string& address, size_t index) {
    std::string name = lastComponent(address);
    if (name.find_first_not_of('.') == std::string::npos || name == installFolderName)
        return "file-" + std::to_string(index + 1);
    return name;
}

fs::path normalised(const fs::path& path) {
    fs::path result = fs::absolute(path).lexically_normal();
    if (!result.has_filename() && result.has_parent_path() && result != result.root_path())
        result = result.parent_path();
    return result;
}

bool isStrictlyInside(const fs::path& path, const fs::path& folder) {
    fs::path relative = normalised(path).lexically_relative(normalised(folder));
    if (relative.empty())
        return false;
    const fs::path first = *relative.begin();
    return first != ".." && first != "." && !first.empty();
}

// A manifest name for the game's own "games.xml", whichever way it is written.
bool isGamesFile(const std::string& name) {
    std::string text = name;
    for (char& character : text)
        if (character == '\\')
            character = '/';
    return fs::path(text).lexically_normal() == gamesFileName;
}

// Local write failures of the extraction (no room, no permission): another attempt writes the same bytes to
// the same volume.
bool isOutputFailure(const ErrorContainer& failure) {
    return failure.module == 1 && failure.category == 4 &&
           (failure.code == ArchiveOutputFolder::CannotCreate ||
            failure.code == ArchiveOutputFolder::CannotWrite ||
            failure.code == ArchiveOutputFolder::CannotClose);
}

// What became of one manifest entry.
struct EntryOutcome {
    enum Kind { Counted, Skipped, Failed, FileSystemError } kind;
    std::string path;
};

// `written` is where the file goes: the target itself, or the place a held-back "games.xml" waits in.
// With `move`, the extracted source is renamed into place instead of copied (no later entry reads it).
EntryOutcome addFile(const ManifestEntry& entry, const fs::path& source, const fs::path& target,
                     const fs::path& written, bool move) {
    try {
        if (fs::exists(target) && checkFileCrc(target, entry.crc)) {
            LOG(INFO, "file allready patched (the last time)");
            return {EntryOutcome::Skipped, ""};
        }
        if (written.has_parent_path() && !fs::exists(written.parent_path()))
            fs::create_directories(written.parent_path());
        if (!fs::exists(source)) {
            LOG(ERROR, "File %s doesn't exist", source.c_str());
            return {EntryOutcome::Skipped, ""};
        }
        if (move)
            replaceFileWithMove(source, written);
        else
            replaceFileWithCopy(source, written);
    } catch (const fs::filesystem_error& failure) {
        LOG(ERROR, "Exception : %s", failure.what());
        return {EntryOutcome::FileSystemError, target.string()};
    }
    if (checkFileCrc(written, entry.crc))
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
        replaceFileWithMove(output, target);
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

// A move already done by an interrupted run (source gone, target there) counts as done. Source and target
// naming one file ("a" and "./a", or two spellings on a case-insensitive volume) is a rename at most: the
// file is never removed.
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
        std::error_code error;
        const bool sameFile = fs::equivalent(source, target, error);
        fs::rename(source, target);
        if (!sameFile && fs::exists(source))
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

    const size_t index = static_cast<size_t>(downloadedCount);
    const auto& path = *files[index]->paths.front();
    LOG(INFO, "onGameFileDownloaded - On telecharge le fichier %s", path.path.c_str());
    std::string name = lastComponent(path.path);
    DownloadRecord record;
    record.url = path.path;
    record.expectedCrc = crcFromText(path.crc);
    record.target = fs::path(downloadFolder) / downloadName(path.path, index);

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
    // The install folder marks an installation under way until the whole patch is in place.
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
        fs::path archive = fs::path(downloadFolder) / downloadName(path.path, index);
        if (!fs::exists(archive, error)) {
            LOG(ERROR, "Fichier %s inexistant : impossible de l'installer", archive.c_str());
            continue;
        }
        if (!installArchive(archive, name, index))
            return;
    }
    if (!finishInstallation())
        return;
    for (const auto& file : files)
        installedAddresses.insert(file->paths.front()->path);
    updateFinished = true;
    step = 20;
    PatchConfig::instance().clearFiles();
    runUpdateSequence();
}

bool Core::installArchive(const fs::path& archive, const std::string& fileName, size_t index) {
    std::error_code error;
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
    ErrorContainer failure(0, 0, 0);
    if (!extractWithRetries(archive, folder, failure)) {
        LOG(ERROR, "Erreur de d?compression - %s", archive.c_str());
        if (isOutputFailure(failure)) {
            // The archive is sound; the game's volume refused the write (full, or not writable).
            postErrorToUI(failure);
            reportAccessDenied(folder.string());
            return false;
        }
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
        // The new "games.xml" waits until every file of the patch is in place: a run killed meanwhile
        // still sees the old version and installs the patch again.
        installProgressTotal = countFiles(folder);
        const fs::path gamesFile = folder / gamesFileName;
        if (fs::is_regular_file(fs::symlink_status(gamesFile, error))) {
            try {
                replaceFileWithMove(gamesFile, installFolder() / gamesFileName);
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

    if (!removeInsideDownloadFolder(folder))
        LOG(ERROR, "Suppression des fichiers echouee : %s", folder.c_str());
    return true;
}

bool Core::extractWithRetries(const fs::path& archive, const fs::path& folder, ErrorContainer& failure) {
    for (int attempt = 1; attempt <= extractionAttempts; ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(extractionPauseMs));
        try {
            if (ArchiveManager::extract(archive, folder))
                return true;
        } catch (const ErrorContainer& error) {
            failure = error;
        } catch (const std::exception&) {
            failure = ErrorContainer(3, 5, 0);
        }
        LOG(ERROR, "Echec de la decompression tentative %i", attempt);
        if (isOutputFailure(failure))
            return false;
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

    // An extracted file read by one entry only can be moved into place rather than copied.
    std::map<fs::path, int> readers;
    for (const ManifestEntry& entry : entries)
        ++readers[(folder / entry.nameFrom).lexically_normal()];

    for (const ManifestEntry& entry : entries) {
        EntryOutcome outcome{EntryOutcome::Counted, ""};
        const fs::path source = folder / entry.nameFrom;
        const fs::path target = game / entry.nameTo;
        if (entry.action == "add")
            outcome = addFile(entry, source, target,
                              isGamesFile(entry.nameTo) ? installFolder() / gamesFileName : target,
                              readers[source.lexically_normal()] == 1);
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
        installProgressTotal = std::max(installProgressTotal, installProgressDone);
        postInstallProgress();
    });
}

fs::path Core::installFolder() const {
    return fs::path(workingFolder) / downloadFolderName / installFolderName;
}

bool Core::finishInstallation() {
    const fs::path pending = installFolder() / gamesFileName;
    const fs::path gamesFile = fs::path(workingFolder) / gamesFileName;
    std::error_code error;
    if (fs::exists(fs::symlink_status(pending, error))) {
        try {
            replaceFileWithMove(pending, gamesFile);
        } catch (const fs::filesystem_error& failure) {
            LOG(ERROR, "Exception : %s", failure.what());
            reportAccessDenied(gamesFile.string());
            return false;
        }
    }
    if (!removeInsideDownloadFolder(installFolder()))
        LOG(ERROR, "Suppression des fichiers echouee : %s", installFolder().c_str());
    return true;
}

void Core::cleanInterruptedInstallation() {
    std::error_code error;
    if (!fs::exists(fs::symlink_status(installFolder(), error)))
        return;
    LOG(WARN, "Installation interrompue : nettoyage avant la lecture du games.xml");
    const fs::path game(workingFolder);
    const fs::path downloads = game / downloadFolderName;
    for (auto it =
             fs::recursive_directory_iterator(game, fs::directory_options::skip_permission_denied, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        std::error_code statusError;
        const fs::file_status status = it->symlink_status(statusError);
        if (fs::is_directory(status) && it->path() == downloads) {
            it.disable_recursion_pending();
            continue;
        }
        if (fs::is_regular_file(status) && isReplacementTemporaryPath(it->path())) {
            LOG(INFO, "Suppression du fichier temporaire %s", it->path().c_str());
            fs::remove(it->path(), statusError);
        }
    }
    if (!removeInsideDownloadFolder(installFolder()))
        LOG(ERROR, "Suppression des fichiers echouee : %s", installFolder().c_str());
}

bool Core::removeInsideDownloadFolder(const fs::path& path) {
    if (!isStrictlyInside(path, fs::path(workingFolder) / downloadFolderName)) {
        LOG(ERROR, "Suppression refusee hors du repertoire de telechargement : %s", path.c_str());
        return false;
    }
    std::error_code error;
    fs::remove_all(path, error);
    if (error) {
        LOG(ERROR, "Suppression des fichiers echouee : %s", error.message().c_str());
        return false;
    }
    return true;
}

} // namespace Dravik
