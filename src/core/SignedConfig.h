#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace Dravik {

class PatchConfig;

// The checks a launcher built with the publisher's keys makes of a patch configuration before it trusts
// it: the detached signature of the exact bytes served ("kelto_<version>.xml.sig", base64), a signed
// expiry, and the size and SHA-256 of every archive it lists.
namespace SignedConfig {

// How far past its expiry a configuration is still taken: a player's clock that runs a little ahead (a few
// minutes, or an hour of daylight saving set by hand) must not lock the player out, while an old signed
// configuration replayed later than this is refused.
inline constexpr std::chrono::hours expiryLeeway{2};

// Where the signature of the configuration at `address` is served.
std::string signatureAddress(const std::string& address);

// True when `signatureText` (the served file: base64, blanks around it ignored) signs `text` byte for byte
// under one of the comma-separated `publicKeys`. Otherwise false with `reason`.
bool checkSignature(std::string_view text, const std::string& signatureText, const std::string& publicKeys,
                    std::string& reason);

// True when the parsed, signed configuration has not expired at `now` (with the leeway) and gives the
// size and SHA-256 of every archive. Otherwise false with `reason`.
bool checkContent(const PatchConfig& config, std::chrono::system_clock::time_point now, std::string& reason);

// "2027-01-31T12:00:00Z": the one form of the "expires" attribute (UTC, to the second).
std::optional<std::chrono::system_clock::time_point> parseUtc(std::string_view text);
std::string formatUtc(std::chrono::system_clock::time_point time);

} // namespace SignedConfig
} // namespace Dravik
