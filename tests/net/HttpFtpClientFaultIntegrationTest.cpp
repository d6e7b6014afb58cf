#include "net/HttpFtpClient.h"

#include "support/EventRecorder.h"
#include "support/FaultServer.h"
#include "support/Sandbox.h"
#include "support/ServerProcess.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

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
    EXPECT_EQ(progress.back()->stepMs, 500);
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

} // namespace
} // namespace Dravik
