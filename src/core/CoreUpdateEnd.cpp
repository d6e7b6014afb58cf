// How an update ends when it cannot reach the offered version: never in a state the player cannot leave.
#include "core/Core.h"

#include "core/GameFiles.h"
#include "core/InstallJournal.h"
#include "core/Log.h"
#include "xml/LocalGameConfig.h"
#include "xml/PatchConfig.h"

#include <algorithm>

namespace fs = std::filesystem;

namespace Dravik {

namespace {

const char* describe(UpdateStop reason) {
    switch (reason) {
    case UpdateStop::ServerUnreachable:
        return "serveur injoignable";
    case UpdateStop::ConfigUnreadable:
        return "configuration illisible";
    case UpdateStop::ConfigMissing:
        return "configuration absente du serveur";
    case UpdateStop::ConfigRefused:
        return "configuration refusee";
    case UpdateStop::ArchiveMissing:
        return "archive absente ou incorrecte sur le serveur";
    case UpdateStop::DownloadFailed:
        return "telechargement impossible";
    case UpdateStop::InstallStopped:
        return "installation interrompue";
    case UpdateStop::LauncherUpdateFailed:
        return "nouveau lanceur indisponible";
    }
    return "?";
}

} // namespace

void Core::stopUpdate(UpdateStop reason, const ErrorContainer& error) {
    pendingStop.reset();
    // The player reads why first, then chooses.
    playRequested = false;
    LOG(ERROR, "Mise a jour arretee (%s) : %s %s", describe(reason), error.display().c_str(),
        error.message.c_str());
    const bool playable = installedGameIsWhole();
    step = CoreStep::UpdateStopped;
    if (playable)
        LOG(INFO, "Le jeu installe (version %s) peut etre lance",
            LocalGameConfig::instance().getVersion().c_str());
    else
        LOG(WARN, "Le jeu installe n'est pas complet : seule une nouvelle tentative est proposee");
    postToUI(makeEvent<EventUpdateStopped>(EVT_UI_UPDATE_STOPPED, reason, error, playable));
}

void Core::askNetworkSettings(UpdateStop reason, const ErrorContainer& error, bool retryDownloads) {
    auto end = std::make_shared<EventUpdateStopped>(EVT_END_UPDATE, reason, error);
    pendingStop = end;
    std::vector<EventPtr> followUps{end};
    if (retryDownloads)
        followUps.push_back(makeEvent(EVT_OPTIONS_CHANGED));
    postToUI(makeEvent<EventCallbacks>(EVT_UI_ASK_NETWORK_SETTINGS, std::move(followUps)));
}

void Core::onEndUpdate(const EventUpdateStopped& end) {
    // Copied: the question's event goes with the pending stop.
    const UpdateStop reason = end.reason;
    const ErrorContainer error = end.error;
    pendingStop.reset();
    // An answer that comes once the update has gone on (or ended otherwise) changes nothing.
    if (step != CoreStep::RemoteConfig && step != CoreStep::GameUpdate)
        return;
    stopUpdate(reason, error);
}

void Core::retryUpdate() {
    if (step != CoreStep::UpdateStopped)
        return;
    LOG(INFO, "Nouvelle tentative de mise a jour demandee par le joueur");
    configAttempts = 0;
    gameFolderChanged = false;
    {
        std::lock_guard<std::mutex> lock(recordsMutex);
        downloadRecords.clear();
    }
    // The attempt that stopped did not update from this version: trying it again is no loop.
    updatedFromVersions.erase(installedVersion());
    PatchConfig::instance().clearFiles();
    step = CoreStep::LocalGames;
    runUpdateSequence();
}

bool Core::installedGameIsWhole() {
    std::error_code error;
    if (fs::exists(fs::symlink_status(installFolder(), error))) {
        // Files of the new version may already be in place beside the old "games.xml".
        if (gameFolderChanged)
            return false;
        cleanInterruptedInstallation();
        // An installation that changed the game folder leaves its journal or the "games.xml" it held back;
        // one that stopped before (an archive that does not extract) leaves the game as it was.
        for (const char* left : {InstallJournal::fileName, GameFiles::gamesFile})
            if (fs::exists(fs::symlink_status(installFolder() / left, error)))
                return false;
    }
    const fs::path path = fs::path(workingFolder) / GameFiles::gamesFile;
    if (!fs::exists(path, error))
        return false;
    LocalGameConfig& games = LocalGameConfig::instance();
    if (!games.load(path.string(), GameFiles::gameId)) {
        LOG(ERROR, "Can't load LocalGame config : %s", games.getErrorMessage().c_str());
        return false;
    }
    return true;
}

TransferSettingsSource Core::checkTransferSettings() const {
    const auto deadline = checkStarted + settings.updateCheckDeadline;
    return [deadline] {
        TransferSettings values = TransferSettings::fromOptions();
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // At least a moment for each document, never more than any document gets.
        values.documentDeadline =
            std::max(std::chrono::milliseconds(1000), std::min(left, values.documentDeadline));
        return values;
    };
}

} // namespace Dravik
