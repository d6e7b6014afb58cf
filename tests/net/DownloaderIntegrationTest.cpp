#include "net/Downloader.h"

#include "support/TestData.h"
#include "support/EventRecorder.h"
#include "support/FaultServer.h"
#include "support/NginxServer.h"
#include "support/Sandbox.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

namespace fs = std::filesystem;

namespace Dravik {
namespace {

using Test::randomBytes;
using Test::zlibCrc;
using Test::EventRecorder;
using Test::FaultServer;
using Test::NginxServer;
using Test::readFile;
using Test::writeFile;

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

    void startDownloader(TransferSettings settings = {}) {
        settings.connectTimeout = std::chrono::milliseconds(2000);
        Downloader& downloader = Downloader::instance();
        downloader.setTimerPeriods(std::chrono::milliseconds(100), std::chrono::milliseconds(300));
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

TEST_F(DownloaderTest, FailedDownloadWaitsSilentlyForTheOptionsToChange) {
    FaultServer& server = faultServer();
    startDownloader();
    int id = add(server.url("/a.bin?status=503&times=1"), crc, "_dravik/a.bin");
    ASSERT_TRUE(eventually([&] {
        auto entry = Downloader::instance().findDownload(id);
        return entry && entry->state == Downloader::failed;
    }));
    auto entry = Downloader::instance().findDownload(id);
    EXPECT_EQ(entry->retryMark, Downloader::waitForOptions);
    EXPECT_EQ(entry->error.display(), "20203");
    // Retry ticks pass without a new request.
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    EXPECT_EQ(server.requests().size(), 1u);
    EXPECT_TRUE(outcomes(receiver).empty());

    Downloader::instance().post(makeEvent(EVT_DL_OPTIONS_CHANGED));
    ASSERT_TRUE(receiver.waitFor(EVT_DOWNLOAD_DONE));
    EXPECT_EQ(outcomes(receiver), (std::vector<std::pair<int, int>>{{EVT_DOWNLOAD_DONE, id}}));
    EXPECT_EQ(readFile("_dravik/a.bin"), content);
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
    std::lock_guard<std::mutex> lock(mutex);
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(reported[0].id, archive);
    ASSERT_TRUE(reported[0].startTime && reported[0].endTime);
    EXPECT_LE(*reported[0].startTime, *reported[0].endTime);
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
    // The CRC of 2 GiB takes its time on a busy machine: only a hang may end the wait.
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
