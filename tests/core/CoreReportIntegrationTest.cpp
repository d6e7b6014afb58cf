/*
 * Runs Core against local servers to check when the hardware report is sent and what then becomes
 * of the stored report number. The update server's configuration carries the requested number,
 * while the shared Options instance holds the stored number and the player's consent. Each case
 * restarts Core, gives it its settings and window answers again, prepares the web server and the
 * options, and only then calls runCore. The outcome is read from the options in memory, from
 * dravik.xml and from what the web server or the log recorded.
 */
#include "core/Core.h"
#include "core/Options.h"
#include "net/Downloader.h"
#include "support/CoreFixture.h"
#include "support/FaultServer.h"
#include "support/NginxServer.h"
#include "support/UpdateServer.h"

#include <optional>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace Dravik::Test {
namespace {

// How the publisher's web server takes the hardware report.
enum class WebServer { accepts, refuses, absent };

// An installed, current game; the update server asks for report number `requested`. Play is pressed
// every time the main window is shown, so the run ends as soon as the sequence is ready.
class CoreReportIntegrationTest : public CoreFixture {
protected:
    void SetUp() override {
        CoreFixture::SetUp();
        server = std::make_unique<UpdateServer>(root / "server");
        ASSERT_TRUE(server->started());
        writeGamesFile("1.0");
        writeFile(game / "Kelto.exe", "#!/bin/sh\nexit 0\n");
        fs::permissions(game / "Kelto.exe", fs::perms::owner_all, fs::perm_options::add);
        changeSettings([&](CoreSettings& settings) { settings.updateServer = server->address(); });
        Downloader::instance().setTimerPeriods(100ms, 300ms);
        ui->answer(EVT_UI_SHOW_WINDOW, [this](const EventPtr&) { ui->send(EVT_PLAY); });
    }
    void TearDown() override {
        // The base teardown runs while the servers are still up, so nothing it has left to end
        // loses its server first.
        CoreFixture::TearDown();
        recorder.reset();
        refuser.reset();
        server.reset();
    }

    void publish(std::int32_t requested) {
        // The game goes from 1.0 to 1.0 with no archive, so there is nothing to install and the
        // report is all that varies. publish(5) adds the element <report>5</report>.
        server->publishConfig("1.0", "0.72", "1.0", {}, "",
                              "  <report>" + std::to_string(requested) + "</report>\n");
    }

    void useWebServer(WebServer kind) {
        if (kind == WebServer::accepts) {
            // A new recorder for every call, so that reportNumbers sees only the requests of the
            // current case.
            recorder = std::make_unique<FaultServer>(root / "www");
            ASSERT_TRUE(recorder->started());
            changeSettings([&](CoreSettings& settings) { settings.webServer = recorder->url(""); });
        } else if (kind == WebServer::refuses) {
            NginxServer::Config config;
            config.root = root;
            // The server takes the connection and answers 403, unlike the absent one, where
            // connecting already fails. Its access log then shows that the report did arrive.
            config.extraServerConfig = "    location /misc/ { return 403; }\n";
            refuser = std::make_unique<NginxServer>(config);
            ASSERT_TRUE(refuser->started());
            changeSettings([&](CoreSettings& settings) { settings.webServer = refuser->url(""); });
        } else {
            changeSettings([&](CoreSettings& settings) {
                settings.webServer = "http://127.0.0.1:" + std::to_string(closed.port());
            });
        }
    }

    // Hardware reports the web server received: their "number" fields.
    std::vector<std::string> reportNumbers() const {
        std::vector<std::string> numbers;
        // Without a recorder the list is empty, which reads the same as no report sent.
        if (!recorder)
            return numbers;
        for (const auto& request : recorder->requests(0, 0ms)) {
            if (request.path != "/misc/updater.php")
                continue;
            // Takes everything after the last "&number=", 8 characters long, to the end of the
            // body, so the number has to be the final field. A report without it is kept as "?"
            // and fails the comparison instead of going unnoticed.
            std::size_t at = request.body.rfind("&number=");
            numbers.push_back(at == std::string::npos ? "?" : request.body.substr(at + 8));
        }
        return numbers;
    }

    // The report number the options file holds.
    static std::string savedNumber() {
        // The path is relative, so the file is read from the current folder, the one the tests
        // remove it from. For <reportNumber>5</reportNumber> the start moves 14 characters on, to
        // the 5, and one character is returned; a missing tag gives "none".
        std::string text = readFile("dravik.xml");
        std::size_t start = text.find("<reportNumber>");
        std::size_t end = text.find("</reportNumber>");
        if (start == std::string::npos || end == std::string::npos)
            return "none";
        start += std::string("<reportNumber>").size();
        return text.substr(start, end - start);
    }

    std::unique_ptr<UpdateServer> server;
    std::unique_ptr<FaultServer> recorder;
    std::unique_ptr<NginxServer> refuser;
    // The absent web server: a port nothing listens on for the whole test.
    ReservedPort closed;
};

TEST_F(CoreReportIntegrationTest, SentOnlyWhenAskedForAHigherNumberAndAllowed) {
    struct Row {
        const char* name;
        std::int32_t requested;
        std::int32_t stored;
        bool allowed;
        std::vector<std::string> sent;
    };
    // A report goes out only when the requested number is above the stored one: 5 against 4 sends,
    // 5 against 5 does not, and 0 is never above 0. The last row repeats the first without
    // permission, so permission alone makes the difference.
    const Row rows[] = {
        {"higher number, allowed", 5, 4, true, {"5"}},
        {"first report ever", 1, 0, true, {"1"}},
        {"same number", 5, 5, true, {}},
        {"lower number", 4, 5, true, {}},
        {"no report asked", 0, 0, true, {}},
        {"not allowed", 5, 4, false, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        restartCore();
        changeSettings([&](CoreSettings& settings) { settings.updateServer = server->address(); });
        ui->answer(EVT_UI_SHOW_WINDOW, [this](const EventPtr&) { ui->send(EVT_PLAY); });
        useWebServer(WebServer::accepts);
        publish(row.requested);
        Options& options = Options::instance();
        options.setReportAllowed(row.allowed);
        // With the question switched off, the stored permission decides by itself and the consent
        // window must not appear.
        options.setReportAskAgain(false);
        options.setReportNumber(row.stored);
        // Removed after the options are set, so that a dravik.xml found after the run can only
        // have been saved during it.
        fs::remove("dravik.xml");

        ASSERT_TRUE(runCore());

        EXPECT_EQ(core->getStep(), CoreStep::Launch);
        EXPECT_EQ(reportNumbers(), row.sent);
        EXPECT_EQ(ui->count(EVT_UI_ASK_REPORT_CONSENT), 0);
        if (row.sent.empty()) {
            EXPECT_EQ(Options::instance().getReportNumber(), row.stored);
            EXPECT_FALSE(fs::exists("dravik.xml"));
        } else {
            EXPECT_EQ(Options::instance().getReportNumber(), row.requested);
            EXPECT_EQ(savedNumber(), std::to_string(row.requested));
        }
    }
}

TEST_F(CoreReportIntegrationTest, ARefusedOrFailedReportLeavesTheNumberAndTheRunGoesOn) {
    for (WebServer kind : {WebServer::refuses, WebServer::absent}) {
        SCOPED_TRACE(kind == WebServer::refuses ? "refused" : "no server");
        restartCore();
        changeSettings([&](CoreSettings& settings) { settings.updateServer = server->address(); });
        ui->answer(EVT_UI_SHOW_WINDOW, [this](const EventPtr&) { ui->send(EVT_PLAY); });
        useWebServer(kind);
        publish(5);
        Options::instance().setReportAllowed(true);
        Options::instance().setReportAskAgain(false);
        Options::instance().setReportNumber(4);
        fs::remove("dravik.xml");

        ASSERT_TRUE(runCore());

        EXPECT_EQ(core->getStep(), CoreStep::Launch);
        // The number stays at 4, so a request for 5 is still higher at the next start and the
        // report can be tried again.
        EXPECT_EQ(Options::instance().getReportNumber(), 4);
        EXPECT_FALSE(fs::exists("dravik.xml"));
        if (kind == WebServer::refuses) {
            auto lines = refuser->accessLog(1);
            ASSERT_EQ(lines.size(), 1u);
            // Searching backwards from position 0 can only match at the beginning, which makes
            // this a test of how the line starts.
            EXPECT_EQ(lines[0].rfind("POST /misc/updater.php 403", 0), 0u) << lines[0];
        }
        // Shows in both cases that sending was attempted; with no server, it is the only trace of
        // the attempt.
        EXPECT_NE(logText().find("On envoie le rapport de configuration no 5 a "), std::string::npos);
    }
}

TEST_F(CoreReportIntegrationTest, ThePlayersConsentIsAskedFirstAndDecides) {
    for (bool agree : {true, false}) {
        SCOPED_TRACE(agree ? "agrees" : "refuses");
        restartCore();
        changeSettings([&](CoreSettings& settings) { settings.updateServer = server->address(); });
        ui->answer(EVT_UI_SHOW_WINDOW, [this](const EventPtr&) { ui->send(EVT_PLAY); });
        useWebServer(WebServer::accepts);
        publish(2);
        // Permission is granted beforehand in both rounds, so a report held back in the second one
        // is due to the player's answer, not to the starting state.
        Options::instance().setReportAllowed(true);
        Options::instance().setReportAskAgain(true);
        Options::instance().setReportNumber(1);
        // The statistics question: the answer is stored and saved, then announced to Core.
        ui->answer(EVT_UI_ASK_REPORT_CONSENT, [this, agree](const EventPtr&) {
            Options::instance().setReportAllowed(agree);
            Options::instance().setReportAskAgain(false);
            Options::instance().save();
            // Sent last, so that Core finds the new answer in the options when it handles the
            // event.
            ui->send(EVT_REPORT_CONSENT_ANSWERED);
        });

        ASSERT_TRUE(runCore());

        EXPECT_EQ(core->getStep(), CoreStep::Launch);
        EXPECT_EQ(ui->count(EVT_UI_ASK_REPORT_CONSENT), 1);
        EXPECT_EQ(reportNumbers(), agree ? std::vector<std::string>{"2"} : std::vector<std::string>{});
        EXPECT_EQ(Options::instance().getReportNumber(), agree ? 2 : 1);
        // The handler's own save writes the number 1 before any report is sent. Reading 2 after
        // consent therefore shows a second save, made once the report had been accepted.
        EXPECT_EQ(savedNumber(), agree ? "2" : "1");
    }
}

} // namespace
} // namespace Dravik::Test
