/*
 * Turns the option strings of a CommandLine into checked numbers and into the set of signing keys.
 * An absent option gives its default, or no value, before any parsing, because CommandLine::value
 * returns "" for it and the parsers refuse "". expiryDays, freshnessHours and publicationNumber
 * leave the parsing to boundedNumber, while reportNumber has its own. What does not parse or fit
 * ends in a PublishError.
 */
#include "publish/Arguments.h"

#include "publish/PublishError.h"
#include "publish/Release.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

namespace Dravik::Publish {

std::int64_t boundedNumber(const CommandLine& line, const std::string& option, std::int64_t low,
                           std::int64_t high, const std::string& what) {
    std::string text = line.value(option);
    char* end = nullptr;
    // strtoll reports overflow through errno but does not clear it on success, so an old error
    // left there would refuse a good number.
    errno = 0;
    long long value = std::strtoll(text.c_str(), &end, 10);
    // *end catches a tail: "30d" stops at the "d". The sign test refuses "+5", which the range
    // alone would let through.
    if (text.empty() || text[0] == '-' || text[0] == '+' || *end != '\0' || errno != 0 || value < low ||
        value > high)
        throw PublishError(option + " \"" + text + "\" is not " + what + " from " + std::to_string(low) +
                           " to " + std::to_string(high));
    return value;
}

std::int32_t reportNumber(const CommandLine& line) {
    if (!line.has("--report"))
        return 0;
    std::string text = line.value("--report");
    char* end = nullptr;
    errno = 0;
    long value = std::strtol(text.c_str(), &end, 10);
    // Where long has 64 bits, 2147483648 parses and the INT_MAX test stops it; where it has 32,
    // errno does.
    if (text.empty() || *end != '\0' || errno != 0 || value < 1 || value > INT_MAX)
        throw PublishError("report number \"" + text + "\" is not a positive decimal number");
    return static_cast<std::int32_t>(value);
}

int expiryDays(const CommandLine& line) {
    if (!line.has("--expires"))
        return defaultExpiryDays;
    return static_cast<int>(boundedNumber(line, "--expires", 1, longestExpiryDays, "a number of days"));
}

int freshnessHours(const CommandLine& line) {
    if (!line.has("--freshness-hours"))
        return defaultFreshnessHours;
    return static_cast<int>(
        boundedNumber(line, "--freshness-hours", 1, longestFreshnessHours, "a number of hours"));
}

std::optional<std::int64_t> publicationNumber(const CommandLine& line) {
    if (!line.has("--publication"))
        return std::nullopt;
    return boundedNumber(line, "--publication", 1, INT64_MAX);
}

Signing signingOptions(const CommandLine& line) {
    Signing signing;
    const std::filesystem::path passphrase = line.value("--passphrase-file");
    if (line.has("--key"))
        signing.config.emplace(line.required("--key"), passphrase);
    if (line.has("--launcher-key"))
        signing.launcher.emplace(line.required("--launcher-key"), passphrase);
    if (line.has("--freshness-key"))
        signing.freshness.emplace(line.required("--freshness-key"), passphrase);
    if ((signing.launcher || signing.freshness) && !signing.config)
        throw PublishError("--launcher-key and --freshness-key come with --key, the configurations' key");
    signing.keyList = line.value("--keys");
    if (!signing.keyList.empty() && !signing.config)
        throw PublishError("--keys comes with --key: an unsigned publication has no key list");
    return signing;
}

} // namespace Dravik::Publish
