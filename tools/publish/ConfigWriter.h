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
    // The file's exact size and SHA-256: a launcher that verifies updates downloads no more than this and
    // runs nothing else. -1: not written.
    std::int64_t size = -1;
    std::string sha256;
};

struct PublishedArchive {
    std::string url;
    std::string crc;
    bool isPatch = true;
    // What a launcher with the publisher's key checks before it extracts anything.
    std::string sha256;
    std::int64_t size = 0;
};

// One version's patch configuration ("kelto_<installed>.xml").
struct ConfigDocument {
    // The installed version it is for; "" for the first install into an empty folder.
    std::string installed;
    // The game version the archives lead to (the installed one when it is the newest).
    std::string gameVersion;
    std::int32_t report = 0;
    std::vector<PublishedArchive> archives;
    // The time (UTC, "2027-01-31T12:00:00Z") after which a launcher that verifies updates refuses it.
    std::string expires;
    // The release it belongs to: launchers never take one older than the newest they have seen.
    std::int64_t publication = 0;
    // What the publisher takes back on purpose: "game" (an older game version), "launcher", or both.
    std::string rollback;
};

// The configuration's text: the launcher, the installed version it is for, the release it belongs to, the
// game version the archives lead to, the report number when not 0, the archives with their CRC, size and
// SHA-256, and its expiry. Readers of the documented format ignore the attributes they do not know.
std::string configText(const LauncherOffer& launcher, const ConfigDocument& document);

// The freshness document's text: the newest game version, the newest publication and key list, and its
// (short) expiry.
std::string freshnessText(const std::string& newest, std::int64_t publication, std::int64_t keyListNumber,
                          const std::string& expires);

// Where configurations live below the server's root.
inline const std::filesystem::path configFolder = "games/kelto/updater/windows";
inline std::string configFileName(const std::string& version) {
    return "kelto_" + version + ".xml";
}
// The configuration a launcher without the game reads, in the same format: the newest version and one
// whole-folder archive of it.
inline const std::string firstInstallConfigName = "kelto_install.xml";
// The detached signature served beside a document, and beside a version's configuration.
inline std::string detachedSignatureName(const std::string& fileName) {
    return fileName + ".sig";
}
inline std::string signatureFileName(const std::string& version) {
    return detachedSignatureName(configFileName(version));
}
// Beside the configurations: the key list and the freshness document, each with its ".sig".
inline constexpr const char* keyListFileName = "keys.xml";
inline constexpr const char* freshnessFileName = "freshness.xml";

// Joins an address and a relative path with one "/".
std::string joinUrl(const std::string& base, const std::string& path);

} // namespace Dravik::Publish
