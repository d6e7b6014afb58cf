#include "net/HttpFtpClient.h"

#include "support/EventRecorder.h"
#include "support/FaultServer.h"
#include "support/ProxyEnvironment.h"
#include "support/Sandbox.h"
#include "support/ServerProcess.h"

#include <curl/curl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/statvfs.h>

#include <csignal>
#include <filesystem>

namespace Dravik {
namespace {

using Test::EventRecorder;
using Test::FaultServer;
using Test::readFile;
using Test::ReservedPort;
using Test::writeFile;

TransferSettings quickSettings() {
    TransferSettings settings;
    settings.connectTimeout = std::chrono::milliseconds(2000);
    settings.stallTime = std::chrono::seconds(1);
    return settings;
}

class HttpFtpClientFaults : public Test::Sandbox {
protected:
    void SetUp() override {
        Sandbox::SetUp();
        content = std::string(200000, 'k');
        writeFile(root / "www" / "a.bin", content);
        server = std::make_unique<FaultServer>(root / "www");
        ASSERT_TRUE(server->started());
    }
    void TearDown() override {
        server.reset();
        Sandbox::TearDown();
    }

    std::string content;
    std::unique_ptr<FaultServer> server;
};

// Every outcome a server can cause, with the error record the player would see and the event the
// download manager acts on.
TEST_F(HttpFtpClientFaults, EachOutcomeGivesItsErrorAndEvent) {
    const std::string timeoutText = "Timeout sur l'adresse, proxy mal d\xEF\xBF\xBD"
                                    "fini : ";
    const ReservedPort closed;
    const std::string refused = "http://127.0.0.1:" + std::to_string(closed.port()) + "/a.bin";
    struct Row {
        std::string url;
        std::int64_t resumeFrom;
        int result;
        const char* shown;
        std::string message; // "*" checks only that the message names the url
        int outcome;
    };
    const Row rows[] = {
        {server->url("/a.bin?status=404"), 0, 22, "20201", "", EVT_TRANSFER_NOT_FOUND},
        {server->url("/a.bin?status=407"), 0, 22, "20202", "", EVT_TRANSFER_PROXY_AUTH},
        {server->url("/a.bin?status=416"), 0, 22, "20204", "", EVT_TRANSFER_RANGE_ERROR},
        {server->url("/a.bin?status=503"), 0, 22, "20203", "", EVT_TRANSFER_FAILED},
        {server->url("/a.bin?status=500"), 0, 22, "20102", "", EVT_TRANSFER_FAILED},
        {server->url("/a.bin?status=403"), 0, 22, "20102", "", EVT_TRANSFER_FAILED},
        {refused, 0, 7, "20103", timeoutText + refused, EVT_TRANSFER_TIMEOUT},
        {server->url("/a.bin?drop=5000"), 0, 18, "20106", "", EVT_TRANSFER_TIMEOUT},
        {server->url("/a.bin?stall=30"), 0, 28, "20103", timeoutText + server->url("/a.bin?stall=30"),
         EVT_TRANSFER_TIMEOUT},
        {server->url("/a.bin?nothing=1"), 0, 52, "20204", "", EVT_TRANSFER_FAILED},
        {server->url("/a.bin?norange=1"), 100, 33, "20109", "*", EVT_TRANSFER_RANGE_ERROR},
        // A 416 to a resumed request means the local part belongs to no finished file.
        {server->url("/a.bin"), 300000, 22, "20204", "", EVT_TRANSFER_RANGE_ERROR},
        {server->url("/a.bin?loop=1"), 0, 47, "20199", "", EVT_TRANSFER_FAILED},
        // Redirects lead to the transfer protocols only.
        {server->url("/a.bin?redirect=file:///etc/hostname"), 0, 1, "20199", "", EVT_TRANSFER_FAILED},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.url);
        HttpFtpClient client(quickSettings);
        EventRecorder listener;
        if (row.resumeFrom > 0)
            writeFile("out.bin", std::string(static_cast<std::size_t>(row.resumeFrom), 'k'));
        EXPECT_EQ(client.get(row.url, "out.bin", 5, row.resumeFrom, &listener), row.result);
        ASSERT_TRUE(listener.waitFor(row.outcome));
        std::vector<EventPtr> ends;
        for (const EventPtr& event : listener.events())
            if (event->type != EVT_DOWNLOAD_SIZE && event->type != EVT_TRANSFER_PROGRESS)
                ends.push_back(event);
        ASSERT_EQ(ends.size(), 2u);
        ASSERT_EQ(ends[0]->type, EVT_TRANSFER_ERROR_DETAILS);
        const ErrorContainer& error = static_cast<const EventError&>(*ends[0]).error;
        EXPECT_EQ(error.display(), row.shown);
        if (row.message == "*")
            EXPECT_NE(error.message.find(" " + row.url), std::string::npos) << error.message;
        else
            EXPECT_EQ(error.message, row.message);
        EXPECT_EQ(ends[1]->type, row.outcome);
        EXPECT_EQ(static_cast<const EventInteger&>(*ends[1]).value, 5);

        // Without a listener: the same result code and nothing else.
        if (row.resumeFrom > 0)
            writeFile("out.bin", std::string(static_cast<std::size_t>(row.resumeFrom), 'k'));
        EXPECT_EQ(client.get(row.url, "out.bin", 5, row.resumeFrom, nullptr), row.result);
    }
    EXPECT_EQ(readFile("out.bin").find("root:"), std::string::npos);
}

TEST_F(HttpFtpClientFaults, DroppedConnectionLeavesThePartialFile) {
    HttpFtpClient client(quickSettings);
    EXPECT_EQ(client.get(server->url("/a.bin?drop=5000"), "out.bin", 1, 0, nullptr), CURLE_PARTIAL_FILE);
    EXPECT_EQ(readFile("out.bin"), content.substr(0, 5000));
}

TEST_F(HttpFtpClientFaults, RedirectsAreFollowedToTheFile) {
    HttpFtpClient client(quickSettings);
    std::string text;
    EXPECT_EQ(client.getToString(server->url("/x?redirect=/a.bin"), -1, nullptr, text), CURLE_OK);
    EXPECT_EQ(text, content);
}

TEST_F(HttpFtpClientFaults, ProgressIsThrottledAndCountsTheCurrentRequest) {
    // A transfer that ends within the interval reports no progress at all, however slow the machine.
    TransferSettings throttled = quickSettings();
    throttled.progressInterval = std::chrono::hours(1);
    HttpFtpClient client([throttled] { return throttled; });
    EventRecorder listener;
    ASSERT_EQ(client.get(server->url("/a.bin"), "out.bin", 2, 0, &listener), CURLE_OK);
    ASSERT_TRUE(listener.waitFor(EVT_TRANSFER_DONE));
    EXPECT_EQ(listener.count(EVT_TRANSFER_PROGRESS), 0u);

    // A slow one (stalled for 1.2 s after 5000 bytes, then cut) reports, at most once per 500 ms of
    // the time it took.
    listener.clear();
    TransferSettings patient = quickSettings();
    patient.stallTime = std::chrono::seconds(10);
    HttpFtpClient slow([patient] { return patient; });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(slow.get(server->url("/a.bin?drop=5000&stall=1.2"), "out.bin", 3, 0, &listener),
              CURLE_PARTIAL_FILE);
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_TRUE(listener.waitFor(EVT_TRANSFER_TIMEOUT));
    auto progress = listener.eventsOf<EventDownloadStepProgress>(EVT_TRANSFER_PROGRESS);
    ASSERT_FALSE(progress.empty());
    EXPECT_LE(progress.size(), static_cast<std::size_t>(took / std::chrono::milliseconds(500)) + 1);
    EXPECT_EQ(progress.back()->total, static_cast<double>(content.size()));
    EXPECT_EQ(progress.back()->now, 5000.0);
    // Each report says the time it covers since the one before: at least the interval, and together no
    // more than the transfer took.
    long covered = 0;
    for (const auto& report : progress) {
        EXPECT_GE(report->stepMs, 500);
        covered += report->stepMs;
    }
    EXPECT_LE(covered, std::chrono::duration_cast<std::chrono::milliseconds>(took).count());
    EXPECT_EQ(progress.back()->id, 3);
}

TEST_F(HttpFtpClientFaults, LengthHeaderInLowerCaseIsAnnounced) {
    HttpFtpClient client(quickSettings);
    EventRecorder listener;
    ASSERT_EQ(client.get(server->url("/a.bin?lower=1"), "out.bin", 8, 0, &listener), CURLE_OK);
    ASSERT_TRUE(listener.waitFor(EVT_TRANSFER_DONE));
    auto sizes = listener.eventsOf<EventDownloadSize>(EVT_DOWNLOAD_SIZE);
    ASSERT_EQ(sizes.size(), 1u);
    EXPECT_EQ(sizes[0]->value, std::make_pair(8, static_cast<std::int64_t>(content.size())));
}

// Headers whose names merely contain the length's name announce nothing and cut nothing.
TEST_F(HttpFtpClientFaults, OnlyTheHeaderNamedContentLengthAnnouncesTheLength) {
    for (const char* header :
         {"X-Original-Content-Length:1000", "X-Content-Length:5", "Content-Length-Range:7"}) {
        SCOPED_TRACE(header);
        HttpFtpClient client(quickSettings);
        EventRecorder listener;
        ASSERT_EQ(client.get(server->url("/a.bin?header=" + std::string(header)), "out.bin", 8, 0, &listener),
                  CURLE_OK);
        ASSERT_TRUE(listener.waitFor(EVT_TRANSFER_DONE));
        EXPECT_TRUE(readFile("out.bin") == content);
        auto sizes = listener.eventsOf<EventDownloadSize>(EVT_DOWNLOAD_SIZE);
        ASSERT_EQ(sizes.size(), 1u);
        EXPECT_EQ(sizes[0]->value, std::make_pair(8, static_cast<std::int64_t>(content.size())));
    }
}

// Only the options' proxy is used: with the proxy off, the proxy variables of the environment, pointing at
// a server that would answer with the wrong text, are never read by the transfer.
TEST_F(HttpFtpClientFaults, ProxyVariablesOfTheEnvironmentAreIgnored) {
    writeFile(root / "proxy" / "a.bin", "the proxy's text");
    FaultServer proxy(root / "proxy");
    ASSERT_TRUE(proxy.started());
    Dravik::Test::ProxyEnvironment environment;
    for (const char* name :
         {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
        environment.set(name, proxy.url(""));
    environment.set("no_proxy", "");
    environment.set("NO_PROXY", "");
    TransferSettings settings = quickSettings();
    settings.proxyEnabled = false;
    HttpFtpClient client([settings] { return settings; });
    std::string text;
    EXPECT_EQ(client.getToString(server->url("/a.bin"), -1, nullptr, text), CURLE_OK);
    EXPECT_EQ(text, content);
    EXPECT_TRUE(proxy.requests(0, std::chrono::milliseconds(0)).empty());
}

// A disk that takes no more bytes (here a file-size limit) fails the transfer; a short file is never
// reported as a finished one.
TEST_F(HttpFtpClientFaults, AFailedWriteFailsTheTransferWithThePath) {
    // The limit makes writes fail with EFBIG instead of ending the process.
    auto previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit limit = old;
    limit.rlim_cur = 50000;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    HttpFtpClient client(quickSettings);
    EventRecorder listener;
    int result = client.get(server->url("/a.bin"), "out.bin", 4, 0, &listener);
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, previous);

    EXPECT_EQ(result, CURLE_WRITE_ERROR);
    ASSERT_TRUE(listener.waitFor(EVT_TRANSFER_FAILED));
    EXPECT_EQ(listener.count(EVT_TRANSFER_DONE), 0u);
    auto errors = listener.eventsOf<EventError>(EVT_TRANSFER_ERROR_DETAILS);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0]->error.display(), "20105");
    EXPECT_EQ(errors[0]->error.message, (std::filesystem::current_path() / "out.bin").string());
    EXPECT_LE(std::filesystem::file_size("out.bin"), 50000u);
}

// What a server sends is bounded: a text document by its size cap and its deadline (what arrived is
// kept), a download into a file by the length it announced and by the free space it must leave.
TEST_F(HttpFtpClientFaults, WhatAServerSendsIsBounded) {
    TransferSettings settings = quickSettings();
    settings.stallTime = std::chrono::seconds(30);
    settings.documentDeadline = std::chrono::milliseconds(1500);

    HttpFtpClient client([settings] { return settings; });
    std::string text;
    // An endless body is cut at the cap of 4 MiB.
    EXPECT_EQ(client.getToString(server->url("/a.bin?endless=1"), -1, nullptr, text),
              CURLE_FILESIZE_EXCEEDED);
    EXPECT_EQ(text, std::string(4 * 1024 * 1024, 'k'));
    // A body trickling a byte at a time ends at the deadline with what it sent.
    EXPECT_EQ(client.getToString(server->url("/a.bin?trickle=0.2"), -1, nullptr, text),
              CURLE_OPERATION_TIMEDOUT);
    EXPECT_FALSE(text.empty());
    EXPECT_EQ(text.find_first_not_of('k'), std::string::npos);
    // Only the announced length of an endless body is kept.
    EXPECT_EQ(client.get(server->url("/a.bin?endless=1&length=1000"), "out.bin", 1, 0, nullptr), CURLE_OK);
    EXPECT_EQ(readFile("out.bin"), std::string(1000, 'k'));

    // An endless body into a file stops before the free space falls under the margin, and says where.
    struct statvfs volume {};
    ASSERT_EQ(::statvfs(".", &volume), 0);
    TransferSettings tight = settings;
    tight.freeSpaceMargin =
        static_cast<std::int64_t>(volume.f_bavail) * static_cast<std::int64_t>(volume.f_frsize) -
        8 * 1024 * 1024;
    HttpFtpClient bounded([tight] { return tight; });
    EventRecorder listener;
    EXPECT_EQ(bounded.get(server->url("/a.bin?endless=1"), "out.bin", 2, 0, &listener), CURLE_WRITE_ERROR);
    ASSERT_TRUE(listener.waitFor(EVT_TRANSFER_FAILED));
    auto errors = listener.eventsOf<EventError>(EVT_TRANSFER_ERROR_DETAILS);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0]->error.display(), "20110");
    EXPECT_EQ(errors[0]->error.message, (std::filesystem::current_path() / "out.bin").string());
}

// A length that does not fit in 64 bits is refused, never announced as some wrapped number.
TEST_F(HttpFtpClientFaults, AnOverlongLengthIsNotAnnounced) {
    HttpFtpClient client(quickSettings);
    EventRecorder listener;
    client.get(server->url("/a.bin?length=99999999999999999999"), "out.bin", 6, 0, &listener);
    ASSERT_TRUE(listener.waitUntil([](const std::vector<EventPtr>& events) {
        for (const EventPtr& event : events)
            if (event->type == EVT_TRANSFER_DONE || event->type == EVT_TRANSFER_FAILED)
                return true;
        return false;
    }));
    EXPECT_EQ(listener.count(EVT_DOWNLOAD_SIZE), 0u);
}

} // namespace
} // namespace Dravik
