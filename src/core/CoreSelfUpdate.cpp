#include "core/Core.h"

#include "core/GameFiles.h"
#include "core/LauncherSignature.h"
#include "core/Log.h"
#include "core/UpdateTrust.h"
#include "net/Downloader.h"
#include "patch/FileDigest.h"
#include "system/FileReplace.h"
#include "system/ProcessManager.h"
#include "xml/PatchConfig.h"

#include <chrono>
#include <thread>

namespace fs = std::filesystem;

namespace Dravik {

namespace {
constexpr const char* newLauncherName = GameFiles::newLauncherFile;
constexpr int replacementAttempts = 20;
constexpr int replacementPauseMs = 500;
} // namespace

namespace {

SignedFile signedLauncher(const PatchConfig& config) {
    return {config.getLauncherSize(), config.getLauncherSha256()};
}

} // namespace

void Core::startLauncherUpdate() {
    playRequested = false;
    postToUI(makeEvent(EVT_UI_DISABLE_PLAY));
    postToUI(makeEvent(EVT_UI_STATUS_UPDATING_LAUNCHER));
    const PatchConfig& config = PatchConfig::instance();
    std::string address = config.getLauncherPath();
    // Without its signed size the download could grow without end; without its hash, any file of that
    // size would do until the whole file is read.
    if (verifiesUpdates() && !signedLauncher(config).isSigned()) {
        refuseLauncher("no signed size and SHA-256 for the launcher in the configuration");
        return;
    }
    postToUI(makeEvent(EVT_UI_DOWNLOADING_LAUNCHER));
    // No download record: a failure of this download is the launcher's own.
    fs::path target = fs::path(executablePath).parent_path() / newLauncherName;
    Downloader::instance().addDownload(address, 0, target.string(), this,
                                       verifiesUpdates() ? signedLauncher(config) : SignedFile{});
}

// A publisher's slip (a file built as another version than the one it is offered under) would otherwise
// make every run download the same file, replace itself with it and restart, for ever.
bool Core::runsOfferedLauncher() {
    const PatchConfig& config = PatchConfig::instance();
    if (executablePath.empty())
        return false;
    const SignedFile offered = signedLauncher(config);
    if (offered.isSigned()) {
        // Read in pieces: the file's own size and hash tell, whatever its size.
        FileDigests own;
        if (!fileDigests(executablePath, own) || own.size != offered.size || own.sha256 != offered.sha256)
            return false;
    } else {
        const std::string signature = config.getLauncherSignature();
        std::string reason;
        if (signature.empty() ||
            !LauncherSignature::verifyFile(executablePath, signature, launcherKeys(), reason))
            return false;
    }
    LOG(ERROR, "Le lanceur propose en version %s est ce lanceur, en version %s : il ne se remplace pas",
        config.getLauncherVersion().c_str(), settings.launcherVersion.c_str());
    return true;
}

std::string Core::launcherKeys() const {
    if (!verifiesUpdates() || !updateTrust)
        return "";
    return updateTrust->launcherKeys(std::chrono::system_clock::now());
}

void Core::refuseLauncher(const std::string& reason) {
    std::string address = PatchConfig::instance().getLauncherPath();
    LOG(ERROR, "Signature du lanceur invalide : %s", address.c_str());
    LOG(ERROR, "%s", reason.c_str());
    // Nothing of a refused file stays, not even the memo that would let a later run resume it.
    const fs::path file = fs::path(executablePath).parent_path() / newLauncherName;
    std::error_code error;
    fs::remove(file, error);
    fs::remove(fs::path(file.string() + ".crc"), error);
    ErrorContainer details(Errors::LauncherNotVerified);
    details.message = address;
    postErrorToUI(details);
    postToUI(makeEvent<EventCallbacks>(EVT_UI_LAUNCHER_DOWNLOAD_FAILED, std::vector<EventPtr>{}));
    stopUpdate(UpdateStop::LauncherUpdateFailed, details);
}

// The new launcher runs only once its signature, by a key the key list gives that right, proves it comes
// from the publisher. Its size and hash were checked as it was downloaded, so only the file the
// configuration names is ever read whole here.
void Core::onLauncherDownloaded() {
    fs::path file = fs::path(executablePath).parent_path() / newLauncherName;
    std::string signature = PatchConfig::instance().getLauncherSignature();
    std::string reason;
    if (verifiesUpdates() && launcherKeys().empty()) {
        refuseLauncher("the key list gives no key in force the right to sign the launcher");
        return;
    }
    if (!LauncherSignature::verifyFile(file.string(), signature, launcherKeys(), reason)) {
        refuseLauncher(reason);
        return;
    }
    // A download is a plain file: the system must be told it is a program.
    std::error_code error;
    fs::permissions(file, fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec,
                    fs::perm_options::add, error);
    if (error)
        LOG(ERROR, "Exception : %s", error.message().c_str());
    postToUI(makeEvent(EVT_UI_RESTARTING));
    updateFinished = true;
    postToUI(makeEvent(EVT_UI_RESTART_NOTICE));
}

void Core::restartIntoNewLauncher() {
    std::string name = fs::path(executablePath).filename().string();
    if (name.find('/') != std::string::npos)
        LOG(ERROR, "Probleme, le nom cible contient un chemin");
    LOG(DEBUG, "Free System Mutex");
    releaseInstanceMutex();
    closeUI();

    std::error_code error;
    fs::current_path(fs::path(executablePath).parent_path(), error);
    if (error)
        LOG(ERROR, "Exception : %s", error.message().c_str());

    ProcessLaunchRequest request;
    request.executable = newLauncherName;
    request.arguments.push_back("--" + name);
    LOG(INFO, "%s", name.c_str());
    LOG(INFO, "%s", newLauncherName);
    ProcessManager::launch(request);
}

int Core::runReplacementStep(const std::string& target) {
    return replaceLauncher(target);
}

// Runs in the process started as "_drk.exe". The new launcher is first copied beside the target and then
// renamed over it, so the folder always holds a whole launcher; the rename is retried while the old one
// is still running on systems that lock a running program.
int Core::replaceLauncher(const std::string& target) {
    const fs::path temporary = fs::path(target).string() + ".drk-new";
    bool copied = false;
    for (int attempt = 1;; ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(replacementPauseMs));
        LOG(TRACE, "Tentative de suppression de %s", target.c_str());
        if (!copied) {
            std::error_code error;
            if (!fs::exists(newLauncherName, error)) {
                LOG(ERROR, "Le fichier %s n'existe pas, impossible de le copier", newLauncherName);
                return 1;
            }
            try {
                replaceFileWithCopy(newLauncherName, temporary);
            } catch (const fs::filesystem_error& failure) {
                LOG(ERROR, "Exception : %s", failure.what());
                return 1;
            }
            copied = true;
        }
        std::error_code error;
        fs::rename(temporary, target, error);
        if (!error)
            break;
        LOG(WARN, "Not enough wait time : %d ms", attempt * replacementPauseMs);
        if (attempt >= replacementAttempts) {
            LOG(ERROR, "Malgre une longue attente, impossible de nous lancer, le mutex est pris");
            fs::remove(temporary, error);
            return 1;
        }
    }

    releaseInstanceMutex();
    ProcessLaunchRequest request;
    request.executable = target;
    ProcessManager::launch(request);
    return 0;
}

} // namespace Dravik
