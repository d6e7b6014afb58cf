/*
 * Decides whether a signed configuration, its key list and its freshness document may be used,
 * given the time, the installed versions and the numbers already seen. The functions keep no
 * state: the highest publication and key list numbers come in as arguments, and remembering them
 * is up to the caller. keysFor picks the valid keys of a role and returns them as the
 * comma-separated text that checkSignature hands to the verifier. checkContent, checkOrder and
 * checkFreshness look at parsed values only and verify no signature, so the caller must run
 * checkSignature on the raw bytes as well. Most checks stop at the first broken rule and report it
 * through refuse.
 */
#include "core/SignedConfig.h"

#include "core/LauncherSignature.h"
#include "stringHelper/VersionOrder.h"
#include "xml/Freshness.h"
#include "xml/KeyList.h"
#include "xml/PatchConfig.h"

#include <cctype>
#include <cstdio>
#include <set>

namespace Dravik::SignedConfig {

namespace {

// Reads exactly count digits and fails on a shorter text. After a failure value may hold the
// digits read so far, so callers must use it only on success.
bool digits(std::string_view text, std::size_t at, std::size_t count, int& value) {
    value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        // The cast is needed because isdigit is undefined for a negative char, which a byte above
        // 127 can be.
        if (i >= text.size() || !std::isdigit(static_cast<unsigned char>(text[i])))
            return false;
        value = value * 10 + (text[i] - '0');
    }
    return true;
}

std::string trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos)
        return "";
    // A character that is not blank exists at this point, so the backward search cannot fail. For
    // " ab" and a line end, first is 1 and the last is 2, which gives a length of 2.
    return std::string(text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1));
}

// Always returns false, so that a check can record its refusal and leave in one statement. The
// container is replaced as a whole, so nothing of an earlier refusal stays in it.
bool refuse(ErrorContainer& refusal, ErrorCode kind, std::string why) {
    refusal = ErrorContainer(kind);
    refusal.message = std::move(why);
    return false;
}

// False (with the refusal) when `expires` is unreadable or past at `now`, leeway included.
bool current(const std::string& expires, std::chrono::system_clock::time_point now, const std::string& what,
             ErrorCode unreadable, ErrorCode past, ErrorContainer& refusal) {
    // The caller chooses both codes, so one helper can serve documents whose unreadable and past
    // dates are reported differently.
    auto expiry = parseUtc(expires);
    if (!expiry)
        return refuse(refusal, unreadable, "unreadable expiry \"" + expires + "\" of " + what);
    // The limit itself still counts as valid: now equal to the expiry plus the leeway passes.
    // keysFor and checkContent draw the line at the same point.
    if (now > *expiry + expiryLeeway)
        return refuse(refusal, past,
                      what + " expired on " + expires + " (the clock of this computer reads " +
                          formatUtc(now) + ")");
    return true;
}

// Compares whole words of a list separated by spaces: "game launcher" takes back both, while
// "games" does not count as "game". An empty list takes back nothing.
bool takesBack(const PatchConfig& config, std::string_view what) {
    const std::string rollback = config.getRollback();
    std::size_t start = 0;
    while (start < rollback.size()) {
        std::size_t end = rollback.find(' ', start);
        if (end == std::string::npos)
            end = rollback.size();
        if (std::string_view(rollback).substr(start, end - start) == what)
            return true;
        start = end + 1;
    }
    return false;
}

// Puts commas between the keys and none at the ends; an empty list gives an empty text.
std::string joined(const std::vector<std::string>& keys) {
    std::string text;
    for (const std::string& key : keys)
        text += (text.empty() ? "" : ",") + key;
    return text;
}

// True when one line of the signature file signs `text` under one of `keys`.
bool signedByOneOf(std::string_view text, const std::string& signatureText,
                   const std::vector<std::string>& keys) {
    const std::string keyText = joined(keys);
    std::size_t start = 0;
    // Each line is tried against all the keys, and one good line is enough, so signatures by
    // several keys can share a file. After the last line start lies one past the size, which ends
    // the loop.
    while (start <= signatureText.size()) {
        std::size_t end = signatureText.find('\n', start);
        if (end == std::string::npos)
            end = signatureText.size();
        std::string line = trimmed(std::string_view(signatureText).substr(start, end - start));
        // The reason for a failed line is dropped, because a later line may still verify; the
        // caller words its own refusal.
        std::string why;
        if (!line.empty() && LauncherSignature::verifyBytes(text, line, keyText, why))
            return true;
        start = end + 1;
    }
    return false;
}

} // namespace

std::string signatureAddress(const std::string& address) {
    return address + ".sig";
}

// The whole signature text is taken as one signature after trimming, unlike the key list, where
// each line is tried alone. reason is written only on failure.
bool checkSignature(std::string_view text, const std::string& signatureText, const std::string& publicKeys,
                    std::string& reason) {
    std::string why;
    if (LauncherSignature::verifyBytes(text, trimmed(signatureText), publicKeys, why))
        return true;
    reason = "signature refused: " + why;
    return false;
}

// For callers that need only the wording: it runs the other overload and drops the error code.
bool checkContent(const PatchConfig& config, std::chrono::system_clock::time_point now, std::string& reason) {
    ErrorContainer refusal;
    if (checkContent(config, now, refusal))
        return true;
    reason = refusal.message;
    return false;
}

bool checkContent(const PatchConfig& config, std::chrono::system_clock::time_point now,
                  ErrorContainer& refusal) {
    const std::string expires = config.getExpires();
    // A signature alone has no end date, so an expiry is required: without it an old configuration
    // would stay acceptable for good.
    if (expires.empty())
        return refuse(refusal, Errors::ConfigIncomplete,
                      "no expiry (root attribute expires) in a signed configuration");
    auto expiry = parseUtc(expires);
    if (!expiry)
        return refuse(refusal, Errors::ConfigIncomplete, "unreadable expiry \"" + expires + "\"");
    if (now > *expiry + expiryLeeway)
        return refuse(refusal, Errors::ConfigExpired,
                      "expired on " + expires + " (the clock of this computer reads " + formatUtc(now) + ")");
    for (const auto& file : config.getFiles()) {
        for (const auto& path : file->paths) {
            // Zero is a valid size, for an empty file; only a negative one is refused.
            if (path->size < 0)
                return refuse(refusal, Errors::ConfigIncomplete, "no signed size for " + path->path);
            // A SHA-256 is 32 bytes, so 64 hexadecimal digits. Only lower case passes; a digest
            // written in capitals is refused.
            if (path->sha256.size() != 64 ||
                path->sha256.find_first_not_of("0123456789abcdef") != std::string::npos)
                return refuse(refusal, Errors::ConfigIncomplete, "no signed SHA-256 for " + path->path);
        }
    }
    return true;
}

// Ties the configuration to this computer's state: the version it was signed for, the publications
// already taken and the direction of each version change. A signed rollback word lifts only the
// version rule it names, not the publication rule.
bool checkOrder(const PatchConfig& config, const std::string& installedVersion,
                const std::string& launcherVersion, std::int64_t seenPublication, ErrorContainer& refusal) {
    // A missing attribute and an empty one differ: missing is refused as incomplete, empty means
    // signed for a first install and matches an empty installedVersion.
    const std::optional<std::string> installed = config.getInstalledVersion();
    if (!installed)
        return refuse(refusal, Errors::ConfigIncomplete,
                      "no installed version (root attribute installed) in a signed configuration");
    // This is a comparison of texts, not of version order, so "1.0" and "1.0.0" do not match.
    if (*installed != installedVersion)
        return refuse(refusal, Errors::ConfigForAnotherVersion,
                      (installed->empty() ? std::string("signed for a first install")
                                          : "signed for installed version " + *installed) +
                          (installedVersion.empty() ? std::string(", no game is installed here")
                                                    : ", the game here is at version " + installedVersion));
    const std::int64_t publication = config.getPublication();
    if (publication < 0)
        return refuse(refusal, Errors::ConfigIncomplete,
                      "no publication number (root attribute publication) in a signed configuration");
    // An equal number passes, so the same publication can be taken again: after 7, 6 is refused
    // while 7 and 8 go on.
    if (publication < seenPublication)
        return refuse(refusal, Errors::ConfigRolledBack,
                      "publication " + std::to_string(publication) + " is older than publication " +
                          std::to_string(seenPublication) + ", the newest this launcher has taken");
    const std::string game = config.getGameVersion();
    // Nothing can be downgraded on a first install, and the same text is no change. With 2.0
    // installed, 2.1 passes and 1.9 needs the word "game" in the rollback. A different text that
    // compares as equal is not newer either, so it needs that word too.
    if (!installedVersion.empty() && game != installedVersion &&
        compareVersions(game, installedVersion) <= 0 && !takesBack(config, "game"))
        return refuse(refusal, Errors::ConfigDowngrade,
                      "offers game version " + game + ", not newer than the installed " + installedVersion +
                          " (no rollback signed)");
    const std::string launcher = config.getLauncherVersion();
    // The same rule for the launcher, with its own rollback word; permission for the game does not
    // cover it.
    if (launcher != launcherVersion && compareVersions(launcher, launcherVersion) <= 0 &&
        !takesBack(config, "launcher"))
        return refuse(refusal, Errors::ConfigDowngrade,
                      "offers launcher version " + launcher + ", not newer than this launcher's " +
                          launcherVersion + " (no rollback signed)");
    return true;
}

bool checkKeyList(std::string_view text, const KeyList& list, const std::string& signatureText,
                  const std::vector<std::string>& trustedRoots, std::int64_t seenNumber,
                  ErrorContainer& refusal) {
    if (trimmed(signatureText).empty())
        return refuse(refusal, Errors::KeyListRefused, "the key list has no signature");
    // The roots known before this list must vouch for it. Testing only the roots it names would
    // let any list approve itself.
    if (!signedByOneOf(text, signatureText, trustedRoots))
        return refuse(refusal, Errors::KeyListRefused,
                      "the key list is not signed by a root key this launcher trusts");
    // Sets make the comparison ignore the order and repetition of keys, so a reordered list does
    // not count as a change of roots.
    const std::set<std::string> trusted(trustedRoots.begin(), trustedRoots.end());
    const std::set<std::string> named(list.getRoots().begin(), list.getRoots().end());
    // A change of roots needs a signature under the named roots as well, which shows that one of
    // those keys can really sign. Going from root A to root B alone takes two lines, one by each.
    if (named != trusted && !signedByOneOf(text, signatureText, list.getRoots()))
        return refuse(refusal, Errors::KeyListRefused,
                      "the key list names new root keys but none of them signs it");
    // The same number passes, so a list already taken can be checked again.
    if (list.getNumber() < seenNumber)
        return refuse(refusal, Errors::KeyListRefused,
                      "key list number " + std::to_string(list.getNumber()) + " is older than number " +
                          std::to_string(seenNumber) + ", the newest this launcher has taken");
    return true;
}

// A key whose expiry is unreadable or past is left out without refusing the rest of the list. When
// no key fits, the text is empty.
std::string keysFor(const KeyList& list, std::string_view role, std::chrono::system_clock::time_point now) {
    std::vector<std::string> keys;
    for (const KeyList::RoleKey& entry : list.getKeys()) {
        auto expiry = parseUtc(entry.expires);
        if (entry.role == role && expiry && now <= *expiry + expiryLeeway)
            keys.push_back(entry.key);
    }
    return joined(keys);
}

// Compares the configuration with a separate statement of what is newest, to notice a server that
// keeps serving an old release which is still validly signed.
bool checkFreshness(const Freshness& freshness, const PatchConfig& config,
                    const std::string& installedVersion, std::int64_t keyListNumber,
                    std::int64_t seenPublication, std::chrono::system_clock::time_point now,
                    ErrorContainer& refusal) {
    // Both cases get the same code: a date that cannot be read proves the document's freshness no
    // more than one that has passed.
    if (!current(freshness.getExpires(), now, "the freshness document", Errors::ConfigFrozen,
                 Errors::ConfigFrozen, refusal))
        return false;
    const std::string newestPublication = std::to_string(freshness.getPublication());
    if (freshness.getPublication() < seenPublication)
        return refuse(refusal, Errors::ConfigFrozen,
                      "the freshness document names publication " + newestPublication +
                          ", older than publication " + std::to_string(seenPublication) +
                          ", the newest this launcher has taken");
    // A key list newer than the one named is accepted; only an older one is refused.
    if (freshness.getKeyListNumber() > keyListNumber)
        return refuse(refusal, Errors::KeyListRefused,
                      "key list number " + std::to_string(keyListNumber) + " is older than number " +
                          std::to_string(freshness.getKeyListNumber()) +
                          ", the one the freshness document names");
    // Together with the next test this demands equality: when the document names publication 12,
    // both 11 and 13 are refused.
    if (config.getPublication() < freshness.getPublication())
        return refuse(refusal, Errors::ConfigFrozen,
                      "publication " + std::to_string(config.getPublication()) +
                          " is older than publication " + newestPublication +
                          ", the newest the freshness document names (the server serves an old release)");
    // Beyond it neither: a stolen configuration key alone must not raise what launchers remember, which
    // would make them refuse every later release.
    if (config.getPublication() > freshness.getPublication())
        return refuse(refusal, Errors::ConfigFrozen,
                      "publication " + std::to_string(config.getPublication()) +
                          " is newer than publication " + newestPublication +
                          ", the newest the freshness document names");
    // Applies only when the configuration offers the installed version, so says there is nothing
    // to update. With 1.4 installed and 1.5 named as newest, a configuration for 1.4 is refused
    // here, while one for 1.5 skips this test.
    if (config.getGameVersion() == installedVersion &&
        compareVersions(freshness.getNewest(), installedVersion) > 0)
        return refuse(refusal, Errors::ConfigFrozen,
                      "says version " + installedVersion + " is current while the newest version is " +
                          freshness.getNewest());
    return true;
}

// Accepts one fixed form of 20 characters, such as 2009-01-05T10:00:00Z; fractions, offsets and a
// lower-case z give nothing.
std::optional<std::chrono::system_clock::time_point> parseUtc(std::string_view text) {
    using namespace std::chrono;
    int year, month, day, hour, minute, second;
    // The size test must come first, since the tests after it index fixed positions. The numbers
    // are not initialised, but they are used only once all six calls of digits have succeeded.
    if (text.size() != 20 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' ||
        text[16] != ':' || text[19] != 'Z' || !digits(text, 0, 4, year) || !digits(text, 5, 2, month) ||
        !digits(text, 8, 2, day) || !digits(text, 11, 2, hour) || !digits(text, 14, 2, minute) ||
        !digits(text, 17, 2, second))
        return std::nullopt;
    const year_month_day date{std::chrono::year{year}, std::chrono::month{static_cast<unsigned>(month)},
                              std::chrono::day{static_cast<unsigned>(day)}};
    // The system clock counts nanoseconds in 64 bits: it reaches the year 2262, no further.
    if (!date.ok() || year < 1970 || year > 2200 || hour > 23 || minute > 59 || second > 59)
        return std::nullopt;
    // The sum is in seconds and is converted to the finer unit of the clock, which is why the year
    // limits have to be checked before this line.
    return time_point_cast<system_clock::duration>(sys_days{date} + hours{hour} + minutes{minute} +
                                                   seconds{second});
}

// Writes the form that parseUtc reads, without fractions of a second.
std::string formatUtc(std::chrono::system_clock::time_point time) {
    using namespace std::chrono;
    // floor goes to the earlier second, and below to the earlier day, so the time of day stays
    // positive even before 1970.
    const auto whole = floor<seconds>(time);
    const auto day = floor<days>(whole);
    const year_month_day date{day};
    const hh_mm_ss clock{whole - day};
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
                  static_cast<int>(clock.seconds().count()));
    return text;
}

} // namespace Dravik::SignedConfig
