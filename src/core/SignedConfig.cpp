#include "core/SignedConfig.h"

#include "core/LauncherSignature.h"
#include "xml/PatchConfig.h"

#include <cctype>
#include <cstdio>

namespace Dravik::SignedConfig {

namespace {

bool digits(std::string_view text, std::size_t at, std::size_t count, int& value) {
    value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (i >= text.size() || !std::isdigit(static_cast<unsigned char>(text[i])))
            return false;
        value = value * 10 + (text[i] - '0');
    }
    return true;
}

std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return "";
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

} // namespace

std::string signatureAddress(const std::string& address) {
    return address + ".sig";
}

bool checkSignature(std::string_view text, const std::string& signatureText, const std::string& publicKeys,
                    std::string& reason) {
    std::string why;
    if (LauncherSignature::verifyBytes(text, trimmed(signatureText), publicKeys, why))
        return true;
    reason = "signature refused: " + why;
    return false;
}

bool checkContent(const PatchConfig& config, std::chrono::system_clock::time_point now, std::string& reason) {
    const std::string expires = config.getExpires();
    if (expires.empty()) {
        reason = "no expiry (root attribute expires) in a signed configuration";
        return false;
    }
    auto expiry = parseUtc(expires);
    if (!expiry) {
        reason = "unreadable expiry \"" + expires + "\"";
        return false;
    }
    if (now > *expiry + expiryLeeway) {
        reason = "expired on " + expires + " (the clock of this computer reads " + formatUtc(now) + ")";
        return false;
    }
    for (const auto& file : config.getFiles()) {
        for (const auto& path : file->paths) {
            if (path->size < 0) {
                reason = "no signed size for " + path->path;
                return false;
            }
            if (path->sha256.size() != 64 ||
                path->sha256.find_first_not_of("0123456789abcdef") != std::string::npos) {
                reason = "no signed SHA-256 for " + path->path;
                return false;
            }
        }
    }
    return true;
}

std::optional<std::chrono::system_clock::time_point> parseUtc(std::string_view text) {
    using namespace std::chrono;
    int year, month, day, hour, minute, second;
    if (text.size() != 20 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' ||
        text[16] != ':' || text[19] != 'Z' || !digits(text, 0, 4, year) || !digits(text, 5, 2, month) ||
        !digits(text, 8, 2, day) || !digits(text, 11, 2, hour) || !digits(text, 14, 2, minute) ||
        !digits(text, 17, 2, second))
        return std::nullopt;
    const year_month_day date{std::chrono::year{year}, std::chrono::month{static_cast<unsigned>(month)},
                              std::chrono::day{static_cast<unsigned>(day)}};
    if (!date.ok() || hour > 23 || minute > 59 || second > 59)
        return std::nullopt;
    return time_point_cast<system_clock::duration>(sys_days{date} + hours{hour} + minutes{minute} +
                                                   seconds{second});
}

std::string formatUtc(std::chrono::system_clock::time_point time) {
    using namespace std::chrono;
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
