// A folder without the game: the launcher installs the current version there, through the same fetch,
// checks and installation as an update.
#include "core/Core.h"

#include "core/GameFiles.h"
#include "core/Log.h"
#include "xml/PatchConfig.h"

#include <fstream>

namespace fs = std::filesystem;

namespace Dravik {

fs::path Core::firstInstallMarker() const {
    return fs::path(workingFolder) / GameFiles::downloadFolderName / GameFiles::firstInstallMarkerName;
}

bool Core::holdsNoGame(const fs::path& folder) const {
    std::error_code error;
    const fs::file_status status = fs::status(folder, error);
    if (!fs::exists(status))
        return status.type() == fs::file_type::not_found;
    if (!fs::is_directory(status))
        return false;
    // What a launcher leaves in a folder it ran in, without the game: itself, its log, options and
    // downloads.
    const std::string own = fs::path(executablePath).filename().string();
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        if (name != own && name != GameFiles::launcherFile && name != GameFiles::newLauncherFile &&
            name != logFileName && name != GameFiles::optionsFile && name != GameFiles::downloadFolderName)
            return false;
    }
    return !error;
}

void Core::chooseFirstInstall(const fs::path& folder, bool here) {
    const fs::path marker = folder / GameFiles::downloadFolderName / GameFiles::firstInstallMarkerName;
    LOG(INFO, "Installation du jeu choisie dans %s", folder.string().c_str());
    std::error_code error;
    fs::create_directories(marker.parent_path(), error);
    if (!error) {
        std::ofstream out(marker, std::ios::binary | std::ios::trunc);
        out << GameFiles::gameId << '\n';
        out.close();
        if (!out)
            error = std::make_error_code(std::errc::io_error);
    }
    if (error) {
        LOG(ERROR, "Impossible de preparer l'installation dans %s : %s", folder.string().c_str(),
            error.message().c_str());
        ErrorContainer details(Errors::AccessDenied);
        details.message = folder.string();
        postErrorToUI(details);
        // Its answer ends the run, as for a folder that cannot be used.
        postToUI(makeEvent<EventError>(EVT_UI_ACCESS_DENIED, details));
        return;
    }
    if (here)
        runUpdateSequence();
    else
        relocateTo(folder);
}

void Core::offerFirstInstall() {
    const PatchConfig& config = PatchConfig::instance();
    std::int64_t download = 0;
    for (const auto& file : config.getFiles()) {
        const std::int64_t size = file->paths.front()->size;
        if (size < 0) {
            download = -1;
            break;
        }
        download += size;
    }
    LOG(INFO, "Installation proposee : version %s, %lld octets a telecharger",
        config.getGameVersion().c_str(), static_cast<long long>(download));
    postToUI(makeEvent<EventFirstInstall>(
        EVT_UI_ASK_FIRST_INSTALL,
        std::vector<EventPtr>{makeEvent(EVT_FIRST_INSTALL_ACCEPTED), makeEvent(EVT_FIRST_INSTALL_DECLINED)},
        config.getGameVersion(), workingFolder, download, freeSpace()));
}

void Core::onFirstInstallAnswer(bool accepted) {
    if (step != CoreStep::GameUpdate || !firstInstall || firstInstallAccepted)
        return;
    if (accepted) {
        LOG(INFO, "Installation acceptee par le joueur");
        firstInstallAccepted = true;
        startGameUpdate();
        return;
    }
    LOG(INFO, "Installation refusee par le joueur");
    // Declined: the next start asks for the game's folder again.
    std::error_code error;
    fs::remove(firstInstallMarker(), error);
    closeUI();
}

} // namespace Dravik
