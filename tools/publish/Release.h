#pragma once

#include "publish/ConfigWriter.h"
#include "publish/TrustDocuments.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace Dravik::Publish {

// One published version and the archives, relative to the server's root, that lead from it to `target`
// (empty: the next step's version; the newest step lists none). A withdrawn version leads back to an older
// one: the publisher signs that rollback.
struct ChainStep {
    std::string version;
    std::vector<std::filesystem::path> archives;
    std::string target;
    bool rollback = false;
};

// A signed configuration lasts this long unless told otherwise: the publisher signs them again before then.
inline constexpr int defaultExpiryDays = 30;
inline constexpr int longestExpiryDays = 3650;
// The freshness document is signed again often (a cron job runs `freshness`): a mirror frozen on an older
// release is noticed within this.
inline constexpr int defaultFreshnessHours = 24;
inline constexpr int longestFreshnessHours = 24 * 31;

struct ConfigOptions {
    // The server's address as players reach it ("http://127.0.0.1:8741").
    std::string url;
    LauncherOffer launcher;
    std::int32_t report = 0;
    bool replace = false;
    // The keys that sign; none: unsigned documents.
    Signing signing;
    // Days from now until the configurations expire for launchers that verify updates.
    int expiresDays = defaultExpiryDays;
    int freshnessHours = defaultFreshnessHours;
    // The release's number; none: one above what the folder holds (see choosePublication).
    std::optional<std::int64_t> publication;
    // Every configuration says the publisher takes the launcher back to an older version.
    bool launcherRollback = false;
    // A whole-folder archive of the newest version, relative to the server's root: with it, the
    // first-install configuration "kelto_install.xml" offers the newest version to a folder without the
    // game. Empty: none is written.
    std::filesystem::path firstInstallArchive;
};

// Writes "kelto_<version>.xml" for every step under serverRoot/games/kelto/updater/windows: each leads
// to the next step's version with its archives (CRC, size, SHA-256 and type read from the files); the
// newest lists none. Signed, each one's detached signature is written beside it, with the key list and the
// freshness document. Versions must come in order. Nothing is written when anything is wrong.
void writeConfigs(const std::filesystem::path& serverRoot, const std::vector<ChainStep>& steps,
                  const ConfigOptions& options);

struct ReleaseOptions {
    std::string url;
    // Versions reached by a whole-folder archive instead of a patch.
    std::set<std::string> fullVersions;
    // A version taken off the chain: its players are brought to the next published version, or back to the
    // one before when it is the newest (a rollback the publisher signs).
    std::string withdrawn;
    std::filesystem::path launcher;
    std::string launcherVersion;
    Signing signing;
    std::int32_t report = 0;
    int expiresDays = defaultExpiryDays;
    int freshnessHours = defaultFreshnessHours;
    std::optional<std::int64_t> publication;
    bool launcherRollback = false;
    bool replace = false;
};

// Publishes a folder of game versions (one sub-folder per version, each with its own "games.xml") as the
// whole tree serverRoot/games/kelto/updater/windows: archives between consecutive versions, a whole-folder
// archive of the newest for first installs, the launcher and its signature when given, every configuration
// and the first-install one (signed with the keys when given) of one new publication, the key list and the
// freshness document. Built beside its place and renamed in at the end.
void release(const std::filesystem::path& versionsFolder, const std::filesystem::path& serverRoot,
             const ReleaseOptions& options);

// The sub-folders of a versions folder, checked and in version order.
std::vector<std::string> listVersions(const std::filesystem::path& versionsFolder);

// Fails unless the versions are all known and strictly ordered.
void checkOrdered(const std::vector<std::string>& versions);

} // namespace Dravik::Publish
