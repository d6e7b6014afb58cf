/*
 * Runs real transfers with HttpFtpClient against local servers and checks the curl result, the
 * bytes on disk or in memory, the server's log and the events sent to the listener. The nginx
 * fixture serves one block of random bytes from the sandbox; the form test talks to a FaultServer
 * instead. A transfer's number goes in with the call and comes back in its events. Tests wait for
 * the closing event before they look at the recorded list, and error details are expected ahead of
 * that closing event.
 */
#include "net/HttpFtpClient.h"

#include "support/EventRecorder.h"
#include "support/FaultServer.h"
#include "support/NginxServer.h"
#include "support/Sandbox.h"
#include "support/TestData.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

namespace fs = std::filesystem;

namespace Dravik {
namespace {

using Test::EventRecorder;
using Test::FaultServer;
using Test::NginxServer;
using Test::randomBytes;
using Test::readFile;
using Test::writeFile;

// The error details and outcome events, without the length and progress events around them.
std::vector<int> outcomes(const EventRecorder& listener) {
    std::vector<int> result;
    // The tests compare the result with exact lists, so size and progress events, which say
    // nothing about the outcome, have to be taken out first.
    for (int type : listener.types())
        if (type != EVT_DOWNLOAD_SIZE && type != EVT_TRANSFER_PROGRESS)
            result.push_back(type);
    return result;
}

// Short limits keep a transfer that hangs from holding up the test run: two seconds to connect,
// one second of stalling.
TransferSettings quickSettings() {
    TransferSettings settings;
    settings.connectTimeout = std::chrono::milliseconds(2000);
    settings.stallTime = std::chrono::seconds(1);
    return settings;
}

class HttpFtpClientNginx : public Test::Sandbox {
protected:
    // The sandbox has to be set up first, because the served folder lies under its root and the
    // tests name their output files relative to the working folder.
    void SetUp() override {
        Sandbox::SetUp();
        // 307217 bytes are 18 pieces of 16384 and a last one of 12305, so the end of the body
        // never falls on a piece boundary.
        content = randomBytes(300 * 1024 + 17);
        writeFile(root / "www" / "files" / "data.bin", content);
        server = std::make_unique<NginxServer>(root / "www");
        ASSERT_TRUE(server->started()) << server->errorLog();
    }
    // The server is released before the sandbox, whose folder holds its document root.
    void TearDown() override {
        server.reset();
        Sandbox::TearDown();
    }

    HttpFtpClient client{quickSettings};
    std::string content;
    std::unique_ptr<NginxServer> server;
};

TEST_F(HttpFtpClientNginx, FetchesIntoAFileAndIntoMemoryByteForByte) {
    EventRecorder listener;
    ASSERT_EQ(client.get(server->url("/files/data.bin"), "out/data.bin", 4, 0, &listener), CURLE_OK);
    EXPECT_EQ(readFile("out/data.bin"), content);
    ASSERT_TRUE(listener.waitFor(EVT_TRANSFER_DONE));
    auto sizes = listener.eventsOf<EventDownloadSize>(EVT_DOWNLOAD_SIZE);
    ASSERT_EQ(sizes.size(), 1u);
    // The size event pairs the transfer's number with the full length, here 4 and 307217.
    EXPECT_EQ(sizes[0]->value, std::make_pair(4, static_cast<std::int64_t>(content.size())));
    EXPECT_EQ(listener.eventsOf<EventInteger>(EVT_TRANSFER_DONE)[0]->value, 4);
    EXPECT_EQ(listener.count(EVT_TRANSFER_ERROR_DETAILS), 0u);

    // Text already in the string must be replaced, not added to; otherwise the comparison below
    // would find "old text" in front of the content.
    std::string text = "old text";
    EXPECT_EQ(client.getToString(server->url("/files/data.bin"), -1, nullptr, text), CURLE_OK);
    EXPECT_EQ(text, content);
}

TEST_F(HttpFtpClientNginx, ResumeAppendsAndAsksForTheRange) {
    // The first 1024 bytes are already on disk, so the server has to send the other 306193 and the
    // client has to append them. Starting the file again or asking for the whole body would both
    // show up in the checks below.
    writeFile("data.bin", content.substr(0, 1024));
    ASSERT_EQ(client.get(server->url("/files/data.bin"), "data.bin", 1, 1024, nullptr), CURLE_OK);
    EXPECT_EQ(readFile("data.bin"), content);
    auto log = server->accessLog(1);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0],
              "GET /files/data.bin 206 range=bytes=1024- bytes=" + std::to_string(content.size() - 1024));

    // From zero an existing file is truncated, not appended to.
    writeFile("data.bin", std::string(500000, 'x'));
    // The old file is longer than the download: without truncation 192783 bytes of "x" would
    // remain behind the 307217 new ones.
    ASSERT_EQ(client.get(server->url("/files/data.bin"), "data.bin", 1, 0, nullptr), CURLE_OK);
    EXPECT_EQ(readFile("data.bin"), content);
    // A dash in the range field is how nginx logs a header that was not sent.
    EXPECT_EQ(server->accessLog(2).at(1),
              "GET /files/data.bin 200 range=- bytes=" + std::to_string(content.size()));
}

TEST_F(HttpFtpClientNginx, MissingFileWithAndWithoutListener) {
    EventRecorder listener;
    EXPECT_EQ(client.get(server->url("/files/none.bin"), "none.bin", 9, 0, &listener),
              CURLE_HTTP_RETURNED_ERROR);
    ASSERT_TRUE(listener.waitFor(EVT_TRANSFER_NOT_FOUND));
    // The details come before the closing event, so a listener already knows the cause when it
    // hears that the transfer is over.
    ASSERT_EQ(outcomes(listener), (std::vector<int>{EVT_TRANSFER_ERROR_DETAILS, EVT_TRANSFER_NOT_FOUND}));
    auto error = listener.eventsOf<EventError>(EVT_TRANSFER_ERROR_DETAILS)[0]->error;
    EXPECT_EQ(error.display(), "20201");

    std::string text;
    EXPECT_EQ(client.getToString(server->url("/files/none.bin"), -1, nullptr, text),
              CURLE_HTTP_RETURNED_ERROR);
}

// Write system calls made so far by this process, its ended threads included.
long writeCallsOfThisProcess() {
    std::ifstream io("/proc/self/io");
    // Lines in this file have the form "name: value", so reading a word and then a number walks
    // through them in pairs. The result is -1 when the file cannot be opened or has no such line,
    // which the caller checks before it subtracts.
    for (std::string name; io >> name;) {
        long value = 0;
        io >> value;
        if (name == "syscw:")
            return value;
    }
    return -1;
}

// libcurl hands the body over in pieces of 16 KiB; writing each one on its own costs a system call, and
// the file system's work per call, every 16 KiB: two downloads at once then spend their processors on it.
TEST_F(HttpFtpClientNginx, ALargeDownloadReachesTheFileInLargeWrites) {
    const std::size_t size = 8 * 1024 * 1024;
    std::string large = randomBytes(size);
    writeFile(root / "www" / "files" / "large.bin", large);
    long before = writeCallsOfThisProcess();
    ASSERT_GE(before, 0) << "no I/O accounting in /proc";
    ASSERT_EQ(client.get(server->url("/files/large.bin"), "large.bin", 1, 0, nullptr), CURLE_OK);
    // The limit below comes from 8 MiB / 128 KiB = 64 writes plus 16 to spare, 80 in all. The
    // count covers the whole process, so it is taken before anything else in the test can write.
    long calls = writeCallsOfThisProcess() - before;
    EXPECT_EQ(readFile("large.bin"), large);
    // A few log lines besides; 16 KiB pieces would take 512 calls.
    EXPECT_LE(calls, static_cast<long>(size / (128 * 1024)) + 16) << calls << " write calls";
}

// Bytes gathered for a large write still reach the file when the transfer stops at the signed size: the
// file then holds exactly the signed number of bytes, from zero or resumed.
TEST_F(HttpFtpClientNginx, AStopAtTheSignedSizeLeavesExactlyThatManyBytes) {
    // The limit applies to the whole file, including what was there before the resume: with 1024
    // and 200001 the transfer may add 198977 bytes. 16384 * 3 + 1 stops one byte into the fourth
    // piece. A limit of 0 allows no bytes at all; it does not mean "no limit".
    struct Row {
        std::int64_t resumeFrom;
        std::int64_t limit;
    };
    const Row rows[] = {{0, 100000}, {0, 16384 * 3 + 1}, {1024, 200001}, {0, 0}};
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.resumeFrom) + " then up to " + std::to_string(row.limit));
        writeFile("cut.bin", content.substr(0, static_cast<std::size_t>(row.resumeFrom)));
        client.setFileSizeLimit(row.limit);
        EXPECT_EQ(client.get(server->url("/files/data.bin"), "cut.bin", 1, row.resumeFrom, nullptr),
                  CURLE_FILESIZE_EXCEEDED);
        const std::string kept = readFile("cut.bin");
        EXPECT_EQ(kept.size(), static_cast<std::size_t>(row.limit));
        // Comparing inside EXPECT_TRUE keeps a failure from printing both long strings.
        EXPECT_TRUE(kept == content.substr(0, kept.size())) << "not the served bytes";
    }
    // Exactly the signed size is a whole download.
    client.setFileSizeLimit(static_cast<std::int64_t>(content.size()));
    // The limit itself is still allowed: 307217 bytes against a limit of 307217 is a success, not
    // an excess.
    EXPECT_EQ(client.get(server->url("/files/data.bin"), "whole.bin", 1, 0, nullptr), CURLE_OK);
    EXPECT_EQ(readFile("whole.bin"), content);
}

// The transfer never starts, but its listener still hears that it ended, and where.
TEST_F(HttpFtpClientNginx, UnopenableOutputFileEndsWithAWriteErrorNamingThePath) {
    EventRecorder listener;
    // A regular file stands where the path needs a folder, so the output cannot be opened.
    writeFile("plain", "a file where a folder should be");
    EXPECT_EQ(client.get(server->url("/files/data.bin"), "plain/sub/data.bin", 3, 0, &listener),
              CURLE_WRITE_ERROR);
    // No request may reach the server, which shows that the output is opened before the transfer
    // begins.
    EXPECT_TRUE(server->accessLog().empty());
    ASSERT_TRUE(listener.waitFor(EVT_TRANSFER_FAILED));
    EXPECT_EQ(outcomes(listener), (std::vector<int>{EVT_TRANSFER_ERROR_DETAILS, EVT_TRANSFER_FAILED}));
    const ErrorContainer& error = listener.eventsOf<EventError>(EVT_TRANSFER_ERROR_DETAILS)[0]->error;
    EXPECT_EQ(error.display(), "20105");
    // The message carries the absolute path although the call was given a relative one.
    EXPECT_EQ(error.message, (fs::current_path() / "plain/sub/data.bin").string());
    EXPECT_EQ(listener.eventsOf<EventInteger>(EVT_TRANSFER_FAILED)[0]->value, 3);
}

TEST(HttpFtpClientPost, FormArrivesWithItsBodyAsJoined) {
    FaultServer server;
    ASSERT_TRUE(server.started());
    EventRecorder listener;
    HttpFtpClient client(quickSettings);
    // Fields are joined as they are, so encoding is up to the caller: the blank in "x y" stays a
    // blank, and "%3A" is not encoded a second time into "%253A".
    HttpFtpClient::FormFields fields{{"a", "1"}, {"b", "x y"}, {"url", "http%3A//h/f.7z"}};
    ASSERT_EQ(client.post(server.url("/misc/updater.php"), 12, &listener, fields), CURLE_OK);
    auto requests = server.requests(1);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].path, "/misc/updater.php");
    EXPECT_EQ(requests[0].contentType, "application/x-www-form-urlencoded");
    EXPECT_EQ(requests[0].body, "a=1&b=x y&url=http%3A//h/f.7z");
    ASSERT_TRUE(listener.waitFor(EVT_REPORT_POSTED));
    EXPECT_EQ(listener.eventsOf<EventInteger>(EVT_REPORT_POSTED)[0]->value, 12);

    // A refused report: the error details, then the plain failure event.
    listener.clear();
    EXPECT_EQ(client.post(server.url("/misc/updater.php?status=500"), 13, &listener, {}),
              CURLE_HTTP_RETURNED_ERROR);
    ASSERT_TRUE(listener.waitFor(EVT_REPORT_POST_FAILED));
    ASSERT_EQ(listener.types(), (std::vector<int>{EVT_TRANSFER_ERROR_DETAILS, EVT_REPORT_POST_FAILED}));
    EXPECT_EQ(listener.eventsOf<EventError>(EVT_TRANSFER_ERROR_DETAILS)[0]->error.display(), "20501");
    EXPECT_EQ(server.requests(2).at(1).body, "");
}

} // namespace
} // namespace Dravik
