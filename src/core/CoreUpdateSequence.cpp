#include "core/Core.h"

#include "core/Log.h"
#include "core/Options.h"
#include "net/HttpFtpClient.h"
#include "xml/LocalGameConfig.h"
#include "xml/PatchConfig.h"

#include <boost/format.hpp>

namespace fs = std::filesystem;

namespace Dravik {

namespace {
constexpr const char* gameId = "kelto";
constexpr const char* gameDisplayName = "Kelto";
constexpr const char* updatePath = "/games/kelto/updater/windows/";
constexpr const char* newsPagePath = "/fr/mmorpg/news/";
constexpr const char* downloadFolder = "./_dravik/";
// libcurl's result when the server answered with an HTTP error status.
constexpr int httpErrorStatus = 22;
} // namespace

void Core::runUpdateSequence() {
    if (step <= 20 && !loadLocalGames())
        return;
    postToUI(makeEvent(EVT_UI_SHOW_WINDOW));
    if (step <= 22 && !fetchRemoteConfig())
        return;

    PatchConfig& config = PatchConfig::instance();
    if (step <= 30 && config.getLauncherVersion() != launcherVersion && !runsOfferedLauncher()) {
        step = 30;
        startLauncherUpdate();
        return;
    }
    if (step <= 31) {
        step = 31;
        readNews();
    }
    if (step < 32 && reportStage())
        return;
    if (step <= 33 && LocalGameConfig::instance().getVersion() != config.getGameVersion()) {
        step = 33;
        startGameUpdate();
        return;
    }

    if (step != 50)
        step = 40;
    if (updateFinished) {
        postToUI(makeEvent(EVT_UI_STATUS_UPDATE_COMPLETE));
        postToUI(makeEvent(EVT_UI_READY_TO_PLAY));
        postToUI(makeEvent(gameWasUpdated ? EVT_UI_START_COUNTDOWN : EVT_UI_NO_UPDATE));
    }
    if (step == 50)
        launchGame();
}

bool Core::loadLocalGames() {
    step = 20;
    cleanInterruptedInstallation();
    fs::path path = fs::path(workingFolder) / "games.xml";
    LOG(TRACE, "Lecture du games.xml : %s", path.c_str());
    std::error_code error;
    if (!fs::exists(path, error)) {
        ErrorContainer details(3, 6, 1);
        details.message = path.string();
        postToUI(makeEvent<EventError>(EVT_UI_ASK_GAME_FOLDER, details));
        return false;
    }
    LocalGameConfig& games = LocalGameConfig::instance();
    if (!games.load(path.string(), gameId)) {
        LOG(ERROR, "Can't load LocalGame config : %s", games.getErrorMessage().c_str());
        postToUI(makeEvent(EVT_UI_GAMES_FILE_INVALID));
        return false;
    }
    LOG(INFO, "Version : %s %s", gameDisplayName, games.getVersion().c_str());
    return true;
}

bool Core::fetchRemoteConfig() {
    step = 22;
    std::string address =
        (boost::format("%1%%2%_%3%.xml") % (updateServer + updatePath) % gameId % LocalGameConfig::instance().getVersion())
            .str();
    LOG(TRACE, "Fichier de config distant demande : %s", address.c_str());
    if (configAttempts > 2) {
        postErrorToUI(ErrorContainer(3, 1, 1));
        postToUI(makeEvent<EventCallbacks>(EVT_UI_NO_INTERNET, std::vector<EventPtr>{makeEvent(EVT_QUIT)}));
        return false;
    }

    HttpFtpClient client;
    std::string text;
    int result = client.getToString(address, -1, nullptr, text);
    if (result == 0) {
        std::string refusal;
        ConfigTrust trust = checkConfigSignature(address, text, refusal);
        if (trust == ConfigTrust::unreachable) {
            ++configAttempts;
            postToUI(makeEvent<EventCallbacks>(EVT_UI_ASK_NETWORK_SETTINGS,
                                               std::vector<EventPtr>{makeEvent(EVT_QUIT)}));
            return false;
        }
        // Every fetch describes the whole patch: nothing of an earlier document may stay.
        PatchConfig::destroy();
        PatchConfig& config = PatchConfig::instance();
        if (trust == ConfigTrust::refused || !config.parse(text) || !checkConfigContent(address, refusal)) {
            // Nothing of a refused document is kept.
            std::string reason = refusal.empty() ? PatchConfig::instance().getErrorMessage() : refusal;
            if (!refusal.empty())
                PatchConfig::destroy();
            LOG(ERROR, "Erreur ? la lecture du fichier de config online : %s", reason.c_str());
            ++configAttempts;
            postToUI(makeEvent<EventCallbacks>(EVT_UI_ASK_NETWORK_SETTINGS,
                                               std::vector<EventPtr>{makeEvent(EVT_QUIT)}));
            return false;
        }
        return true;
    }
    if (result == httpErrorStatus) {
        LOG(ERROR, "Le fichier %s n'existe pas sur le serveur.", address.c_str());
        postErrorToUI(ErrorContainer(3, 1, 10));
        ++configAttempts;
        postToUI(makeEvent(EVT_UI_SERVER_FILE_UNAVAILABLE));
        return false;
    }
    LOG(ERROR, "Erreur ? la r?cup?ration du fichier de config online : %s", address.c_str());
    ++configAttempts;
    postToUI(makeEvent<EventCallbacks>(EVT_UI_ASK_NETWORK_SETTINGS, std::vector<EventPtr>{makeEvent(EVT_QUIT)}));
    return false;
}

// True when the stage waits for an answer (consent, report or the posted EVT_CONTINUE).
bool Core::reportStage() {
    unsigned requested = static_cast<unsigned>(PatchConfig::instance().getReportNumber());
    Options& options = Options::instance();
    if (requested == 0 || static_cast<unsigned>(options.getReportNumber()) >= requested)
        return false;
    step = 32;
    if (options.mustAskReport())
        postToUI(makeEvent(EVT_UI_ASK_REPORT_CONSENT));
    else if (options.isReportAllowed())
        reportHardware();
    else
        post(makeEvent(EVT_CONTINUE));
    return true;
}

void Core::startGameUpdate() {
    postToUI(makeEvent(EVT_UI_DISABLE_PLAY));
    postToUI(makeEvent(EVT_UI_STATUS_UPDATING_GAME));
    postToUI(makeEvent<EventText>(EVT_UI_PATCH_NOTE_URL, webServer + newsPagePath));
    std::error_code error;
    if (!fs::exists(downloadFolder, error)) {
        fs::create_directory(downloadFolder, error);
        if (error) {
            reportAccessDenied(downloadFolder);
            return;
        }
    }
    if (updateCannotProgress())
        return;
    downloadedCount = 0;
    onGameFileDownloaded();
}

bool Core::updateCannotProgress() {
    const std::string installed = LocalGameConfig::instance().getVersion();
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
    ErrorContainer details(3, 8, 0);
    details.message = installed + " -> " + offered;
    postErrorToUI(details);
    postToUI(
        makeEvent<EventCallbacks>(EVT_UI_REQUIRED_FILE_MISSING, std::vector<EventPtr>{makeEvent(EVT_QUIT)}));
    return true;
}

void Core::reportAccessDenied(const std::string& path) {
    ErrorContainer details(3, 6, 0);
    details.message = path;
    postErrorToUI(details);
    postToUI(makeEvent<EventError>(EVT_UI_ACCESS_DENIED, details));
}

} // namespace Dravik
