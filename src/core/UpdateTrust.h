#pragma once

#include "core/TrustStore.h"
#include "events/ErrorContainer.h"
#include "net/TransferSettings.h"
#include "xml/Freshness.h"
#include "xml/KeyList.h"

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

namespace Dravik {

class PatchConfig;

// One run's trust in what the update server serves, for a launcher built with the publisher's root keys:
// the key list (taken once per run, signed by a root), the signature of each configuration by a key the
// list names for configurations, the freshness document of each check, and what earlier runs have seen
// (TrustStore), which never goes back. All on Core's thread.
class UpdateTrust {
public:
    enum class Fetch { verified, refused, unreachable };

    // `rootKeys`: the build's root public keys, comma-separated; `storeFile`: where what was seen is kept.
    UpdateTrust(std::string rootKeys, std::filesystem::path storeFile);

    // Fetches what the check of the configuration served at `address` (as `text`) needs beside it, from the
    // same folder: the key list ("keys.xml", once per run), the configuration's ".sig" and the freshness
    // document ("freshness.xml"), each with its signature checked. `unreachable` when the server could not
    // be asked (logged); `refused` with the refusal otherwise. Each request runs with `transfers`' deadlines.
    Fetch fetch(const std::string& address, const std::string& text, TransferSettingsSource transfers,
                ErrorContainer& refusal);

    // What the parsed configuration must say: content and expiry, the installed version it is for, its
    // publication, the order of its offers and the freshness document's word. When it holds, its
    // publication is remembered for every later run.
    bool check(const PatchConfig& config, const std::string& installedVersion,
               const std::string& launcherVersion, std::chrono::system_clock::time_point now,
               ErrorContainer& refusal);

    // The keys that may sign the launcher's file at `now`, comma-separated; "" before a key list is taken.
    std::string launcherKeys(std::chrono::system_clock::time_point now) const;

    static constexpr const char* keyListName = "keys.xml";
    static constexpr const char* freshnessName = "freshness.xml";

private:
    Fetch fetchKeyList(const std::string& folder, ErrorContainer& refusal);
    // A document and its signature; `refused` (with `missing` as the kind) when either is not on the server.
    Fetch fetchSigned(const std::string& address, ErrorCode missing, std::string& text,
                      std::string& signature, ErrorContainer& refusal);
    void loadStore();

    std::string buildRoots;
    TransferSettingsSource transfers;
    TrustStore store;
    bool storeLoaded = false;
    std::optional<KeyList> keyList;
    std::optional<Freshness> freshness;
};

} // namespace Dravik
