#include "core/Localise.h"

#include <atomic>
#include <cctype>
#include <charconv>
#include <cmath>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

namespace Dravik {

namespace {

std::atomic<int> languageIndex{0};

std::mutex sourceMutex;
SystemLanguageSource languageSource;
// The source's answer, read once: the GUI's source asks the toolkit, which only its own thread may do, while
// the statistics report reads the language on Core's thread.
std::optional<std::optional<std::string>> keptName;

// Byte units as each language writes them: octets in French, bytes everywhere else, never the bit's
// lower-case "b".
const char* const sizeUnits[] = {"B|o|bytes|B|B|B|B", "kB|ko|kB|kB|kB|kB|kB", "MB|Mo|MB|MB|MB|MB|MB",
                                 "GB|Go|GB|GB|GB|GB|GB", "TB|To|TB|TB|TB|TB|TB"};
const char* const speedUnits[] = {"B/s|o/s|bytes/s|B/s|B/s|B/s|B/s", "kB/s|ko/s|kB/s|kB/s|kB/s|kB/s|kB/s",
                                  "MB/s|Mo/s|MB/s|MB/s|MB/s|MB/s|MB/s", "GB/s|Go/s|GB/s|GB/s|GB/s|GB/s|GB/s",
                                  "TB/s|To/s|TB/s|TB/s|TB/s|TB/s|TB/s"};
// The decimal sign of each language.
const char* const decimalSign = ".|,|,|,|,|,|,";

// General notation (no trailing zeros), at most `precision` significant digits, right-aligned in `width`,
// with the language's decimal sign whatever the C library's locale. A value that rounds up to 10^precision
// (999.7 with three digits) is written out as a whole number, "1000", never in scientific notation.
std::string formatNumber(double value, int width, int precision) {
    char text[400];
    auto [end, error] = std::to_chars(text, text + sizeof text, value, std::chars_format::general, precision);
    std::string number = error == std::errc() ? std::string(text, end) : std::string();
    if (number.find('e') != std::string::npos) {
        double rounded = 0;
        std::from_chars(text, end, rounded);
        auto [fixedEnd, fixedError] =
            std::to_chars(text, text + sizeof text, rounded, std::chars_format::fixed);
        if (fixedError == std::errc())
            number.assign(text, fixedEnd);
    }
    const std::string sign = localise(decimalSign);
    if (std::size_t point = number.find('.'); point != std::string::npos)
        number.replace(point, 1, sign);
    if (number.size() < static_cast<std::size_t>(width))
        number.insert(0, static_cast<std::size_t>(width) - number.size(), ' ');
    return number;
}

std::string formatWithUnit(double value, int width, int precision, const char* const units[5]) {
    int step = 0;
    // An infinite value (a speed over no elapsed time) would never drop below 1024.
    while (value >= 1024.0 && std::isfinite(value)) {
        value = value * (1.0 / 1024.0);
        ++step;
    }
    std::string unit = step <= 4 ? localise(units[step]) : "nounit";
    return formatNumber(value, width, precision) + " " + unit;
}

} // namespace

int getLanguageIndex() {
    return languageIndex.load(std::memory_order_relaxed);
}

void setLanguageIndex(int index) {
    languageIndex.store(index >= 0 && index <= 6 ? index : 0, std::memory_order_relaxed);
}

int languageIndexForName(std::string_view canonicalName) {
    if (canonicalName.size() != 5)
        return 0;
    std::string prefix;
    for (char c : canonicalName.substr(0, 2))
        prefix += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const char* const codes[] = {"fr", "es", "de", "it", "nl", "pt"};
    for (int i = 0; i < 6; ++i) {
        if (prefix == codes[i])
            return i + 1;
    }
    return 0;
}

void setSystemLanguageSource(SystemLanguageSource source) {
    std::lock_guard lock(sourceMutex);
    languageSource = std::move(source);
    keptName.reset();
}

bool hasSystemLanguageSource() {
    std::lock_guard lock(sourceMutex);
    return static_cast<bool>(languageSource);
}

std::optional<std::string> systemLanguageName() {
    std::lock_guard lock(sourceMutex);
    if (!languageSource)
        return std::nullopt;
    if (!keptName)
        keptName = languageSource();
    return *keptName;
}

void detectLanguage() {
    std::optional<std::string> name;
    {
        std::lock_guard lock(sourceMutex);
        if (languageSource) {
            keptName = languageSource();
            name = *keptName;
        }
    }
    setLanguageIndex(name ? languageIndexForName(*name) : 0);
}

std::string localise(std::string_view text) {
    std::vector<std::string_view> parts;
    for (;;) {
        std::size_t separator = text.find('|');
        parts.push_back(text.substr(0, separator));
        if (separator == std::string_view::npos)
            break;
        text.remove_prefix(separator + 1);
    }
    std::size_t index = static_cast<std::size_t>(getLanguageIndex());
    return std::string(parts.size() > index ? parts[index] : parts[0]);
}

std::string formatSize(double bytes) {
    return formatWithUnit(bytes, 4, 4, sizeUnits);
}

std::string formatSizeInText(double bytes) {
    std::string text = formatSize(bytes);
    text.erase(0, text.find_first_not_of(' '));
    return text;
}

std::string formatSpeed(double bytesPerSecond) {
    return formatWithUnit(bytesPerSecond, 2, 3, speedUnits);
}

std::optional<std::string> fillDatePattern(std::string_view localisedPattern, int day, int month, int year) {
    const int numbers[] = {day, month, year};
    std::string text;
    for (std::size_t i = 0; i < localisedPattern.size(); ++i) {
        const char c = localisedPattern[i];
        if (c != '%') {
            text += c;
        } else if (i + 1 < localisedPattern.size() && localisedPattern[i + 1] == '%') {
            text += '%';
            ++i;
        } else if (i + 2 < localisedPattern.size() && localisedPattern[i + 1] >= '1' &&
                   localisedPattern[i + 1] <= '3' && localisedPattern[i + 2] == '%') {
            text += std::to_string(numbers[localisedPattern[i + 1] - '1']);
            i += 2;
        } else {
            return std::nullopt;
        }
    }
    return text;
}

} // namespace Dravik
