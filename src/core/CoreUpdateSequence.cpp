/*
 * Walks the update from the installed version to the launch, as stages taken in CoreStep order. A
 * stage that must wait for a download, an answer or the player makes runUpdateSequence return, and
 * a later call skips the stages that the shared step has already passed. The installed version
 * comes from the local games file and the offered one from PatchConfig, which is rebuilt from each
 * document that arrives with an answer about its signature. Failures are shown in the window as a
 * question or an error, or end in stopUpdate.
 */
#include "core/Core.h"

#include "core/GameFiles.h"
#include "core/Log.h"
#include "core/Options.h"
#include "core/VersionAddress.h"
#include "net/HttpFtpClient.h"
#include "xml/LocalGameConfig.h"
#include "xml/PatchConfig.h"

#include <boost/format.hpp>
#include <curl/curl.h>

namespace fs = std::filesystem;

namespace Dravik {

namespace {
constexpr const char* updatePath = "/games/kelto/updater/windows/";
constexpr const char* newsPagePath = "/fr/mmorpg/news/";
} // namespace

// Can be called again after each wait. Called with step at Report (32), it skips the local games
// (20), the remote configuration (22), the launcher (30) and the news (31), does not enter the
// report stage again, and goes straight to comparing game versions.
void Core::runUpdateSequence() {
    // Stopped: only the player's Play or Retry goes on from here.
    if (step == CoreStep::UpdateStopped)
        return;
    if (step <= CoreStep::LocalGames && !loadLocalGames())
        return;
    postToUI(makeEvent(EVT_UI_SHOW_WINDOW));
    // Nothing to play before the first install is in place.
    if (firstInstall)
        postToUI(makeEvent(EVT_UI_DISABLE_PLAY));
    // The comparison includes RemoteConfig itself, so a call made after a network question fetches
    // again without reloading the local games.
    if (step <= CoreStep::RemoteConfig && !fetchRemoteConfig())
        return;

    PatchConfig& config = PatchConfig::instance();
    // Any difference in version counts, older or newer. runsOfferedLauncher comes last because it
    // may have to read the whole executable.
    if (step <= CoreStep::LauncherUpdate && config.getLauncherVersion() != settings.launcherVersion &&
        !runsOfferedLauncher()) {
        step = CoreStep::LauncherUpdate;
        startLauncherUpdate();
        return;
    }
    if (step <= CoreStep::News) {
        step = CoreStep::News;
        readNews();
    }
    // Strictly below, unlike the other stages: the answer to the report brings the sequence back
    // with step at Report, and the question must not be put twice.
    if (step < CoreStep::Report && reportStage())
        return;
    // On a first install the installed version is empty, so it differs from any version the
    // configuration names.
    if (step <= CoreStep::GameUpdate && installedVersion() != config.getGameVersion()) {
        step = CoreStep::GameUpdate;
        if (firstInstall && !firstInstallAccepted)
            offerFirstInstall();
        else
            startGameUpdate();
        return;
    }

    // A step already at Launch is kept, so that this pass ends in launchGame.
    if (step != CoreStep::Launch)
        step = CoreStep::WaitingForPlay;
    // Play pressed during the check is honoured only when no update was needed; after an update
    // the window offers Play or its countdown instead.
    if (playRequested && step == CoreStep::WaitingForPlay && !updateFinished) {
        LOG(INFO, "Jeu a jour : Jouer, demande pendant la verification, le demarre");
        step = CoreStep::Launch;
    }
    playRequested = false;
    if (updateFinished) {
        postToUI(makeEvent(EVT_UI_STATUS_UPDATE_COMPLETE));
        postToUI(makeEvent(EVT_UI_READY_TO_PLAY));
        postToUI(makeEvent(gameWasUpdated ? EVT_UI_START_COUNTDOWN : EVT_UI_NO_UPDATE));
    } else if (step == CoreStep::WaitingForPlay) {
        // Current from the start: the window says so; Play is usable already.
        postToUI(makeEvent(EVT_UI_NO_UPDATE));
    }
    if (step == CoreStep::Launch)
        launchGame();
}

// Finds out which version is installed, or that this is a first install. It returns false once the
// window has been told what is wrong, and the sequence then stops there. The clean-up comes first,
// so the games file is looked for after the remains of an interrupted installation have been dealt
// with.
bool Core::loadLocalGames() {
    step = CoreStep::LocalGames;
    cleanInterruptedInstallation();
    fs::path path = fs::path(workingFolder) / GameFiles::gamesFile;
    LOG(TRACE, "Lecture du games.xml : %s", path.c_str());
    std::error_code error;
    if (!fs::exists(path, error)) {
        // The player chose this folder, without the game, to install it in.
        if (fs::exists(firstInstallMarker(), error)) {
            LOG(INFO, "Premiere installation du jeu dans %s", workingFolder.c_str());
            firstInstall = true;
            return true;
        }
        ErrorContainer details(Errors::GamesFileMissing);
        details.message = path.string();
        postToUI(makeEvent<EventError>(EVT_UI_ASK_GAME_FOLDER, details));
        return false;
    }
    firstInstall = false;
    // The game is here now: the choice to install it has been carried out.
    if (fs::remove(firstInstallMarker(), error); error)
        LOG(WARN, "Suppression impossible de %s : %s", firstInstallMarker().string().c_str(),
            error.message().c_str());
    LocalGameConfig& games = LocalGameConfig::instance();
    if (!games.load(path.string(), GameFiles::gameId)) {
        LOG(ERROR, "Can't load LocalGame config : %s", games.getErrorMessage().c_str());
        postToUI(makeEvent(EVT_UI_GAMES_FILE_INVALID));
        return false;
    }
    // fetchRemoteConfig puts this version into the address it requests, so one that cannot serve
    // there is turned away before any request.
    if (std::string problem = versionAddressProblem(games.getVersion()); !problem.empty()) {
        LOG(ERROR, "Can't load LocalGame config : %s", problem.c_str());
        postToUI(makeEvent(EVT_UI_GAMES_FILE_INVALID));
        return false;
    }
    LOG(INFO, "Version : %s %s", GameFiles::gameDisplayName, games.getVersion().c_str());
    return true;
}

// The local configuration is not consulted on a first install, since loadLocalGames returns before
// loading it.
std::string Core::installedVersion() const {
    return firstInstall ? std::string() : LocalGameConfig::instance().getVersion();
}

// Returns true only with a parsed and accepted PatchConfig in place. Other outcomes count one
// attempt, except the one that finds the attempts used up, and end in a network question or in
// stopUpdate.
bool Core::fetchRemoteConfig() {
    step = CoreStep::RemoteConfig;
    const std::string version = firstInstall ? GameFiles::firstInstallVersion : installedVersion();
    // With server S, game id g and version 1.2 this gives S/games/kelto/updater/windows/g_1.2.xml:
    // the server keeps one document per version to update from.
    std::string address =
        (boost::format("%1%%2%_%3%.xml") % (settings.updateServer + updatePath) % GameFiles::gameId % version)
            .str();
    LOG(TRACE, "Fichier de config distant demande : %s", address.c_str());
    // Three counted failures bring the counter to 3, and the next call stops without a request.
    // retryUpdate sets it back to 0.
    if (configAttempts > 2) {
        ErrorContainer details(Errors::NoInternet);
        postErrorToUI(details);
        postToUI(makeEvent<EventCallbacks>(EVT_UI_NO_INTERNET, std::vector<EventPtr>{}));
        stopUpdate(UpdateStop::ServerUnreachable, details);
        return false;
    }

    // From the first request the window says what the launcher waits for.
    postToUI(makeEvent(EVT_UI_CHECKING_UPDATES));
    // Must be set before checkTransferSettings, which computes the deadline from it. With the
    // default 45 s, settings read 44.5 s into the check still allow a document 1 s.
    checkStarted = std::chrono::steady_clock::now();
    HttpFtpClient client(checkTransferSettings());
    std::string text;
    int result = client.getToString(address, -1, nullptr, text);
    ErrorContainer refusal;
    ConfigTrust trust = ConfigTrust::unreachable;
    // The signature is checked on the text as received, before anything parses it.
    if (result == CURLE_OK)
        trust = checkConfigSignature(address, text, refusal);
    postToUI(makeEvent(EVT_UI_CHECK_ANSWERED));

    ErrorContainer unreachable(Errors::NoInternet);
    unreachable.message = address;
    if (result == CURLE_OK) {
        // The configuration came but what proves it did not, so this is handled as a connection
        // failure and not as a refusal.
        if (trust == ConfigTrust::unreachable) {
            ++configAttempts;
            askNetworkSettings(UpdateStop::ServerUnreachable, unreachable, false);
            return false;
        }
        // Every fetch describes the whole patch: nothing of an earlier document may stay.
        PatchConfig::destroy();
        PatchConfig& config = PatchConfig::instance();
        // The order matters: a refused text is never parsed, and the content check needs the
        // parsed document.
        if (trust == ConfigTrust::refused || !config.parse(text) ||
            !checkConfigContent(address, installedVersion(), refusal)) {
            // Nothing of a refused document is kept.
            const bool refused = !refusal.is(Errors::None);
            // A refusal still at None means the parser failed, and its message is then read from
            // PatchConfig, which therefore must not be destroyed before this line.
            std::string reason = refused ? refusal.message : PatchConfig::instance().getErrorMessage();
            if (refused)
                PatchConfig::destroy();
            LOG(ERROR, "Erreur ? la lecture du fichier de config online : %s", reason.c_str());
            ++configAttempts;
            if (refused) {
                // Refused for what it says, not for the way it came: no network setting changes that.
                postErrorToUI(refusal);
                stopUpdate(UpdateStop::ConfigRefused, refusal);
                return false;
            }
            ErrorContainer details(Errors::RemoteConfigUnreadable);
            details.message = reason;
            askNetworkSettings(UpdateStop::ConfigUnreadable, details, false);
            return false;
        }
        return true;
    }
    // The server did answer, with an error status, so the player is not asked about network
    // settings; the other transfer errors continue to that question below.
    if (result == CURLE_HTTP_RETURNED_ERROR) {
        LOG(ERROR, "Le fichier %s n'existe pas sur le serveur.", address.c_str());
        ErrorContainer details(Errors::RemoteConfigMissing);
        details.message = address;
        postErrorToUI(details);
        ++configAttempts;
        postToUI(makeEvent(EVT_UI_SERVER_FILE_UNAVAILABLE));
        stopUpdate(UpdateStop::ConfigMissing, details);
        return false;
    }
    LOG(ERROR, "Erreur ? la r?cup?ration du fichier de config online : %s", address.c_str());
    ++configAttempts;
    askNetworkSettings(UpdateStop::ServerUnreachable, unreachable, false);
    return false;
}

// True when the stage waits for an answer (consent, report or the posted EVT_CONTINUE).
bool Core::reportStage() {
    unsigned requested = static_cast<unsigned>(PatchConfig::instance().getReportNumber());
    Options& options = Options::instance();
    // A report is due only when its number is above the last one recorded: requested 3 with 2
    // recorded goes on, 3 with 3 does not, and 0 asks for none.
    if (requested == 0 || static_cast<unsigned>(options.getReportNumber()) >= requested)
        return false;
    // Set before any branch, so that the call following the answer passes this stage.
    step = CoreStep::Report;
    if (options.mustAskReport())
        postToUI(makeEvent(EVT_UI_ASK_REPORT_CONSENT));
    else if (options.isReportAllowed())
        reportHardware();
    else
        post(makeEvent(EVT_CONTINUE));
    return true;
}

// Prepares the download folder and the window, then starts the first archive. The folder name is
// relative and depends on the working folder set at start.
void Core::startGameUpdate() {
    // A press during the check does not skip the update: the update ends at Play like any other.
    playRequested = false;
    postToUI(makeEvent(EVT_UI_DISABLE_PLAY));
    postToUI(makeEvent(EVT_UI_STATUS_UPDATING_GAME));
    postToUI(makeEvent<EventText>(EVT_UI_PATCH_NOTE_URL, settings.webServer + newsPagePath));
    std::error_code error;
    if (!fs::exists(GameFiles::downloadFolder, error)) {
        fs::create_directory(GameFiles::downloadFolder, error);
        if (error) {
            reportAccessDenied(GameFiles::downloadFolder);
            return;
        }
    }
    if (updateCannotProgress())
        return;
    // Cleared only after the check above: if that one stops the update, stopUpdate still needs the
    // flag to judge whether the installed game is whole.
    gameFolderChanged = false;
    // The window's overall line counts the archives; a size counts only when its signature vouches for it.
    std::vector<std::int64_t> sizes;
    for (const auto& file : PatchConfig::instance().getFiles())
        sizes.push_back(verifiesUpdates() ? file->paths.front()->size : -1);
    postToUI(makeEvent<EventUpdatePlan>(EVT_UI_UPDATE_PLAN, std::move(sizes)));
    downloadedCount = 0;
    // Nothing has been downloaded yet; with the count at 0, the handler for a finished file also
    // starts the first one.
    onGameFileDownloaded();
}

// Detects an update that would go round in circles. If 1.0 was updated once and is still installed
// on the next pass, the insertion fails and the update stops. An archive address already installed
// counts the same. The call records the version, so it belongs once in each attempt; retryUpdate
// removes the entry again.
bool Core::updateCannotProgress() {
    const std::string installed = installedVersion();
    const std::string offered = PatchConfig::instance().getGameVersion();
    bool repeated = !updatedFromVersions.insert(installed).second;
    const auto files = PatchConfig::instance().getFiles();
    for (const auto& file : files)
        repeated = repeated || installedAddresses.count(file->paths.front()->path) != 0;
    // Another version with nothing to install would be offered again on every run.
    if (files.empty())
        LOG(ERROR, "Erreur : Aucun fichier a telecharger durant ce patch");
    if (!repeated && !files.empty())
        return false;
    LOG(ERROR, "La mise a jour ne fait pas progresser la version : version installee %s, version proposee %s",
        installed.c_str(), offered.c_str());
    ErrorContainer details(Errors::VersionNotAdvanced);
    details.message = installed + " -> " + offered;
    postErrorToUI(details);
    postToUI(makeEvent<EventCallbacks>(EVT_UI_REQUIRED_FILE_MISSING, std::vector<EventPtr>{}));
    stopUpdate(UpdateStop::InstallStopped, details);
    return true;
}

// Ends the update through stopUpdate, so the caller has only to return.
void Core::reportAccessDenied(const std::string& path) {
    ErrorContainer details(Errors::AccessDenied);
    details.message = path;
    postErrorToUI(details);
    postToUI(makeEvent<EventError>(EVT_UI_ACCESS_DENIED, details));
    stopUpdate(UpdateStop::InstallStopped, details);
}

} // namespace Dravik
