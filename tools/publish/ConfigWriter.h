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
    // What a launcher with the publisher's key checks before it extracts anything.
    std::string sha256;
    std::int64_t size = 0;
};

// One version's patch configuration ("kelto_<installed>.xml"): the launcher, the game version the
// archives lead to, the report number when not 0, the archives with their CRC, size and SHA-256, and the
// time (UTC, "2027-01-31T12:00:00Z") after which a launcher that verifies updates refuses the document.
// Readers of the documented format ignore the attributes they do not know.
std::string configText(const LauncherOffer& launcher, const std::string& gameVersion, std::int32_t report,
                       const std::vector<PublishedArchive>& archives, const std::string& expires);

// Where configurations live below the server's root.
inline const std::filesystem::path configFolder = "games/kelto/updater/windows";
inline std::string configFileName(const std::string& version) {
    return "kelto_" + version + ".xml";
}
// The configuration a launcher without the game reads, in the same format: the newest version and one
// whole-folder archive of it.
inline const std::string firstInstallConfigName = "kelto_install.xml";
// The detached signature served beside a configuration.
inline std::string signatureFileName(const std::string& version) {
    return configFileName(version) + ".sig";
}

// Joins an address and a relative path with one "/".
std::string joinUrl(const std::string& base, const std::string& path);

} // namespace Dravik::Publish
