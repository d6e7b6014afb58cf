#pragma once

#include "events/ErrorContainer.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Dravik {

class Freshness;
class KeyList;
class PatchConfig;

// The checks a launcher built with the publisher's root keys makes of what the update server serves before
// it trusts any of it: the key list the roots sign, the detached signature of each document by a key the
// list gives that role, the expiry, the installed version a configuration is for, the publication it
// belongs to, the order of the versions it offers, and the freshness document that names the newest
// publication. The refusals name their kind (Errors::Config..., Errors::KeyListRefused) and say why in
// their message.
namespace SignedConfig {

// How far past its expiry a document is still taken: a player's clock that runs a little ahead (a few
// minutes, or an hour of daylight saving set by hand) must not lock the player out, while an old signed
// document replayed later than this is refused.
inline constexpr std::chrono::hours expiryLeeway{2};

// The roles of the key list.
inline constexpr const char* configRole = "config";
inline constexpr const char* launcherRole = "launcher";
inline constexpr const char* freshnessRole = "freshness";

// Where the signature of the document at `address` is served.
std::string signatureAddress(const std::string& address);

// True when `signatureText` (the served file: base64, blanks around it ignored) signs `text` byte for byte
// under one of the comma-separated `publicKeys`. Otherwise false with `reason`.
bool checkSignature(std::string_view text, const std::string& signatureText, const std::string& publicKeys,
                    std::string& reason);

// True when the parsed, signed configuration has not expired at `now` (with the leeway) and gives the
// size and SHA-256 of every archive. Otherwise false with `reason`.
bool checkContent(const PatchConfig& config, std::chrono::system_clock::time_point now, std::string& reason);
// The same, the refusal named: ConfigIncomplete or ConfigExpired.
bool checkContent(const PatchConfig& config, std::chrono::system_clock::time_point now,
                  ErrorContainer& refusal);

// True when the configuration is for `installedVersion` ("" for a first install, a document with an empty
// "installed"), belongs to a publication not older than `seenPublication`, and offers only what is newer
// (1.9 < 1.10): a game version after the installed one, a launcher version after `launcherVersion`, unless
// its "rollback" names what the publisher takes back. The same version is no offer.
bool checkOrder(const PatchConfig& config, const std::string& installedVersion,
                const std::string& launcherVersion, std::int64_t seenPublication, ErrorContainer& refusal);

// True when the key list `text` (already parsed into `list`) is signed by one of `trustedRoots` (one
// base64 signature per line of `signatureText`), and, when it names other roots than those, also by one
// of its own roots (a new root proves it is there before it is trusted); and its number is not below
// `seenNumber`.
bool checkKeyList(std::string_view text, const KeyList& list, const std::string& signatureText,
                  const std::vector<std::string>& trustedRoots, std::int64_t seenNumber,
                  ErrorContainer& refusal);

// The keys the list gives `role` that have not expired at `now` (with the leeway), comma-separated.
std::string keysFor(const KeyList& list, std::string_view role, std::chrono::system_clock::time_point now);

// True when the freshness document has not expired at `now` (with the leeway), is not older than the
// publication this launcher has seen, names the key list in use (`keyListNumber`) or an older one, and
// the configuration belongs to its publication; a configuration that says the game is current must also
// name the newest version. Otherwise ConfigFrozen (KeyListRefused when the key list is older than the one
// the document names).
bool checkFreshness(const Freshness& freshness, const PatchConfig& config,
                    const std::string& installedVersion, std::int64_t keyListNumber,
                    std::int64_t seenPublication, std::chrono::system_clock::time_point now,
                    ErrorContainer& refusal);

// "2027-01-31T12:00:00Z": the one form of the "expires" attributes (UTC, to the second).
std::optional<std::chrono::system_clock::time_point> parseUtc(std::string_view text);
std::string formatUtc(std::chrono::system_clock::time_point time);

} // namespace SignedConfig
} // namespace Dravik
