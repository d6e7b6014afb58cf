/*
 * Holds the settings in memory and hands them out by value, taking the store's one mutex in each
 * accessor, so no caller keeps a reference to a field another thread may change. Two macros
 * generate most of the plain getter and setter pairs. Passwords take a longer path: their setters
 * scramble before storing, and their getters unscramble the stored form on the way out. The mutex
 * is not recursive, so code that already holds it reads the fields directly and calls no other
 * accessor.
 */
#include "core/Options.h"

#include "core/Log.h"

#include "BuildSettings.h"

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace Dravik {

namespace {

constexpr std::string_view scrambleKey = BuildSettings::scrambleKey;
// The start index is drawn with a literal 50; this ties that range to the key, so every start from
// 0 to 49 names one of its characters.
static_assert(scrambleKey.size() == 50, "the password scramble key must hold 50 characters");

// Takes both letter cases, although appendHexPair writes lower case only. -1 cannot be mistaken
// for a digit's value, which is 0 to 15.
int hexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Two hexadecimal digits as one byte value, or -1 unless both are digits.
int hexPair(char high, char low) {
    int h = hexDigit(high);
    int l = hexDigit(low);
    return h < 0 || l < 0 ? -1 : h * 16 + l;
}

// The mask limits the value to two digits, so three chars hold them and the terminator. The zero
// padding keeps every byte two characters wide, which the decoder relies on: 10 gives "0a".
void appendHexPair(std::string& out, unsigned value) {
    char digits[3];
    std::snprintf(digits, sizeof digits, "%02x", value & 0xffu);
    out += digits;
}

} // namespace

std::string Options::scramblePassword(const std::string& plain) {
    const std::size_t start = static_cast<std::size_t>(std::rand() % 50);
    std::string form;
    form.reserve(2 + 2 * plain.size());
    appendHexPair(form, static_cast<unsigned>(start));
    for (std::size_t i = 0; i < plain.size(); ++i) {
        unsigned byte = static_cast<unsigned char>(plain[i]);
        // The key repeats when the text runs past its end: from start 48, three characters use key
        // positions 48, 49 and 0.
        unsigned key = static_cast<unsigned char>(scrambleKey[(start + i) % scrambleKey.size()]);
        appendHexPair(form, byte ^ key);
    }
    return form;
}

// The log lines name the position only: the form would let anyone holding the key read the password.
std::string Options::unscramblePassword(const std::string& form) {
    // An empty password scrambles to its two start digits alone, so it ends here too and comes
    // back as "".
    if (form.size() < 4 || form.size() % 2 != 0)
        return {};
    int start = hexPair(form[0], form[1]);
    if (start < 0) {
        LOG(DEBUG, "Unable to decrypt password : magic number non a valid hexa data");
        return {};
    }
    std::string plain;
    plain.reserve(form.size() / 2 - 1);
    // Any byte is accepted as a start, since the index is wrapped at each use: "ff" is 255 and
    // begins at key position 5.
    std::size_t m = static_cast<std::size_t>(start);
    // `position` steps over digit pairs while `m` steps over key characters. A form of 8
    // characters has pairs at 2, 4 and 6, hence three password bytes.
    for (std::size_t position = 2; position + 1 < form.size(); position += 2, ++m) {
        int value = hexPair(form[position], form[position + 1]);
        if (value < 0) {
            LOG(DEBUG, "Unable to decrypt password : non a valid hexa data at position %i",
                static_cast<int>(position));
            // One bad pair discards the bytes already decoded: the caller gets the whole password
            // or nothing.
            return {};
        }
        unsigned key = static_cast<unsigned char>(scrambleKey[m % scrambleKey.size()]);
        // XOR with the same key character undoes the one made when scrambling.
        plain += static_cast<char>(static_cast<unsigned>(value) ^ key);
    }
    return plain;
}

void Options::setFilePath(const std::filesystem::path& path) {
    std::lock_guard lock(mutex);
    filePath = path;
}

std::filesystem::path Options::getFilePath() const {
    std::lock_guard lock(mutex);
    return filePath;
}

// Each generated call locks for itself, so two getters in a row may straddle another thread's
// change; getProxyOptions exists for values that must agree.
#define DRAVIK_OPTION(Type, getter, setter, field)                                                           \
    Type Options::getter() const {                                                                           \
        std::lock_guard lock(mutex);                                                                         \
        return field;                                                                                        \
    }                                                                                                        \
    void Options::setter(Type value) {                                                                       \
        std::lock_guard lock(mutex);                                                                         \
        field = value;                                                                                       \
    }

DRAVIK_OPTION(bool, isProxyEnabled, setProxyEnabled, proxyEnabled)
DRAVIK_OPTION(std::int32_t, getProxyType, setProxyType, proxyType)
DRAVIK_OPTION(std::int32_t, getProxyPort, setProxyPort, proxyPort)
DRAVIK_OPTION(std::int32_t, getDownloadRateLimit, setDownloadRateLimit, downloadRateLimit)
DRAVIK_OPTION(std::int32_t, getUploadRateLimit, setUploadRateLimit, uploadRateLimit)
DRAVIK_OPTION(std::int32_t, getP2pDownloadRateLimit, setP2pDownloadRateLimit, p2pDownloadRateLimit)
DRAVIK_OPTION(std::int32_t, getP2pUploadRateLimit, setP2pUploadRateLimit, p2pUploadRateLimit)
DRAVIK_OPTION(bool, mustAskReport, setReportAskAgain, reportAskAgain)
DRAVIK_OPTION(std::int32_t, getReportNumber, setReportNumber, reportNumber)

#undef DRAVIK_OPTION

bool Options::isReportAllowed() const {
    std::lock_guard lock(mutex);
    return reportAllowed;
}

void Options::setReportAllowed(bool allowed) {
    std::lock_guard lock(mutex);
    // Refusing is an answer too: after setReportAllowed(false), isReportAnswered tells a "no" from
    // a question never put. Both fields change under one lock, and reportAskAgain is left alone.
    reportAllowed = allowed;
    reportAnswered = true;
}

bool Options::isReportAnswered() const {
    std::lock_guard lock(mutex);
    return reportAnswered;
}

// The returned string is copied before the guard releases the mutex, so a setter on another thread
// cannot change it midway.
#define DRAVIK_TEXT_OPTION(getter, setter, field)                                                            \
    std::string Options::getter() const {                                                                    \
        std::lock_guard lock(mutex);                                                                         \
        return field;                                                                                        \
    }                                                                                                        \
    void Options::setter(const std::string& value) {                                                         \
        std::lock_guard lock(mutex);                                                                         \
        field = value;                                                                                       \
    }

DRAVIK_TEXT_OPTION(getProxyUrl, setProxyUrl, proxyUrl)
DRAVIK_TEXT_OPTION(getProxyLogin, setProxyLogin, proxyLogin)
DRAVIK_TEXT_OPTION(getGameName, setGameName, gameName)
DRAVIK_TEXT_OPTION(getComment, setComment, comment)
DRAVIK_TEXT_OPTION(getCertifLocation, setCertifLocation, certifLocation)

#undef DRAVIK_TEXT_OPTION

std::string Options::getProxyPassword() const {
    std::lock_guard lock(mutex);
    // A stored form that does not decode gives "", the same as having no password.
    return unscramblePassword(proxyPassword);
}

void Options::setProxyPassword(const std::string& password) {
    std::lock_guard lock(mutex);
    proxyPassword = scramblePassword(password);
}

std::string Options::getCertifPassword() const {
    std::lock_guard lock(mutex);
    return unscramblePassword(certifPassword);
}

void Options::setCertifPassword(const std::string& password) {
    std::lock_guard lock(mutex);
    certifPassword = scramblePassword(password);
}

Options::ProxyOptions Options::getProxyOptions() const {
    std::lock_guard lock(mutex);
    // The values follow the declaration order of ProxyOptions; swapping the two strings or the two
    // integers would still compile. The password is decoded from the field because
    // getProxyPassword would lock the mutex a second time.
    return {proxyEnabled, proxyType, proxyUrl, proxyPort, proxyLogin, unscramblePassword(proxyPassword)};
}

std::optional<Options::DateTime> Options::getNewsLastDate() const {
    std::lock_guard lock(mutex);
    return newsLastDate;
}

// Takes a plain date, so this setter can fill the optional but not empty it again.
void Options::setNewsLastDate(DateTime date) {
    std::lock_guard lock(mutex);
    newsLastDate = date;
}

} // namespace Dravik
