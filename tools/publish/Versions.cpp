/*
 * Reads the version that a game folder declares in its games file and throws a PublishError when
 * it cannot be used. folderVersion goes through the launcher's own config parser and hands the
 * result to checkVersionText, so any version it returns is already well formed. checkFolderVersion
 * adds the comparison with the version the caller expects.
 */
#include "publish/Versions.h"

#include "core/GameFiles.h"
#include "publish/PublishError.h"
#include "xml/LocalGameConfig.h"

#include <cctype>

namespace fs = std::filesystem;

namespace Dravik::Publish {

void checkVersionText(const std::string& version) {
    bool valid =
        !version.empty() && version.size() <= 64 && std::isalnum(static_cast<unsigned char>(version[0]));
    // The cast is needed because isalnum has undefined behaviour for negative values, which a
    // plain char holding a UTF-8 byte can be.
    for (char c : version)
        valid = valid && (std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_');
    if (!valid)
        throw PublishError("unknown version \"" + version +
                           "\": use letters, digits, '.', '-' and '_', starting with a letter or digit");
}

std::string folderVersion(const fs::path& folder) {
    std::error_code error;
    if (!fs::is_directory(folder, error))
        throw PublishError(folder.string() + " is not a folder");
    fs::path games = folder / GameFiles::gamesFile;
    if (!fs::is_regular_file(games, error))
        throw PublishError(folder.string() + " has no games.xml: every game version carries its own");
    // The config is one shared instance, so the version and error text are copied out before
    // destroy(), and destroy() runs before either throw.
    LocalGameConfig& config = LocalGameConfig::instance();
    bool loaded = config.load(games, GameFiles::gameId);
    std::string version = config.getVersion();
    std::string reason = config.getErrorMessage();
    LocalGameConfig::destroy();
    if (!loaded)
        throw PublishError(games.string() + " cannot be read by the launcher: " + reason);
    checkVersionText(version);
    return version;
}

void checkFolderVersion(const fs::path& folder, const std::string& version) {
    std::string written = folderVersion(folder);
    if (written != version)
        throw PublishError("unknown version: " + (folder / GameFiles::gamesFile).string() + " says " +
                           written + ", not " + version);
}

} // namespace Dravik::Publish
