/*
 * Moves the fields of Options between memory and a small XML file with root Config and the groups
 * Proxy, Report, Certificate and News. load fills each field from the file and falls back setting
 * by setting to the system proxy or a fixed default, so a missing or malformed file still leaves
 * usable values. save builds a fresh document from the fields, so an element that load does not
 * read is gone after the next save. Both hold the same mutex for their whole run. Element names
 * and the text forms of dates and states must stay the same on both sides.
 */
#include "core/Log.h"
#include "core/Options.h"
#include "system/FileReplace.h"
#include "system/ProxySettings.h"
#include "xml/XmlFile.h"

#include <tinyxml2.h>

#include <charconv>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string_view>

namespace fs = std::filesystem;
using namespace std::chrono;

namespace Dravik {

namespace {

// The text of a setting, or null when its group or element is absent or it holds no text.
const char* settingText(const tinyxml2::XMLElement* group, const char* name) {
    // load passes a null group when the file or the group is missing; answering null here is what
    // turns that into defaults for a whole group.
    if (group == nullptr)
        return nullptr;
    const char* text = elementText(group->FirstChildElement(name));
    // An empty element counts as absent, so a setting saved as empty text comes back as the
    // caller's default.
    return text != nullptr && *text != '\0' ? text : nullptr;
}

// Takes a decimal number only when it fills the whole text and fits Number. "80" gives 80, while
// "80x" and "80 " give nothing because end stops short of the last character. 70000 read as
// int16_t gives nothing too, since from_chars reports the overflow instead of wrapping.
template <typename Number> std::optional<Number> wholeNumber(const char* text) {
    if (text == nullptr)
        return std::nullopt;
    std::string_view view(text);
    // from_chars does not accept a leading plus sign, so it is taken off first.
    if (!view.empty() && view.front() == '+')
        view.remove_prefix(1);
    Number value{};
    auto [end, error] = std::from_chars(view.data(), view.data() + view.size(), value);
    if (view.empty() || error != std::errc() || end != view.data() + view.size())
        return std::nullopt;
    return value;
}

// Only the exact texts "1" and "0" decide; "true", "01" or " 1" give the default.
bool readBool(const tinyxml2::XMLElement* group, const char* name, bool byDefault) {
    const char* text = settingText(group, name);
    if (text != nullptr && std::strcmp(text, "1") == 0)
        return true;
    if (text != nullptr && std::strcmp(text, "0") == 0)
        return false;
    return byDefault;
}

std::string readString(const tinyxml2::XMLElement* group, const char* name, const std::string& byDefault) {
    const char* text = settingText(group, name);
    return text != nullptr ? std::string(text) : byDefault;
}

// Builds a wall-clock time from the calendar fields of localtime_r, which writes into the caller's
// own buffer and not into shared static storage. tm counts years from 1900 and months from 0:
// tm_year 109 and tm_mon 0 become January 2009.
Options::DateTime localTimeNow() {
    system_clock::time_point now = system_clock::now();
    std::time_t whole = system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&whole, &local);
    local_days day{year{local.tm_year + 1900} / month{static_cast<unsigned>(local.tm_mon + 1)} /
                   static_cast<unsigned>(local.tm_mday)};
    // time_t and tm hold whole seconds only, so the microseconds are taken from the original clock
    // reading.
    microseconds fraction = duration_cast<microseconds>(now.time_since_epoch()) % seconds{1};
    // The remainder has the sign of the dividend, so a clock set before 1970 gives a negative
    // fraction here; one second more brings it into 0 to 999999 microseconds.
    if (fraction.count() < 0)
        fraction += seconds{1};
    return day + hours{local.tm_hour} + minutes{local.tm_min} + seconds{local.tm_sec} + fraction;
}

// The document allocates both nodes and owns them, so nothing is freed here. The value goes in as
// a text node, which lets the printer escape characters such as & and <.
void addSetting(tinyxml2::XMLDocument& document, tinyxml2::XMLElement* group, const char* name,
                const std::string& value) {
    tinyxml2::XMLElement* element = document.NewElement(name);
    element->InsertEndChild(document.NewText(value.c_str()));
    group->InsertEndChild(element);
}

// The file is always either the old one or the new one, never a truncated mix.
bool replaceFile(const fs::path& target, std::string_view content) {
    // Turns a filesystem_error into the false that save returns. Other exceptions pass through to
    // the caller of save.
    try {
        replaceFileWithContent(target, content);
        return true;
    } catch (const fs::filesystem_error& failure) {
        LOG(ERROR, "Impossible d'ecrire le fichier %s : %s", failure.path1().c_str(),
            std::strerror(failure.code().value()));
        return false;
    }
}

} // namespace

std::string Options::formatDate(DateTime date) {
    // floor rounds towards the past, which keeps the time of day positive for dates before 1970 as
    // well.
    local_days day = floor<days>(date);
    year_month_day ymd{day};
    hh_mm_ss<microseconds> time{date - day};
    char text[32];
    std::snprintf(text, sizeof text, "%04d%02u%02uT%02d%02d%02lld", static_cast<int>(ymd.year()),
                  static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                  static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                  static_cast<long long>(time.seconds().count()));
    std::string result(text);
    // The zero padding matters: 5000 microseconds must read .005000, as .5000 would mean half a
    // second.
    if (time.subseconds().count() != 0) {
        std::snprintf(text, sizeof text, ".%06lld", static_cast<long long>(time.subseconds().count()));
        result += text;
    }
    return result;
}

namespace {

// An empty text gives 0, which parseDate relies on when there is no fraction. The callers pass at
// most six characters, so the value cannot overflow.
std::optional<unsigned> digits(std::string_view text) {
    unsigned value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    return value;
}

} // namespace

std::optional<Options::DateTime> Options::parseDate(const std::string& text) {
    std::size_t separator = text.find('T');
    // This also catches a text without any T, since npos is not 8. From here on the date part is
    // exactly eight characters long.
    if (separator != 8)
        return std::nullopt;
    std::string_view date = std::string_view(text).substr(0, 8);
    std::string_view time = std::string_view(text).substr(9);
    std::string_view fractionText;
    // Past the six digits of the time only a dot and one to six digits may follow, hence a total
    // size of 8 to 13. A dot with nothing after it is refused.
    if (time.size() > 6) {
        if (time[6] != '.' || time.size() == 7 || time.size() > 13)
            return std::nullopt;
        fractionText = time.substr(7);
        time = time.substr(0, 6);
    }
    if (time.size() != 6)
        return std::nullopt;

    auto yearValue = digits(date.substr(0, 4));
    auto monthValue = digits(date.substr(4, 2));
    auto dayValue = digits(date.substr(6, 2));
    auto hourValue = digits(time.substr(0, 2));
    auto minuteValue = digits(time.substr(2, 2));
    auto secondValue = digits(time.substr(4, 2));
    auto fractionValue = digits(fractionText);
    if (!yearValue || !monthValue || !dayValue || !hourValue || !minuteValue || !secondValue ||
        !fractionValue)
        return std::nullopt;
    year_month_day ymd{year{static_cast<int>(*yearValue)}, month{*monthValue}, day{*dayValue}};
    // ok() knows the length of the months and refuses 30 February. A leap second, 60, is refused
    // as well.
    if (!ymd.ok() || *hourValue > 23 || *minuteValue > 59 || *secondValue > 59)
        return std::nullopt;
    // Scales the fraction to microseconds by its number of digits: ".25" gives 25, multiplied by
    // ten four times, so 250000.
    unsigned micro = *fractionValue;
    for (std::size_t i = fractionText.size(); i < 6; ++i)
        micro *= 10;

    return local_days{ymd} + hours{*hourValue} + minutes{*minuteValue} + seconds{*secondValue} +
           microseconds{micro};
}

void Options::load() {
    std::lock_guard lock(mutex);

    // Whitespace kept as written: what save wrote comes back unchanged.
    tinyxml2::XMLDocument document(true, tinyxml2::PRESERVE_WHITESPACE);
    std::string parserError;
    const tinyxml2::XMLElement* proxyGroup = nullptr;
    const tinyxml2::XMLElement* reportGroup = nullptr;
    const tinyxml2::XMLElement* certificateGroup = nullptr;
    const tinyxml2::XMLElement* newsGroup = nullptr;
    // On failure the four group pointers stay null, and the reads below then yield their defaults
    // without a separate path.
    if (!loadXmlFile(document, filePath, parserError)) {
        LOG(INFO, "Unable to load XML file %s. Using default values", filePath.c_str());
    } else if (const tinyxml2::XMLElement* root = document.FirstChildElement("Config"); root == nullptr) {
        LOG(INFO, "Malformed XML : root is not Config element. Using default values");
    } else {
        proxyGroup = root->FirstChildElement("Proxy");
        reportGroup = root->FirstChildElement("Report");
        certificateGroup = root->FirstChildElement("Certificate");
        newsGroup = root->FirstChildElement("News");
    }

    // The system proxy answers for what the file leaves open; its "http" entry first, else its "socks" one.
    SystemProxySettings system = getProxySettings();
    ProxyAddress systemProxy = proxyForProtocolFromText(system.server, "http");
    if (systemProxy.host.empty() || systemProxy.port == 0)
        systemProxy = proxyForProtocolFromText(system.server, "socks");

    proxyEnabled = readBool(proxyGroup, "proxy-enabled", system.enabled);
    proxyUrl = readString(proxyGroup, "proxy-url", systemProxy.host);
    proxyPort = wholeNumber<std::int32_t>(settingText(proxyGroup, "proxy-port")).value_or(systemProxy.port);
    proxyLogin = readString(proxyGroup, "proxy-login", "");
    proxyPassword = readString(proxyGroup, "proxy-password", "");
    // Types 2 and 3 are kept; a missing, unreadable or other number becomes 1.
    std::int16_t type = wholeNumber<std::int16_t>(settingText(proxyGroup, "proxy-type")).value_or(1);
    proxyType = type == 2 || type == 3 ? type : 1;

    // Three states share one number: 0 is a remembered no, 1 a remembered yes, and any other value
    // or none means the question is still open.
    std::int32_t reportState =
        wholeNumber<std::int32_t>(settingText(reportGroup, "reportAllowed")).value_or(2);
    // Only a remembered yes is consent: a question never answered (or to ask again) allows nothing.
    reportAllowed = reportState == 1;
    reportAskAgain = reportState != 0 && reportState != 1;
    reportAnswered = !reportAskAgain;
    reportNumber = wholeNumber<std::int32_t>(settingText(reportGroup, "reportNumber")).value_or(0);
    gameName = readString(reportGroup, "gameName", "");
    comment = readString(reportGroup, "comment", "");

    certifLocation = readString(certificateGroup, "certif-location", "");
    certifPassword = readString(certificateGroup, "certif-password", "");

    // These limits are not part of the file: each load sets them back to these values and save
    // does not write them.
    downloadRateLimit = 40;
    uploadRateLimit = 4;
    p2pDownloadRateLimit = 40;
    p2pUploadRateLimit = 4;

    // An unreadable date counts as absent: the default shows the last day's news as new.
    const std::string fallback = formatDate(localTimeNow() - hours{24});
    std::optional<DateTime> date = parseDate(readString(newsGroup, "news-lastdate", fallback));
    // Reached with a bad date such as 20090230T100000 in the file. The fallback text comes from
    // formatDate, so it goes through the same parser.
    newsLastDate = date ? date : parseDate(fallback);
}

bool Options::save() {
    std::lock_guard lock(mutex);

    tinyxml2::XMLDocument document;
    document.InsertEndChild(document.NewDeclaration("xml version=\"1.0\" encoding=\"utf-8\""));
    tinyxml2::XMLElement* root = document.NewElement("Config");
    document.InsertEndChild(root);

    tinyxml2::XMLElement* group = root->InsertNewChildElement("Proxy");
    addSetting(document, group, "proxy-enabled", proxyEnabled ? "1" : "0");
    addSetting(document, group, "proxy-url", proxyUrl);
    addSetting(document, group, "proxy-port", std::to_string(proxyPort));
    addSetting(document, group, "proxy-login", proxyLogin);
    addSetting(document, group, "proxy-password", proxyPassword);
    addSetting(document, group, "proxy-type", std::to_string(proxyType));

    group = root->InsertNewChildElement("Report");
    // An open question wins over reportAllowed: it is written as "2", which load turns back into
    // reportAskAgain.
    addSetting(document, group, "reportAllowed", reportAskAgain ? "2" : reportAllowed ? "1" : "0");
    addSetting(document, group, "reportNumber", std::to_string(reportNumber));
    addSetting(document, group, "gameName", gameName);
    addSetting(document, group, "comment", comment);

    group = root->InsertNewChildElement("Certificate");
    addSetting(document, group, "certif-location", certifLocation);
    addSetting(document, group, "certif-password", certifPassword);

    group = root->InsertNewChildElement("News");
    // Without a date the element is written empty, and the next load then uses its own fallback
    // date.
    addSetting(document, group, "news-lastdate", newsLastDate ? formatDate(*newsLastDate) : std::string());

    tinyxml2::XMLPrinter printer;
    document.Print(&printer);
    // CStrSize counts the terminating null character, which must not end up in the file.
    return replaceFile(filePath,
                       std::string_view(printer.CStr(), static_cast<std::size_t>(printer.CStrSize() - 1)));
}

} // namespace Dravik
