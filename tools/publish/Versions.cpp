#include "publish/Versions.h"

#include "core/GameFiles.h"
#include "publish/PublishError.h"
#include "xml/LocalGameConfig.h"

#include <cctype>

namespace fs = std::filesystem;

namespace Dravik::Publish {

namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

} // namespace

void checkVersionText(const std::string& version) {
    bool valid =
        !version.empty() && version.size() <= 64 && std::isalnum(static_cast<unsigned char>(version[0]));
    for (char c : version)
        valid = valid && (std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_');
    if (!valid)
        throw PublishError("unknown version \"" + version +
                           "\": use letters, digits, '.', '-' and '_', starting with a letter or digit");
}

int compareVersions(const std::string& a, const std::string& b) {
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (isDigit(a[i]) && isDigit(b[j])) {
            size_t iEnd = i, jEnd = j;
            while (iEnd < a.size() && isDigit(a[iEnd]))
                ++iEnd;
            while (jEnd < b.size() && isDigit(b[jEnd]))
                ++jEnd;
            // Leading zeros do not count: compare the significant digits by length, then by value.
            while (i + 1 < iEnd && a[i] == '0')
                ++i;
            while (j + 1 < jEnd && b[j] == '0')
                ++j;
            if (iEnd - i != jEnd - j)
                return iEnd - i < jEnd - j ? -1 : 1;
            int order = a.compare(i, iEnd - i, b, j, jEnd - j);
            if (order != 0)
                return order < 0 ? -1 : 1;
            i = iEnd;
            j = jEnd;
        } else {
            if (a[i] != b[j])
                return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]) ? -1 : 1;
            ++i;
            ++j;
        }
    }
    if (i < a.size())
        return 1;
    if (j < b.size())
        return -1;
    return 0;
}

std::string folderVersion(const fs::path& folder) {
    std::error_code error;
    if (!fs::is_directory(folder, error))
        throw PublishError(folder.string() + " is not a folder");
    fs::path games = folder / GameFiles::gamesFile;
    if (!fs::is_regular_file(games, error))
        throw PublishError(folder.string() + " has no games.xml: every game version carries its own");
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
