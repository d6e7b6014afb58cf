/*
 * Checks the two reports sent to the web server: the hardware report and the download report. A
 * FaultServer records the requests, and readForm decodes their bodies with an independent parser,
 * so the encoding is tested from the receiver's side. Hardware values come from a
 * HardwareInformationHelper that reads prepared files, which has to be filled by collect before a
 * report is sent. The last test lets the real download manager fetch files from nginx and send its
 * report through the same target. Language source, helper and downloader are global, so they are
 * reset after use.
 */
#include "net/Reports.h"

#include "support/EventRecorder.h"
#include "support/FaultServer.h"
#include "support/NginxServer.h"
#include "support/Sandbox.h"
#include "system/HardwareInformationHelper.h"

#include "core/Localise.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

namespace fs = std::filesystem;

namespace Dravik {
namespace {

using Test::EventRecorder;
using Test::FaultServer;
using Test::NginxServer;

using Form = std::vector<std::pair<std::string, std::string>>;

// The body as a form-reading server decodes it (Python's own form parser, strict, bytes kept as they are).
Form readForm(const std::string& body) {
    // Blank values are kept so that empty fields are not lost, and strict parsing turns a
    // malformed body into a failed run. Latin-1 maps each byte to one character and back, so no
    // byte is changed on the way.
    const char* script = "import sys, urllib.parse\n"
                         "for n, v in urllib.parse.parse_qsl(sys.argv[1], keep_blank_values=True,\n"
                         "        strict_parsing=True, encoding='latin-1'):\n"
                         "    sys.stdout.buffer.write((n + '\\x1f' + v + '\\x1e').encode('latin-1'))\n";
    // Output of an earlier call must not be read as the result of this one.
    fs::path output = fs::current_path() / "form.out";
    fs::remove(output);
    // The system's interpreter when there is one: a version manager's shim in PATH costs seconds a call.
    std::string python = fs::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
    EXPECT_EQ(Test::runProgram({python, "-c", script, body}, output), 0) << body;
    std::string text = Test::readFile(output);
    Form form;
    std::size_t start = 0;
    // The script ends each pair with \x1e and puts \x1f between name and value. For "a=1&b=" the
    // first \x1e is at 3 and the \x1f at 1, which gives a and 1; the search goes on at 4 and finds
    // b with an empty value. Names and values must not contain these two characters themselves.
    for (std::size_t end; (end = text.find('\x1e', start)) != std::string::npos; start = end + 1) {
        std::string pair = text.substr(start, end - start);
        std::size_t split = pair.find('\x1f');
        form.emplace_back(pair.substr(0, split), pair.substr(split + 1));
    }
    return form;
}

// Sets the time zone of the whole process for one scope and puts the old state back at its end.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char* zone) {
        // The old value is copied, because the pointer from getenv may no longer be valid after
        // setenv. An empty optional means that TZ was not set, which the destructor restores by
        // unsetting it, not by setting an empty string.
        if (const char* old = std::getenv("TZ"))
            previous = old;
        ::setenv("TZ", zone, 1);
    }
    ~ScopedTimeZone() {
        if (previous)
            ::setenv("TZ", previous->c_str(), 1);
        else
            ::unsetenv("TZ");
    }

private:
    std::optional<std::string> previous;
};

class ReportServer : public Test::Sandbox {
protected:
    void SetUp() override {
        Sandbox::SetUp();
        server = std::make_unique<FaultServer>(root);
        ASSERT_TRUE(server->started());
        // Only the base address is set; the reports add their own paths to it.
        target.webServer = server->url("");
        target.settings = [] {
            TransferSettings settings;
            settings.connectTimeout = std::chrono::milliseconds(2000);
            return settings;
        };
    }
    void TearDown() override {
        server.reset();
        // The language source and the helper live longer than the fixture, so the next test would
        // otherwise see this one's values.
        setSystemLanguageSource({});
        HardwareInformationHelper::destroy();
        Sandbox::TearDown();
    }

    // Collects with a fixed system text and graphics card holding blanks, "&" and "=".
    HardwareInformationHelper& collect(const std::string& language = "fr_FR") {
        Dravik::Test::writeFile(root / "os-release", "PRETTY_NAME=\"Service Pack 3 & more=yes\"\n");
        Dravik::Test::writeFile(root / "sys/class/drm/card0/device/product_name", "Radeon HD 5870 & Co\n");
        // Starts from a fresh helper on each call, so a reference returned by an earlier call must
        // not be used any more. The files, the language and the sources all have to be in place
        // before collect reads them.
        HardwareInformationHelper::destroy();
        // The language is captured by value, because the function is called after this parameter
        // is gone.
        setSystemLanguageSource([language] { return std::optional<std::string>(language); });
        HardwareInformationHelper& helper = HardwareInformationHelper::instance();
        HardwareInformationHelper::Sources sources;
        sources.sysRoot = (root / "sys").string();
        sources.osReleaseFiles = {(root / "os-release").string()};
        // No X display has this number, so the screen values are 0 even on a machine with a
        // screen.
        sources.display = ":-1";
        helper.setSources(sources);
        helper.collect();
        return helper;
    }

    std::unique_ptr<FaultServer> server;
    ReportTarget target;
};

TEST_F(ReportServer, HardwareReportCarriesTheCollectedValuesInOrder) {
    ScopedTimeZone zone("IST-5:30");
    HardwareInformationHelper& helper = collect();
    EventRecorder downloader;
    EXPECT_TRUE(sendHardwareReport(&downloader, 7, target));

    auto requests = server->requests(1);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].path, "/misc/updater.php");
    EXPECT_EQ(requests[0].contentType, "application/x-www-form-urlencoded");
    // The order of the fields counts, since the form is a list of pairs. Values that depend on the
    // machine are taken from the helper; those fixed by collect are written out, such as "fr" from
    // "fr_FR".
    const Form expected = {
        {"gamename", "kelto"},
        {"cpufreq", std::to_string(helper.getCpuFrequency())},
        {"cpucore", std::to_string(helper.getCpuCount())},
        {"memory", std::to_string(helper.getMemorySize())},
        {"disksize", std::to_string(helper.getDiskSize())},
        {"osname", "WINDOWS"},
        {"osversion", helper.getOsVersion()},
        {"ossubver", "Service Pack 3 & more=yes"},
        {"locale", "fr"},
        {"difftimezone", "5.5"},
        {"screenx", "0"},
        {"screeny", "0"},
        {"screenamount", "0"},
        {"graphiccard", "Radeon HD 5870 & Co"},
        {"number", "7"},
    };
    EXPECT_EQ(readForm(requests[0].body), expected);
    // Looks at the raw body as well: an unencoded "&" or "=" in the value would split the field.
    // The "&" at both ends of the searched text makes sure that the whole value is compared.
    EXPECT_NE(requests[0].body.find("&ossubver=Service%20Pack%203%20%26%20more%3Dyes&"), std::string::npos)
        << requests[0].body;

    ASSERT_TRUE(downloader.waitFor(EVT_REPORT_POSTED));
    EXPECT_EQ(downloader.types(), std::vector<int>{EVT_REPORT_POSTED});
    EXPECT_EQ(downloader.eventsOf<EventInteger>(EVT_REPORT_POSTED)[0]->value, 7);
}

TEST_F(ReportServer, TimeZoneFormsArriveAsWritten) {
    // TZ counts hours west of Greenwich, so the sign is reversed in the report: IST-5:30 arrives
    // as 5.5 and NST3:30 as -3.5. Three zones have summer time, yet one fixed value is expected
    // all year, so the standard offset is what is reported.
    const std::pair<const char*, const char*> rows[] = {{"CET-1CEST,M3.5.0,M10.5.0/3", "1"},
                                                        {"EST5EDT,M3.2.0,M11.1.0", "-5"},
                                                        {"IST-5:30", "5.5"},
                                                        {"NST3:30NDT,M3.2.0,M11.1.0", "-3.5"}};
    // The server keeps the requests of the rows before, so the expected number grows by one each
    // time and the newest request is the last.
    std::size_t count = 0;
    for (const auto& [zoneName, shown] : rows) {
        ScopedTimeZone zone(zoneName);
        collect("en_US");
        EXPECT_TRUE(sendHardwareReport(nullptr, 1, target));
        auto requests = server->requests(++count);
        ASSERT_EQ(requests.size(), count);
        Form form = readForm(requests.back().body);
        ASSERT_EQ(form.size(), 15u);
        // Field 9 is the time zone in the order that the hardware report test lays down.
        EXPECT_EQ(form[9], (std::pair<std::string, std::string>("difftimezone", shown))) << zoneName;
    }
}

TEST_F(ReportServer, AFailedHardwareReportIsReportedToTheDownloader) {
    collect();
    server->stop();
    EventRecorder downloader;
    // The result is true although nothing can be delivered: it does not tell whether the report
    // arrived. The listener learns that from the events.
    EXPECT_TRUE(sendHardwareReport(&downloader, 3, target));
    ASSERT_TRUE(downloader.waitFor(EVT_REPORT_POST_FAILED));
    EXPECT_EQ(downloader.types(), (std::vector<int>{EVT_TRANSFER_ERROR_DETAILS, EVT_REPORT_POST_FAILED}));
    const ErrorContainer& error = downloader.eventsOf<EventError>(EVT_TRANSFER_ERROR_DETAILS)[0]->error;
    EXPECT_EQ(error.display(), "20501");
}

TEST_F(ReportServer, DownloadReportGivesSizeDurationAndSpeed) {
    const std::string url = "http://127.0.0.1:8741/games/kelto_1.26.5-1.27.0.7z";
    auto start = ReportClock::now();
    // The speed is in bytes per second: 15728640 / 30 = 524288. The size is passed as a double but
    // must arrive without a decimal point.
    EXPECT_TRUE(sendDownloadReport(url, 15728640.0, start, start + std::chrono::seconds(30), target));

    auto requests = server->requests(1);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].path, "/misc/updater_download.php");
    // The colon, underscore and hyphen are encoded, while the slash and the dot stay as they are.
    EXPECT_EQ(requests[0].body, "url=http%3A//127.0.0.1%3A8741/games/kelto%5F1.26.5%2D1.27.0.7z"
                                "&size=15728640&duration=30&speed=524288");
    const Form expected = {{"url", url}, {"size", "15728640"}, {"duration", "30"}, {"speed", "524288"}};
    EXPECT_EQ(readForm(requests[0].body), expected);
}

TEST_F(ReportServer, NoDownloadReportWithoutAWholeSecondOrAStartTime) {
    const std::string url = "http://127.0.0.1:8741/kelto.7z";
    auto start = ReportClock::now();
    // 900 milliseconds are 0 whole seconds, which leaves no duration to divide the size by.
    EXPECT_FALSE(sendDownloadReport(url, 1000.0, start, start + std::chrono::milliseconds(900), target));
    EXPECT_FALSE(sendDownloadReport(url, 1000.0, std::nullopt, start, target));
    // A report that is sent shows that the server would have recorded the ones before.
    EXPECT_TRUE(sendDownloadReport(url, 1000.0, start, start + std::chrono::seconds(1), target));
    auto requests = server->requests(1);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(readForm(requests[0].body)[1].second, "1000");
}

TEST_F(ReportServer, ADownloadResumedInThisRunReportsTheWholeFile) {
    auto start = ReportClock::now();
    Downloader::URLElem entry;
    entry.url = "http://127.0.0.1:8741/kelto.7z";
    entry.path = "_dravik/kelto.7z";
    // 10 MiB arrived before a time-out, the retry asked for the last 5 MiB.
    entry.resumeOffset = 10 * 1024 * 1024;
    // The total is what the retry was to deliver, not the size of the file. The report has to give
    // 10485760 + 5242880 = 15728640 bytes, and 524288 a second over the 30 seconds.
    entry.totalBytes = 5 * 1024 * 1024;
    entry.receivedBytes = 15 * 1024 * 1024;
    entry.startTime = start;
    entry.endTime = start + std::chrono::seconds(30);
    EXPECT_TRUE(sendDownloadReport(entry, target));

    // Resumed from an earlier run: no start time, no report.
    entry.startTime.reset();
    EXPECT_FALSE(sendDownloadReport(entry, target));

    auto requests = server->requests(1);
    ASSERT_EQ(requests.size(), 1u);
    const Form expected = {{"url", entry.url}, {"size", "15728640"}, {"duration", "30"}, {"speed", "524288"}};
    EXPECT_EQ(readForm(requests[0].body), expected);
}

// A real download, slowed down by nginx so it lasts over a second, reported by the download manager.
TEST_F(ReportServer, TheDownloadManagerReportsFinishedArchivesOnly) {
    const std::size_t size = 600 * 1024;
    Dravik::Test::writeFile(root / "www" / "kelto_1.2.7z", std::string(size, 'k'));
    Dravik::Test::writeFile(root / "www" / "notes.txt", std::string(size, 'n'));
    NginxServer::Config config;
    config.root = root / "www";
    // At 400 KiB a second the 600 KiB take about 1.5 seconds, enough for the whole second that a
    // report needs.
    config.extraServerConfig = "    limit_rate 400k;\n";
    NginxServer nginx(config);
    ASSERT_TRUE(nginx.started()) << nginx.errorLog();

    EventRecorder receiver;
    Downloader& downloader = Downloader::instance();
    downloader.setTimerPeriods(std::chrono::milliseconds(100), std::chrono::milliseconds(300));
    downloader.setTransferSettings(target.settings);
    // The function holds this fixture's pointer, so the downloader must be stopped before the
    // fixture goes away.
    downloader.setReportSender(
        [this](const Downloader::URLElem& entry) { sendDownloadReport(entry, target); });
    downloader.start(&receiver);
    const std::string archiveUrl = nginx.url("/kelto_1.2.7z");
    downloader.addDownload(archiveUrl, 0, "_dravik/kelto_1.2.7z", &receiver);
    downloader.addDownload(nginx.url("/notes.txt"), 0, "_dravik/notes.txt", &receiver);
    // The result is kept and checked only after the downloader is stopped and destroyed. An ASSERT
    // right here would leave the test on a time-out with the downloader still running and holding
    // the receiver.
    bool finished = receiver.waitFor(EVT_DOWNLOAD_DONE, 2, std::chrono::seconds(30));
    downloader.stop();
    Downloader::destroy();
    ASSERT_TRUE(finished);

    auto requests = server->requests(1);
    // Both downloads finished and were equally large and equally slow, so the missing second
    // report comes from the kind of file.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].path, "/misc/updater_download.php");
    Form form = readForm(requests[0].body);
    ASSERT_EQ(form.size(), 4u);
    EXPECT_EQ(form[0], (std::pair<std::string, std::string>("url", archiveUrl)));
    EXPECT_EQ(form[1], (std::pair<std::string, std::string>("size", std::to_string(size))));
    EXPECT_EQ(form[2].first, "duration");
    long duration = std::stol(form[2].second);
    EXPECT_GE(duration, 1);
    // The duration depends on the machine, so the speed is worked out from the reported one by
    // whole division: 614400 for one second, 307200 for two.
    EXPECT_EQ(form[3], (std::pair<std::string, std::string>("speed", std::to_string(size / duration))));
}

} // namespace
} // namespace Dravik
