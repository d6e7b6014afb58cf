#pragma once

#include "net/Downloader.h"
#include "net/TransferSettings.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace Dravik {

class EventHandler;
class IHardwareInformation;

// Form fields of a report, in body order: (name, value) with the value already encoded.
using ReportFields = std::vector<std::pair<std::string, std::string>>;
using ReportClock = std::chrono::system_clock;

inline constexpr const char* hardwareReportPath = "/misc/updater.php";
inline constexpr const char* downloadReportPath = "/misc/updater_download.php";

// Keeps 0-9, a-z, A-Z, "/" and "."; every other byte becomes "%" and two upper-case hex digits.
std::string percentEncode(const std::string& text);

// Shortest general decimal forms: at most 9 significant digits for a float, 17 for a double.
std::string formatFloat(float value);
std::string formatDouble(double value);

// The fifteen fields of the hardware report, every value encoded.
ReportFields hardwareReportFields(const IHardwareInformation& information, std::uint32_t number);

// The four fields of a download report: size in bytes, whole seconds between start and end, and bytes
// per second. Nothing when a time is unknown or the download took less than a second.
std::optional<ReportFields> downloadReportFields(const std::string& url, double size,
                                                 std::optional<ReportClock::time_point> startTime,
                                                 std::optional<ReportClock::time_point> endTime);

// Where reports go: the publisher's web server of the build and the options store's transfer settings,
// unless a caller (a test) names others.
struct ReportTarget {
    std::string webServer;
    TransferSettingsSource settings;
    // Ends the download report's POST when set (the download manager's stop).
    const std::atomic<bool>* abortFlag = nullptr;
};

// Posts the values of the hardware information instance, filled by its collect(), under the report
// number. The outcome reaches downloader as EVT_REPORT_POSTED with the number, or as
// EVT_TRANSFER_ERROR_DETAILS then EVT_REPORT_POST_FAILED. Blocks until the request has completed.
bool sendHardwareReport(EventHandler* downloader, std::uint32_t number, const ReportTarget& target = {});

// Posts the download report of one finished download; nothing is posted as an outcome and a failure is
// lost. Blocks until the request has completed. False when there was nothing to report.
bool sendDownloadReport(const std::string& url, double size, std::optional<ReportClock::time_point> startTime,
                        std::optional<ReportClock::time_point> endTime, const ReportTarget& target = {});

// The download report of a finished ".7z" download, from its list entry (endTime set by the caller):
// the size is what this run received for the file. Runs on a worker of the Downloader.
bool sendDownloadReport(const Downloader::URLElem& entry, const ReportTarget& target = {});

} // namespace Dravik
