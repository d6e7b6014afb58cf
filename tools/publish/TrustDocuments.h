#pragma once

#include "publish/Keys.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace Dravik {
class KeyList;
}

namespace Dravik::Publish {

// The keys of one publication and the key list that gives them their roles. Without a configuration key the
// documents are written unsigned.
struct Signing {
    std::optional<SigningKey> config;
    std::optional<SigningKey> launcher;
    std::optional<SigningKey> freshness;
    // The signed key list to publish beside the configurations (LIST and LIST.sig, made by keylist).
    std::filesystem::path keyList;

    bool active() const { return config.has_value(); }
    // The launcher's and the freshness document's keys default to the configurations' key.
    const SigningKey& launcherKey() const { return launcher ? *launcher : *config; }
    const SigningKey& freshnessKey() const { return freshness ? *freshness : *config; }
};

// The key list as it will be published, checked against the keys that sign with it.
struct PublishedKeyList {
    std::string text;
    std::string signature;
    std::int64_t number = 0;
};

// Reads LIST and LIST.sig and checks that each key of `signing` holds its role there and stays in force at
// least until `until` (the documents' expiry): a launcher would refuse documents signed otherwise. Fails with
// a one-line message.
PublishedKeyList readKeyListToPublish(const Signing& signing, bool launcherSigned,
                                      std::chrono::system_clock::time_point until);

// Fails unless the key list gives `key` the role until `until` at least.
void checkKeyRole(const KeyList& list, const std::filesystem::path& listFile, const SigningKey& key,
                  const char* role, std::chrono::system_clock::time_point until);

// What a configuration folder already holds: the highest publication of its configurations and freshness
// document (-1 when none), the newest game version its configurations of that publication offer, and the
// number of its key list (-1 when none).
struct PublishedState {
    std::int64_t publication = -1;
    std::string newest;
    std::int64_t keyListNumber = -1;
    // Every "kelto_<version>.xml" there for an installed version, by version.
    std::vector<std::string> versions;
    // The configurations for no installed version (an empty "installed"): the first install's.
    std::vector<std::string> firstInstallFiles;
};
PublishedState readPublishedState(const std::filesystem::path& configDir);

// The publication number of a new release over `previous`: `requested` when given (it must be above), else
// the larger of previous + 1 and the seconds since 1970, so a release made in a fresh folder still comes
// after the last one.
std::int64_t choosePublication(std::int64_t previous, std::optional<std::int64_t> requested);

// The documents of the trust chain written beside the configurations: the key list (copied) and the signed
// freshness document. Returned as (file, text) pairs, not written.
std::vector<std::pair<std::filesystem::path, std::string>>
trustDocuments(const std::filesystem::path& configDir, const Signing& signing,
               const PublishedKeyList& keyList, const std::string& newest, std::int64_t publication,
               std::chrono::system_clock::time_point expires);

// A key list signed by each of `signers` (one signature a line): `roots` from this list on, and the keys
// of each role with their expiry.
struct KeyListRequest {
    std::int64_t number = 1;
    std::vector<std::string> roots;
    std::vector<std::pair<std::string, std::string>> keys; // role, public key
    std::chrono::system_clock::time_point expires;
};
std::pair<std::string, std::string> keyListDocument(const KeyListRequest& request,
                                                    const std::vector<SigningKey>& signers);

} // namespace Dravik::Publish
