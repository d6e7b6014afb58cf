#include "net/Downloader.h"
#include "net/HttpFtpClient.h"
#include "net/Reports.h"

#include "support/EventRecorder.h"
#include "support/FaultServer.h"
#include "support/NginxServer.h"
#include "support/Sandbox.h"
#include "support/TestData.h"
#include "support/TestTools.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <sys/statvfs.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <system_error>
#include <thread>

namespace fs = std::filesystem;

namespace Dravik {
namespace {

using Test::EventRecorder;
using Test::FaultServer;
using Test::NginxServer;
using Test::randomBytes;
using Test::readFile;
using Test::writeFile;
using Test::zlibCrc;

bool eventually(const std::function<bool()>& condition,
                std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// Events of the receiver with their id, in order, leaving out progress and sizes.
std::vector<std::pair<int, int>> outcomes(const EventRecorder& receiver) {
    std::vector<std::pair<int, int>> result;
    for (const EventPtr& event : receiver.events()) {
        if (auto* integer = dynamic_cast<const EventInteger*>(event.get()))
            result.emplace_back(event->type, integer->value);
        else if (event->type != EVT_DOWNLOAD_PROGRESS && event->type != EVT_DOWNLOAD_SIZE)
            result.emplace_back(event->type, -1);
    }
    return result;
}

std::string errorShown(const EventRecorder& receiver, std::size_t index = 0) {
    auto errors = receiver.eventsOf<EventError>(EVT_DOWNLOAD_ERROR_DETAILS);
    return index < errors.size() ? errors[index]->error.display() : "none";
}

// A sandbox with files under www/, a running Downloader reporting to `receiver` with short timer periods.
class DownloaderTest : public Test::Sandbox {
protected:
    void SetUp() override {
        Sandbox::SetUp();
        content = randomBytes(400 * 1024 + 3, 11);
        crc = zlibCrc(content);
        writeFile(root / "www" / "a.bin", content);
        writeFile(root / "www" / "b.bin", randomBytes(1000, 12));
        writeFile(root / "www" / "c.bin", randomBytes(2000, 13));
    }
    void TearDown() override {
        if (Downloader::exists()) {
            Downloader::instance().stop();
            Downloader::destroy();
        }
        fault.reset();
        nginx.reset();
        Sandbox::TearDown();
    }

    void startDownloader(TransferSettings settings = {},
                         std::chrono::milliseconds startTick = std::chrono::milliseconds(100)) {
        settings.connectTimeout = std::chrono::milliseconds(2000);
        Downloader& downloader = Downloader::instance();
        downloader.setTimerPeriods(startTick, std::chrono::milliseconds(300));
        downloader.setTransferSettings([settings] { return settings; });
        downloader.start(&receiver);
    }
    FaultServer& faultServer() {
        fault = std::make_unique<FaultServer>(root / "www");
        EXPECT_TRUE(fault->started());
        return *fault;
    }
    NginxServer& nginxServer() {
        nginx = std::make_unique<NginxServer>(root / "www");
        EXPECT_TRUE(nginx->started());
        return *nginx;
    }
    int add(const std::string& url, std::uint32_t expected, const std::string& path) {
        return Downloader::instance().addDownload(url, expected, path, &receiver);
    }
    int stateOf(int id) {
        auto entry = Downloader::instance().findDownload(id);
        return entry ? entry->state : -1;
    }

    std::string content;
    std::uint32_t crc = 0;
    EventRecorder receiver;
    std::unique_ptr<FaultServer> fault;
    std::unique_ptr<NginxServer> nginx;
};

TEST_F(DownloaderTest, ValidExistingFileIsDoneWithoutAnyRequest) {
    FaultServer& server = faultServer();
    writeFile("_dravik/a.bin", content);
    startDownloader();
    int id = add(server.url("/a.bin"), crc, "_dravik/a.bin");
    ASSERT_TRUE(receiver.waitFor(EVT_DOWNLOAD_DONE));
    EXPECT_EQ(outcomes(receiver), (std::vector<std::pair<int, int>>{{EVT_DOWNLOAD_DONE, id}}));
    EXPECT_TRUE(server.requests(0, std::chrono::milliseconds(0)).empty());
    EXPECT_FALSE(fs::exists("_dravik/a.bin.crc"));
    EXPECT_EQ(stateOf(id), Downloader::done);
}

TEST_F(DownloaderTest, SameUrlQueuedTwiceIsFetchedOnceAndThenAnnouncedDone) {
    FaultServer& server = faultServer();
    startDownloader();
    int first = add(server.url("/a.bin"), crc, "_dravik/a.bin");
    EXPECT_EQ(add(server.url("/a.bin"), crc, "_dravik/a.bin"), first);
    int other = add(server.url("/b.bin"), 0, "_dravik/b.bin");
    EXPECT_NE(other, first);
    ASSERT_TRUE(receiver.waitFor(EVT_DOWNLOAD_DONE, 2));
    EXPECT_EQ(readFile("_dravik/a.bin"), content);
    EXPECT_EQ(readFile("_dravik/a.bin.crc"), Downloader::memoText(crc));
    EXPECT_EQ(server.requests().size(), 2u);

    // Once done, queuing it again answers the caller at once, without a transfer.
    EventRecorder caller;
    EXPECT_EQ(Downloader::instance().addDownload(server.url("/a.bin"), crc, "_dravik/a.bin", &caller), first);
    ASSERT_TRUE(caller.waitFor(EVT_DOWNLOAD_DONE));
    EXPECT_EQ(caller.eventsOf<EventInteger>(EVT_DOWNLOAD_DONE)[0]->value, first);
    EXPECT_EQ(server.requests().size(), 2u);
}

TEST_F(DownloaderTest, TwoRunAtOnceAThirdWaitsAndStopAbortsTheRunningOnes) {
    FaultServer& server = faultServer();
    startDownloader();
    int a = add(server.url("/a.bin?stall=600"), crc, "_dravik/a.bin");
    int b = add(server.url("/b.bin?stall=600"), 0, "_dravik/b.bin");
    int c = add(server.url("/c.bin"), 0, "_dravik/c.bin");
    ASSERT_EQ(server.requests(2).size(), 2u);
    // Several start ticks later the third still waits for a free slot.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(server.requests().size(), 2u);
    EXPECT_EQ(stateOf(a), Downloader::running);
    EXPECT_EQ(stateOf(b), Downloader::running);
    EXPECT_EQ(stateOf(c), Downloader::queued);

    Downloader::instance().stop();
    ASSERT_TRUE(receiver.waitFor(EVT_DL_STOPPED));
    EXPECT_FALSE(Downloader::instance().isRunning());
    // Both stalled transfers were ended by the stop, not by the server.
    std::string log = readFile("logs.log");
    std::size_t aborted = 0;
    for (std::size_t at = log.find("Transfert interrompu"); at != std::string::npos;
         at = log.find("Transfert interrompu", at + 1))
        ++aborted;
    EXPECT_EQ(aborted, 2u);
    EXPECT_EQ(server.requests().size(), 2u);
}

// A download waits for a free slot, never for the start tick: here the tick comes at start and then once an
// hour, so the third download can only start because the first one's end freed its slot. Order and the
// two-at-a-time limit hold.
TEST_F(DownloaderTest, QueuedDownloadTakesAFreedSlotWithoutWaitingForTheStartTick) {
    FaultServer& server = faultServer();
    startDownloader({}, std::chrono::hours(1));
    int a = add(server.url("/a.bin"), crc, "_dravik/a.bin");
    int b = add(server.url("/b.bin?stall=600"), 0, "_dravik/b.bin");
    int c = add(server.url("/c.bin"), 0, "_dravik/c.bin");
    ASSERT_TRUE(receiver.waitFor(EVT_DOWNLOAD_DONE, 2));
    EXPECT_EQ(outcomes(receiver),
              (std::vector<std::pair<int, int>>{{EVT_DOWNLOAD_DONE, a}, {EVT_DOWNLOAD_DONE, c}}));
    EXPECT_EQ(stateOf(b), Downloader::running);
    EXPECT_EQ(server.requests().size(), 3u);
}

TEST_F(DownloaderTest, TheFailureOfTheSecondDownloadFreesItsOwnSlot) {
    FaultServer& server = faultServer();
    startDownloader();
    int a = add(server.url("/a.bin?stall=600"), crc, "_dravik/a.bin");
    int b = add(server.url("/b.bin?status=404"), 0, "_dravik/b.bin");
    int c = add(server.url("/c.bin"), 0, "_dravik/c.bin");
    ASSERT_TRUE(receiver.waitFor(EVT_DOWNLOAD_DONE));
    EXPECT_EQ(outcomes(receiver),
              (std::vector<std::pair<int, int>>{
                  {EVT_DOWNLOAD_ERROR_DETAILS, -1}, {EVT_DOWNLOAD_SERVER_ERROR, b}, {EVT_DOWNLOAD_DONE, c}}));
    EXPECT_EQ(errorShown(receiver), "20201");
    EXPECT_EQ(stateOf(a), Downloader::running);
    EXPECT_EQ(Downloader::instance().findDownload(b)->retryMark, Downloader::missingOnServer);
}

TEST_F(DownloaderTest, CutTransferResumesFromThePartialFileWithItsMemo) {
    FaultServer& server = faultServer();
    startDownloader();
    int id = add(server.url("/a.bin?drop=100000&times=1"), crc, "_dravik/a.bin");
    ASSERT_TRUE(receiver.waitFor(EVT_DOWNLOAD_DONE));
    EXPECT_EQ(outcomes(receiver),
              (std::vector<std::pair<int, int>>{
                  {EVT_DOWNLOAD_ERROR_DETAILS, -1}, {EVT_DOWNLOAD_RETRYING, id}, {EVT_DOWNLOAD_DONE, id}}));
    EXPECT_EQ(errorShown(receiver), "20106");
    EXPECT_EQ(zlibCrc(readFile("_dravik/a.bin")), crc);
    auto requests = server.requests(2);
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].range, "-");
    EXPECT_EQ(requests[1].range, "bytes=100000-");
    EXPECT_EQ(Downloader::instance().findDownload(id)->resumeOffset, 100000);
    // The second request announced only what was left.
    auto sizes = receiver.eventsOf<EventDownloadSize>(EVT_DOWNLOAD_SIZE);
    ASSERT_EQ(sizes.size(), 2u);
    EXPECT_EQ(sizes[1]->value, std::make_pair(id, static_cast<std::int64_t>(content.size() - 100000)));
}

TEST_F(DownloaderTest, TransientFailureIsReportedOnceAndRetriedUntilItSucceeds) {
    FaultServer& server = faultServer();
    startDownloader();
    int id = add(server.url("/a.bin?drop=0&times=3"), crc, "_dravik/a.bin");
    ASSERT_TRUE(receiver.waitFor(EVT_DOWNLOAD_DONE));
    EXPECT_EQ(outcomes(receiver),
              (std::vector<std::pair<int, int>>{
                  {EVT_DOWNLOAD_ERROR_DETAILS, -1}, {EVT_DOWNLOAD_RETRYING, id}, {EVT_DOWNLOAD_DONE, id}}));
    EXPECT_EQ(server.requests().size(), 4u);
    EXPECT_EQ(readFile("_dravik/a.bin"), content);
}

TEST_F(DownloaderTest, RefusedRangeDeletesThePartialFileAndStartsAgainFromZero) {
    NginxServer& server = nginxServer();
    // A partial file longer than the real one, with a memo that claims it.
    writeFile("_dravik/a.bin", content + "extra bytes that do not belong here");
    writeFile("_dravik/a.bin.crc", Downloader::memoText(crc));
    startDownloader();
    int id = add(server.url("/a.bin"), crc, "_dravik/a.bin");
    ASSERT_TRUE(receiver.waitFor(EVT_DOWNLOAD_DONE));
    EXPECT_EQ(outcomes(receiver), (std::vector<std::pair<int, int>>{{EVT_DOWNLOAD_DONE, id}}));
    EXPECT_EQ(readFile("_dravik/a.bin"), content);
    auto log = server.accessLog(2);
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].rfind("GET /a.bin 416 range=bytes=" + std::to_string(content.size() + 35) + "-", 0), 0u)
        << log[0];
    EXPECT_EQ(log[1], "GET /a.bin 200 range=- bytes=" + std::to_string(content.size()));
}

// Server and connection failures are reported once, then retried on their own with a pause that grows
// after each failure, until the file arrives.
TEST_F(DownloaderTest, ServerFailuresAreReportedOnceAndRetriedUntilTheFileArrives) {
    FaultServer& server = faultServer();
    startDownloader();
    const std::pair<const char*, const char*> rows[] = {
        {"status=503", "20203"},
        {"status=500", "20102"},
        {"status=403", "20102"},
        {"nothing=1", "20204"},
        // A request from zero asks for no range: refusing one is no reason to start from zero again.
        {"status=416", "20204"}};
    for (const auto& [fault, shown] : rows) {
        SCOPED_TRACE(fault);
        receiver.clear();
        std::size_t before = server.requests().size();
        const std::string url = server.url("/a.bin?" + std::string(fault) + "&times=3");
        int id = add(url, crc, std::string("_dravik/") + fault + ".bin");
        ASSERT_TRUE(receiver.waitFor(EVT_DOWNLOAD_DONE));
        EXPECT_EQ(outcomes(receiver), (std::vector<std::pair<int, int>>{{EVT_DOWNLOAD_ERROR_DETAILS, -1},
                                                                        {EVT_DOWNLOAD_RETRYING, id},
                                                                        {EVT_DOWNLOAD_DONE, id}}));
        EXPECT_EQ(errorShown(receiver), shown);
        EXPECT_EQ(server.requests().size() - before, 4u);
        EXPECT_EQ(readFile(std::string("_dravik/") + fault + ".bin"), content);
    }

    // A server that keeps failing: the pause doubles with each failure (100 ms period here: 300, 600, ...).
    int id = add(server.url("/b.bin?status=503"), 0, "_dravik/b.bin");
    ASSERT_TRUE(eventually([&] {
        auto entry = Downloader::instance().findDownload(id);
        return entry && entry->retryPause == std::chrono::milliseconds(1200);
    }));
}

// A line that drops every MiB, with a clean cut or a reset: each attempt resumes where the last one ended,
// and since each one brought bytes the pause before the next stays at its first step instead of doubling
// into minutes (100 ms period here: 300 ms every time).
TEST_F(DownloaderTest, ALineThatDropsEveryMiBIsRetriedAfterTheFirstPauseEachTime) {
    const std::string large = randomBytes((5 << 20) + 1000, 21);
    writeFile(root / "www" / "large.bin", large);
    FaultServer& server = faultServer();
    startDownloader();
    for (const char* fault : {"drop=1048576", "reset=1048576"}) {
        SCOPED_TRACE(fault);
        receiver.clear();
        const std::size_t before = server.requests().size();
        const std::string path = std::string("_dravik/") + fault + ".bin";
        const std::string url = server.url("/large.bin?" + std::string(fault));
        int id = add(url, zlibCrc(large), path);
        ASSERT_TRUE(receiver.waitFor(EVT_DOWNLOAD_DONE, 1, std::chrono::seconds(60)));
        EXPECT_EQ(readFile(path), large);
        const auto requests = server.requests();
        ASSERT_EQ(requests.size() - before, 6u);
        for (std::size_t index = 1; index < 6; ++index)
            EXPECT_EQ(requests[before + index].range, "bytes=" + std::to_string(index << 20) + "-");
        EXPECT_EQ(Downloader::instance().findDownload(id)->receivedBytes,
                  static_cast<std::int64_t>(large.size()));

        std::vector<std::string> pauses;
        std::istringstream log(Dravik::Test::logText());
        for (std::string line; std::getline(log, line);)
            if (line.find("Nouvelle tentative dans ") != std::string::npos && line.ends_with(" : " + url))
                pauses.push_back(line.substr(line.find("dans ") + 5));
        EXPECT_EQ(pauses, std::vector<std::string>(5, "300 ms : " + url));
    }
}

// A destination that cannot be written ends its download with the path, as a failure the receiver hears
// of, and frees its slot for the downloads behind it.
TEST_F(DownloaderTest, UnwritableDestinationFailsWithItsPathAndFreesItsSlot) {
    FaultServer& server = faultServer();
    writeFile("blocked", "a file where a folder should be");
    startDownloader();
    int first = add(server.url("/a.bin"), crc, "blocked/x/a.bin");
    int second = add(server.url("/b.bin"), 0, "blocked/x/b.bin");
    int third = add(server.url("/c.bin"), 0, "_dravik/c.bin");
    ASSERT_TRUE(receiver.waitFor(EVT_DOWNLOAD_DONE));
    ASSERT_TRUE(receiver.waitFor(EVT_DOWNLOAD_FAILED, 2));
    auto failed = receiver.eventsOf<EventInteger>(EVT_DOWNLOAD_FAILED);
    std::set<int> failedIds{failed[0]->value, failed[1]->value};
    EXPECT_EQ(failedIds, (std::set<int>{first, second}));
    EXPECT_EQ(receiver.eventsOf<EventInteger>(EVT_DOWNLOAD_DONE)[0]->value, third);
    for (int id : {first, second}) {
        auto entry = Downloader::instance().findDownload(id);
        EXPECT_EQ(entry->error.display(), "20105");
        EXPECT_EQ(entry->error.message, (fs::current_path() / entry->path).string());
        EXPECT_EQ(entry->state, Downloader::failed);
    }
}

// Two transfers ending at the same moment: each download keeps its own error.
TEST_F(DownloaderTest, EachDownloadKeepsItsOwnError) {
    FaultServer& server = faultServer();
    startDownloader();
    int a = add(server.url("/a.bin?stall=600"), crc, "_dravik/a.bin");
    int b = add(server.url("/b.bin?stall=600"), 0, "_dravik/b.bin");
    ASSERT_TRUE(
        eventually([&] { return stateOf(a) == Downloader::running && stateOf(b) == Downloader::running; }));
    // Both errors arrive before both outcomes, as two threads can post them.
    Downloader& downloader = Downloader::instance();
    downloader.post(makeEvent<EventTransferError>(ErrorContainer(2, 2, 1), a));
    downloader.post(makeEvent<EventTransferError>(ErrorContainer(2, 1, 5), b));
    downloader.post(makeEvent<EventTransferEnd>(EVT_TRANSFER_NOT_FOUND, a, 0));
    downloader.post(makeEvent<EventTransferEnd>(EVT_TRANSFER_FAILED, b, 0));
    ASSERT_TRUE(receiver.waitFor(EVT_DOWNLOAD_FAILED));
    EXPECT_EQ(Downloader::instance().findDownload(a)->error.display(), "20201");
    EXPECT_EQ(Downloader::instance().findDownload(b)->error.display(), "20105");
    EXPECT_EQ(errorShown(receiver, 0), "20201");
    EXPECT_EQ(errorShown(receiver, 1), "20105");
}

// A worker thread that cannot be started fails its download for a later retry; the process goes on.
TEST_F(DownloaderTest, AThreadThatCannotStartFailsItsDownloadForARetry) {
    FaultServer& server = faultServer();
    std::atomic<int> calls{0};
    Downloader::instance().setThreadStarter([&](std::function<void()> work) {
        if (calls++ == 0)
            throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
        return std::thread(std::move(work));
    });
    startDownloader();
    int id = add(server.url("/a.bin"), crc, "_dravik/a.bin");
    ASSERT_TRUE(receiver.waitFor(EVT_DOWNLOAD_DONE));
    EXPECT_EQ(outcomes(receiver),
              (std::vector<std::pair<int, int>>{
                  {EVT_DOWNLOAD_ERROR_DETAILS, -1}, {EVT_DOWNLOAD_RETRYING, id}, {EVT_DOWNLOAD_DONE, id}}));
    EXPECT_EQ(errorShown(receiver), "20113");
    EXPECT_EQ(readFile("_dravik/a.bin"), content);
}

// A finished download with a known CRC is checked: a wrong file is fetched again from zero once, and a
// second wrong one fails the download; no wrong file is ever reported done.
TEST_F(DownloaderTest, AWrongFinishedFileIsFetchedAgainFromZeroThenFails) {
    FaultServer& server = faultServer();
    std::string wrong = content;
    wrong[1000] ^= 0x55;
    struct Row {
        const char* name;
        std::string partial; // the local file, with a memo that claims it
        std::string fault;
        std::vector<std::string> ranges; // of the requests, in order
    };
    const std::string full = std::to_string(content.size());
    const Row rows[] = {
        // The partial file already has full length and the server ignores the range.
        {"ignored range", wrong, "norange=1&times=1", {"bytes=" + full + "-", "-"}},
        // A 416 without Content-Range, which libcurl takes as "already complete".
        {"416 without range", wrong.substr(0, 5000), "status=416&times=1", {"bytes=5000-", "-"}},
    };
    startDownloader();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        receiver.clear();
        std::size_t before = server.requests().size();
        const std::string path = std::string("_dravik/") + row.name + ".bin";
        writeFile(path, row.partial);
        writeFile(path + ".crc", Downloader::memoText(crc));
        int id = add(server.url("/a.bin?" + row.fault), crc, path);
        ASSERT_TRUE(receiver.waitFor(EVT_DOWNLOAD_DONE));
        EXPECT_EQ(outcomes(receiver), (std::vector<std::pair<int, int>>{{EVT_DOWNLOAD_DONE, id}}));
        EXPECT_EQ(zlibCrc(readFile(path)), crc);
        auto requests = server.requests(before + row.ranges.size());
        std::vector<std::string> ranges;
        for (std::size_t i = before; i < requests.size(); ++i)
            ranges.push_back(requests[i].range);
        EXPECT_EQ(ranges, row.ranges);
    }

    // The server's file itself is wrong: two whole downloads, then a clear failure and no file.
    receiver.clear();
    std::size_t before = server.requests().size();
    int id = add(server.url("/b.bin"), crc, "_dravik/b.bin");
    ASSERT_TRUE(receiver.waitFor(EVT_DOWNLOAD_SERVER_ERROR));
    EXPECT_EQ(outcomes(receiver), (std::vector<std::pair<int, int>>{{EVT_DOWNLOAD_ERROR_DETAILS, -1},
                                                                    {EVT_DOWNLOAD_SERVER_ERROR, id}}));
    EXPECT_EQ(errorShown(receiver), "20112");
    EXPECT_EQ(server.requests().size() - before, 2u);
    EXPECT_FALSE(fs::exists("_dravik/b.bin"));
}

// An archive whose body never ends stops before the disk is full, and the receiver hears why and where.
TEST_F(DownloaderTest, AnEndlessArchiveStopsAtTheFreeSpaceMargin) {
    FaultServer& server = faultServer();
    struct statvfs volume {};
    ASSERT_EQ(::statvfs(".", &volume), 0);
    TransferSettings settings;
    settings.freeSpaceMargin =
        static_cast<std::int64_t>(volume.f_bavail) * static_cast<std::int64_t>(volume.f_frsize) -
        8 * 1024 * 1024;
    startDownloader(settings);
    int id = add(server.url("/a.bin?endless=1"), crc, "_dravik/a.bin");
    ASSERT_TRUE(receiver.waitFor(EVT_DOWNLOAD_FAILED));
    EXPECT_EQ(outcomes(receiver), (std::vector<std::pair<int, int>>{{EVT_DOWNLOAD_ERROR_DETAILS, -1},
                                                                    {EVT_DOWNLOAD_FAILED, id}}));
    EXPECT_EQ(errorShown(receiver), "20110");
    EXPECT_EQ(Downloader::instance().findDownload(id)->error.message,
              (fs::current_path() / "_dravik/a.bin").string());
}

TEST_F(DownloaderTest, OnlyFinishedArchivesGoToTheDownloadReport) {
    writeFile(root / "www" / "patch.7z", content);
    FaultServer& server = faultServer();
    std::mutex mutex;
    std::vector<Downloader::URLElem> reported;
    Downloader::instance().setReportSender([&](const Downloader::URLElem& entry) {
        std::lock_guard<std::mutex> lock(mutex);
        reported.push_back(entry);
    });
    startDownloader();
    int archive = add(server.url("/patch.7z"), crc, "_dravik/patch.7z");
    add(server.url("/a.bin"), crc, "_dravik/a.bin");
    ASSERT_TRUE(receiver.waitFor(EVT_DOWNLOAD_DONE, 2));
    // The report goes out on a worker of its own, after the download was announced done.
    ASSERT_TRUE(eventually([&] {
        std::lock_guard<std::mutex> lock(mutex);
        return !reported.empty();
    }));
    Downloader::instance().stop();
    std::lock_guard<std::mutex> lock(mutex);
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(reported[0].id, archive);
    ASSERT_TRUE(reported[0].startTime && reported[0].endTime);
    EXPECT_LE(*reported[0].startTime, *reported[0].endTime);
}

// The fields of a form body, split as written (the values of a download report need no decoding).
std::map<std::string, std::string> formFields(const std::string& body) {
    std::map<std::string, std::string> fields;
    std::size_t start = 0;
    while (start <= body.size()) {
        std::size_t end = body.find('&', start);
        std::string pair = body.substr(start, end == std::string::npos ? std::string::npos : end - start);
        std::size_t equals = pair.find('=');
        fields[pair.substr(0, equals)] = equals == std::string::npos ? "" : pair.substr(equals + 1);
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return fields;
}

// A 2,000,000-byte archive cut at 1,900,000 bytes and resumed in the same run: the report gives what
// this run received, 2,000,000 bytes, and the speed from that figure.
TEST_F(DownloaderTest, TheDownloadReportCountsTheBytesThisRunReceived) {
    const std::string archive = randomBytes(2000000, 31);
    writeFile(root / "www" / "patch.7z", archive);
    FaultServer& server = faultServer();
    Downloader::instance().setReportServer(server.url(""));
    startDownloader();
    // The cut comes after a stall, so the download lasts over a second and is reported.
    int id =
        add(server.url("/patch.7z?drop=1900000&stall=1.2&times=1"), zlibCrc(archive), "_dravik/patch.7z");
    ASSERT_TRUE(receiver.waitFor(EVT_DOWNLOAD_DONE));
    EXPECT_EQ(outcomes(receiver),
              (std::vector<std::pair<int, int>>{
                  {EVT_DOWNLOAD_ERROR_DETAILS, -1}, {EVT_DOWNLOAD_RETRYING, id}, {EVT_DOWNLOAD_DONE, id}}));
    auto requests = server.requests(3);
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[1].range, "bytes=1900000-");
    EXPECT_EQ(requests[2].method, "POST");
    EXPECT_EQ(requests[2].path, "/misc/updater_download.php");
    auto fields = formFields(requests[2].body);
    EXPECT_EQ(fields["size"], "2000000");
    long duration = std::stol(fields["duration"]);
    ASSERT_GE(duration, 1);
    EXPECT_EQ(fields["speed"], std::to_string(2000000 / duration));
}

// A report server that trickles its answer holds neither the download manager's timers nor its stop.
TEST_F(DownloaderTest, ATricklingReportServerHoldsNeitherTheLoopNorTheStop) {
    const std::size_t size = 600 * 1024;
    writeFile(root / "www" / "patch.7z", std::string(size, 'k'));
    NginxServer::Config config;
    config.root = root / "www";
    // Slow enough for the download to last over a second, so it is reported.
    config.extraServerConfig = "    limit_rate 400k;\n";
    nginx = std::make_unique<NginxServer>(config);
    ASSERT_TRUE(nginx->started());
    FaultServer reports(root / "www", "trickle=0.5");
    ASSERT_TRUE(reports.started());
    Downloader::instance().setReportServer(reports.url(""));
    startDownloader();
    add(nginx->url("/patch.7z"), 0, "_dravik/patch.7z");
    ASSERT_TRUE(receiver.waitFor(EVT_DOWNLOAD_DONE));
    ASSERT_EQ(reports.requests(1).size(), 1u);

    // The report trickles on; the next download still starts and finishes.
    int next = add(nginx->url("/b.bin"), 0, "_dravik/b.bin");
    ASSERT_TRUE(receiver.waitFor(EVT_DOWNLOAD_DONE, 2));
    EXPECT_EQ(receiver.eventsOf<EventInteger>(EVT_DOWNLOAD_DONE)[1]->value, next);

    auto stopped = std::async(std::launch::async, [] { Downloader::instance().stop(); });
    EXPECT_EQ(stopped.wait_for(std::chrono::seconds(30)), std::future_status::ready);
}

// A server that limits its rate sends bursts; the speed the download reports is the served rate all the
// same, once a few seconds have passed (nginx's "k" is 1024 bytes).
TEST_F(DownloaderTest, SpeedOfAThrottledServerIsTheServedRate) {
    struct Row {
        const char* limit;
        double rate;
    };
    const Row rows[] = {{"12k", 12 * 1024.0}, {"150k", 150 * 1024.0}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.limit);
        // Ten seconds' worth: the first seven fill the window (nginx sends a second's worth up front).
        writeFile(root / "www" / "slow.bin", randomBytes(static_cast<std::size_t>(row.rate * 10), 31));
        NginxServer::Config config;
        config.root = root / "www";
        config.extraServerConfig = std::string("limit_rate ") + row.limit + ";";
        NginxServer server(config);
        ASSERT_TRUE(server.started());
        receiver.clear();
        fs::remove("_dravik/slow.bin");
        startDownloader();
        const auto began = std::chrono::steady_clock::now();
        add(server.url("/slow.bin"), 0, "_dravik/slow.bin");
        ASSERT_TRUE(receiver.waitFor(EVT_DOWNLOAD_DONE, 1, std::chrono::minutes(2)));
        // What the line really carried: the server's rate, or less on a machine too busy to keep up with it
        // (the speed shown must follow that, not the configured limit).
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
        const double achieved = std::min(row.rate, row.rate * 10 / seconds);
        std::vector<double> settled;
        for (const auto& progress : receiver.eventsOf<DownloadProgressEvent>(EVT_DOWNLOAD_PROGRESS))
            if (progress->done >= 7 * row.rate && progress->done < progress->total)
                settled.push_back(progress->speed);
        ASSERT_FALSE(settled.empty());
        // A burst no longer swings it (it showed double the rate, then nothing).
        for (double speed : settled)
            EXPECT_NEAR(speed, achieved, achieved * 0.25)
                << "served " << row.rate << ", achieved " << achieved;
        Downloader::instance().stop();
        Downloader::destroy();
    }
}

TEST_F(DownloaderTest, FileOverTwoGigabytesResumesAndCountsProgressFromItsOffset) {
    // Sparse: 2 GiB of zeros then a random tail, on the server; locally all but the tail, so the resume
    // offset is past what 32 bits hold.
    const std::int64_t zeros = 2LL << 30;
    const std::string tail = randomBytes(4096, 21);
    {
        std::ofstream out(root / "www" / "big.7z", std::ios::binary);
        out.seekp(zeros);
        out << tail;
    }
    fs::create_directories("_dravik");
    fs::resize_file(root / "www" / "big.7z", static_cast<std::uintmax_t>(zeros) + tail.size());
    { std::ofstream("_dravik/big.7z", std::ios::binary); }
    fs::resize_file("_dravik/big.7z", static_cast<std::uintmax_t>(zeros));
    std::string block(1 << 20, '\0');
    uLong blockCrc = crc32(0, reinterpret_cast<const Bytef*>(block.data()), static_cast<uInt>(block.size()));
    uLong expected = 0;
    for (int i = 0; i < 2 * 1024; ++i)
        expected = crc32_combine(expected, blockCrc, static_cast<z_off_t>(block.size()));
    expected = crc32_combine(expected, zlibCrc(tail), static_cast<z_off_t>(tail.size()));
    writeFile("_dravik/big.7z.crc", Downloader::memoText(static_cast<std::uint32_t>(expected)));

    NginxServer& server = nginxServer();
    TransferSettings settings;
    settings.progressInterval = std::chrono::milliseconds(0);
    startDownloader(settings);
    int id = add(server.url("/big.7z"), static_cast<std::uint32_t>(expected), "_dravik/big.7z");
    // Two CRCs of 2 GiB (before the resume and of the finished file): only a hang may end the wait.
    ASSERT_TRUE(receiver.waitFor(EVT_DOWNLOAD_DONE, 1, std::chrono::minutes(5)));

    EXPECT_EQ(fs::file_size("_dravik/big.7z"), static_cast<std::uintmax_t>(zeros) + tail.size());
    std::ifstream in("_dravik/big.7z", std::ios::binary);
    in.seekg(zeros);
    std::string last(tail.size(), '\0');
    in.read(last.data(), static_cast<std::streamsize>(last.size()));
    EXPECT_EQ(last, tail);
    EXPECT_EQ(server.accessLog(1).at(0), "GET /big.7z 206 range=bytes=" + std::to_string(zeros) +
                                             "- bytes=" + std::to_string(tail.size()));
    auto sizes = receiver.eventsOf<EventDownloadSize>(EVT_DOWNLOAD_SIZE);
    ASSERT_EQ(sizes.size(), 1u);
    EXPECT_EQ(sizes[0]->value, std::make_pair(id, static_cast<std::int64_t>(tail.size())));
    auto progress = receiver.eventsOf<DownloadProgressEvent>(EVT_DOWNLOAD_PROGRESS);
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back()->total, static_cast<double>(zeros + 4096));
    EXPECT_EQ(progress.back()->done, static_cast<double>(zeros + 4096));
    EXPECT_EQ(Downloader::instance().findDownload(id)->resumeOffset, zeros);
}

} // namespace
} // namespace Dravik
