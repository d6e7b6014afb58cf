// The end of an installation, whichever way it ends: the new version made visible, or what a stopped run
// left behind cleared so that the next run goes on from where it stopped.
#include "core/Core.h"

#include "core/GameFiles.h"
#include "core/InstallJournal.h"
#include "core/Log.h"
#include "core/ManifestActions.h"
#include "system/FileReplace.h"
#include "xml/LocalGameConfig.h"

namespace fs = std::filesystem;

namespace Dravik {

namespace {

using GameFiles::downloadFolderName;
using GameFiles::installFolderName;
constexpr const char* gamesFileName = GameFiles::gamesFile;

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

} // namespace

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
    } else if (isGamesFileRemoved(installFolder())) {
        // A version without its games file could not even say which version it is: the live file stays,
        // and so does the journal, until the publisher mends the patch.
        LOG(ERROR, "La mise a jour retire %s sans le remplacer : installation refusee", gamesFileName);
        ErrorContainer details(Errors::SourceMissingInArchive);
        details.message = std::string("File missing in archive : ") + gamesFileName;
        reportCorrupted(details);
        return false;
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
    // The extraction folders are made again from the archives; the journal and the held "games.xml" stay,
    // so the next installation goes on from where this one stopped.
    for (auto it = fs::directory_iterator(installFolder(), error); !error && it != fs::directory_iterator();
         it.increment(error)) {
        std::error_code statusError;
        const fs::file_status status = it->symlink_status(statusError);
        if (!fs::is_regular_file(status) || isReplacementTemporaryPath(it->path())) {
            if (!removeInsideDownloadFolder(it->path()))
                LOG(ERROR, "Suppression des fichiers echouee : %s", it->path().c_str());
        }
    }
}

void Core::cleanDownloadFolder() {
    const fs::path downloads = fs::path(workingFolder) / downloadFolderName;
    LOG(INFO, "Nettoyage du rep de telechargement : %s", GameFiles::downloadFolder);
    std::error_code error;
    // An installation that stopped keeps what lets the next run finish it without replaying anything.
    if (InstallJournal(installFolder() / InstallJournal::fileName)
            .isFrom(LocalGameConfig::instance().getVersion())) {
        for (auto it = fs::directory_iterator(downloads, error); !error && it != fs::directory_iterator();
             it.increment(error)) {
            if (it->path().filename() != installFolderName && !removeInsideDownloadFolder(it->path()))
                LOG(ERROR, "Suppression des fichiers echouee : %s", it->path().c_str());
        }
        for (auto it = fs::directory_iterator(installFolder(), error);
             !error && it != fs::directory_iterator(); it.increment(error)) {
            std::error_code statusError;
            if (!fs::is_regular_file(it->symlink_status(statusError)) &&
                !removeInsideDownloadFolder(it->path()))
                LOG(ERROR, "Suppression des fichiers echouee : %s", it->path().c_str());
        }
        return;
    }
    fs::remove_all(GameFiles::downloadFolder, error);
    if (error)
        LOG(ERROR, "Suppression du repertoire %s impossible : %s", GameFiles::downloadFolder,
            error.message().c_str());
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
