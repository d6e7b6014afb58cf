#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace Dravik::Publish {

// Where the launcher is offered: its version and the address of its file, split as the document wants it
// ("path" up to the last "/", "win" the file name).
struct LauncherOffer {
    std::string version;
    std::string url;
    // Base64 Ed25519 signature of the launcher file; empty writes no "signature".
    std::string signature;
};

struct PublishedArchive {
    std::string url;
    std::string crc;
    bool isPatch = true;
};

// One version's patch configuration ("kelto_<installed>.xml"): the launcher, the game version the
// archives lead to, the report number when not 0, and the archives.
std::string configText(const LauncherOffer& launcher, const std::string& gameVersion, std::int32_t report,
                       const std::vector<PublishedArchive>& archives);

// Where configurations live below the server's root.
inline const std::filesystem::path configFolder = "games/kelto/updater/windows";
inline std::string configFileName(const std::string& version) {
    return "kelto_" + version + ".xml";
}

// Joins an address and a relative path with one "/".
std::string joinUrl(const std::string& base, const std::string& path);

} // namespace Dravik::Publish
