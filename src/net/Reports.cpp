/*
 * Builds two kinds of report, one on the machine's hardware and one on a finished download, and
 * posts them as forms to the web server. The field builders turn numbers into text that does not
 * depend on the locale and percent-encode the values, because the client's post joins fields
 * without escaping. The send functions then choose the address, create a client for that one
 * request and block until it ends. Their return value tells whether a post was attempted, not
 * whether the server accepted it.
 */
#include "net/Reports.h"

#include "BuildSettings.h"
#include "core/GameFiles.h"
#include "core/Log.h"
#include "net/HttpFtpClient.h"
#include "system/HardwareInformationHelper.h"

#include <charconv>
#include <system_error>

namespace Dravik {

std::string percentEncode(const std::string& text) {
    static const char digits[] = "0123456789ABCDEF";
    std::string result;
    result.reserve(text.size());
    // Bytes are read as unsigned because 0xE9 would be negative in a signed char, and the shift
    // below would then index before the digit table. Here it gives "%E9", and "a b&c" becomes
    // "a%20b%26c". As "%" is encoded too, a value must pass through only once.
    for (unsigned char c : text) {
        if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '/' ||
            c == '.') {
            result += static_cast<char>(c);
        } else {
            result += '%';
            result += digits[c >> 4];
            result += digits[c & 0x0F];
        }
    }
    return result;
}

namespace {

// Written without the C library's locale: a GUI that sets a decimal-comma locale must not change what
// the server reads.
std::string generalForm(double value, int precision) {
    char text[64];
    auto [end, error] = std::to_chars(text, text + sizeof text, value, std::chars_format::general, precision);
    // to_chars writes no terminating zero, so the string is built from the range that ends at
    // `end`.
    return error == std::errc() ? std::string(text, end) : std::string();
}

template <typename Integer> std::string decimal(Integer value) {
    char text[32];
    auto [end, error] = std::to_chars(text, text + sizeof text, value);
    return error == std::errc() ? std::string(text, end) : std::string();
}

} // namespace

// Nine significant digits are enough to read back the same float: 5.5 gives "5.5", 0.1f gives
// "0.100000001".
std::string formatFloat(float value) {
    return generalForm(static_cast<double>(value), 9);
}

// Seventeen digits do the same for a double; a whole size such as 1048576 prints without a
// fraction.
std::string formatDouble(double value) {
    return generalForm(value, 17);
}

ReportFields hardwareReportFields(const IHardwareInformation& information, std::uint32_t number) {
    ReportFields fields = {
        {"gamename", GameFiles::gameId},
        {"cpufreq", decimal(information.getCpuFrequency())},
        {"cpucore", decimal(information.getCpuCount())},
        {"memory", decimal(information.getMemorySize())},
        {"disksize", decimal(information.getDiskSize())},
        {"osname", "WINDOWS"},
        {"osversion", information.getOsVersion()},
        {"ossubver", information.getOsSubVersion()},
        {"locale", information.getLocale()},
        {"difftimezone", formatFloat(information.getTimeZoneDifference())},
        {"screenx", decimal(information.getScreenWidth())},
        {"screeny", decimal(information.getScreenHeight())},
        {"screenamount", decimal(information.getScreenCount())},
        {"graphiccard", information.getGraphicsCard()},
        {"number", decimal(number)},
    };
    // A value with "&" or "=" must not add or change a field.
    for (auto& field : fields)
        field.second = percentEncode(field.second);
    return fields;
}

std::optional<ReportFields> downloadReportFields(const std::string& url, double size,
                                                 std::optional<ReportClock::time_point> startTime,
                                                 std::optional<ReportClock::time_point> endTime) {
    if (!startTime || !endTime)
        return std::nullopt;
    // Seconds are cut toward zero: 2.9 s counts as 2, so 1000000 bytes give a speed of 500000.
    // Less than one second becomes 0 and yields no report, as does an end before the start, which
    // also keeps zero out of the division below.
    std::int64_t duration = std::chrono::duration_cast<std::chrono::seconds>(*endTime - *startTime).count();
    if (duration <= 0)
        return std::nullopt;
    auto speed = static_cast<std::int64_t>(size / static_cast<double>(duration));
    return ReportFields{
        {"url", percentEncode(url)},
        {"size", percentEncode(formatDouble(size))},
        {"duration", percentEncode(decimal(duration))},
        {"speed", percentEncode(decimal(speed))},
    };
}

namespace {

// Nothing is inserted between server and path, so the two must fit together as they stand.
std::string endpoint(const ReportTarget& target, const char* path) {
    return (target.webServer.empty() ? std::string(BuildSettings::webServer) : target.webServer) + path;
}

} // namespace

bool sendHardwareReport(EventHandler* downloader, std::uint32_t number, const ReportTarget& target) {
    ReportFields fields = hardwareReportFields(HardwareInformationHelper::instance(), number);
    std::string url = endpoint(target, hardwareReportPath);
    LOG(INFO, "On envoie le rapport de configuration no %u a %s", number, url.c_str());
    HttpFtpClient client(target.settings);
    // The report number doubles as the transfer id, so the listener can match the events to this
    // report.
    client.post(url, static_cast<int>(number), downloader, fields);
    return true;
}

bool sendDownloadReport(const std::string& url, double size, std::optional<ReportClock::time_point> startTime,
                        std::optional<ReportClock::time_point> endTime, const ReportTarget& target) {
    std::optional<ReportFields> fields = downloadReportFields(url, size, startTime, endTime);
    if (!fields)
        return false;
    HttpFtpClient client(target.settings);
    // This has to come before post, which runs the whole transfer on this thread; a flag set
    // meanwhile ends it at the next progress call.
    client.setAbortFlag(target.abortFlag);
    client.post(endpoint(target, downloadReportPath), 0, nullptr, *fields);
    return true;
}

// A download with a start time was transferred from zero in this run, perhaps over several requests
// after transient failures: the size is what those requests received together, so the speed is what
// the player's line really carried.
bool sendDownloadReport(const Downloader::URLElem& entry, const ReportTarget& target) {
    double size = static_cast<double>(entry.receivedBytes);
    return sendDownloadReport(entry.url, size, entry.startTime, entry.endTime, target);
}

} // namespace Dravik
