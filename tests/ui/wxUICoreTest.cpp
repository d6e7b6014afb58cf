#include "ui/GuiFixture.h"

#include "BuildSettings.h"
#include "core/Localise.h"
#include "support/TestUICore.h"
#include "ui/DialogDriver.h"

#include <wx/evtloop.h>
#include <wx/msgdlg.h>
#include <wx/timer.h>

#include <optional>

namespace Dravik::Test {

namespace {

EventPtr text(int type, const std::string& value) {
    return makeEvent<EventText>(type, value);
}
EventPtr ratio(int type, double done, double total) {
    return makeEvent<EventRatio>(type, done, total);
}
EventPtr speed(double value) {
    return makeEvent<EventTemplate<double>>(EVT_UI_DOWNLOAD_SPEED, value);
}
EventPtr error(int module, int category, int code, const std::string& message = "") {
    ErrorContainer container(module, category, code);
    container.message = message;
    return makeEvent<EventError>(EVT_UI_ERROR_DETAILS, container);
}
EventPtr callbacks(int type, std::vector<int> followUps) {
    std::vector<EventPtr> events;
    for (int followUp : followUps)
        events.push_back(makeEvent(followUp));
    return makeEvent<EventCallbacks>(type, events);
}

const std::string speedLine = "Current download speed: ";

EventPtr stopped(UpdateStop reason, int module, int category, int code, const std::string& detail,
                 bool playable) {
    ErrorContainer container(module, category, code);
    container.message = detail;
    return makeEvent<EventUpdateStopped>(EVT_UI_UPDATE_STOPPED, reason, container, playable);
}

EventPtr firstInstall(std::int64_t download, std::int64_t free) {
    return makeEvent<EventFirstInstall>(
        EVT_UI_ASK_FIRST_INSTALL,
        std::vector<EventPtr>{makeEvent(EVT_FIRST_INSTALL_ACCEPTED), makeEvent(EVT_FIRST_INSTALL_DECLINED)},
        "1.2", "/games/Kelto", download, free);
}

// What the window shows after a few events.
struct WindowCase {
    std::string name;
    std::vector<EventPtr> events;
    std::optional<std::string> status;
    std::optional<std::string> log;
    std::optional<std::string> percent;
    std::optional<int> gauge;
};

const std::vector<WindowCase> windowCases = {
    {"UpdatingGame", {makeEvent(EVT_UI_STATUS_UPDATING_GAME)}, "Updating game...", "", "0%", 0},
    {"UpdatingLauncher", {makeEvent(EVT_UI_STATUS_UPDATING_LAUNCHER)}, "Updating application...", {}, {}, {}},
    {"ReadingNews", {makeEvent(EVT_UI_STATUS_READING_NEWS)}, "Read News", {}, {}, {}},
    {"DownloadStarts",
     {text(EVT_UI_DOWNLOADING_FILE, "kelto_1.1.7z")},
     {},
     "Downloading kelto_1.1.7z\n" + speedLine + " --\n",
     "0%",
     0},
    {"ProgressReplacesSpeedLine",
     {text(EVT_UI_DOWNLOADING_FILE, "a.7z"), speed(2048.0), ratio(EVT_UI_DOWNLOAD_PROGRESS, 512, 1024)},
     {},
     "Downloading a.7z\n" + speedLine + " 2 kB/s ( 512 B /    1 kB)\n",
     "50%",
     50},
    {"EveryProgressReplacesSpeedLine",
     {text(EVT_UI_DOWNLOADING_FILE, "a.7z"), speed(100000.0), ratio(EVT_UI_DOWNLOAD_PROGRESS, 256, 1024),
      ratio(EVT_UI_DOWNLOAD_PROGRESS, 768, 1024)},
     {},
     "Downloading a.7z\n" + speedLine + "97.7 kB/s ( 768 B /    1 kB)\n",
     "75%",
     75},
    {"CompleteDownloadKeepsSpeedLine",
     {text(EVT_UI_DOWNLOADING_FILE, "a.7z"), ratio(EVT_UI_DOWNLOAD_PROGRESS, 1024, 1024)},
     {},
     "Downloading a.7z\n" + speedLine + " --\n",
     "100%",
     100},
    // Each download begins with a reset to nothing of 100: no sizes are shown before the first bytes.
    {"DownloadStartsWithoutSizes",
     {text(EVT_UI_DOWNLOADING_FILE, "a.7z"), speed(0.0), ratio(EVT_UI_DOWNLOAD_PROGRESS, 0, 100)},
     {},
     "Downloading a.7z\n" + speedLine + " --\n",
     "0%",
     0},
    {"FirstBytesShowTheSizes",
     {text(EVT_UI_DOWNLOADING_FILE, "a.7z"), speed(0.0), ratio(EVT_UI_DOWNLOAD_PROGRESS, 0, 100),
      speed(512.0), ratio(EVT_UI_DOWNLOAD_PROGRESS, 512, 2048)},
     {},
     "Downloading a.7z\n" + speedLine + "512 B/s ( 512 B /    2 kB)\n",
     "25%",
     25},
    {"DownloadOfNothingIsZero",
     {ratio(EVT_UI_DOWNLOAD_PROGRESS, 5, 0)},
     {},
     speedLine + " 0 B/s (   5 B /    0 B)\n",
     "0%",
     0},
    {"InstallProgress", {ratio(EVT_UI_INSTALL_PROGRESS, 1, 4)}, {}, {}, "25%", 25},
    {"InstallOverAlmostNothingIsZero", {ratio(EVT_UI_INSTALL_PROGRESS, 3, 0.00005)}, {}, {}, "0%", 0},
    {"CheckingReplacesSpeedLine",
     {text(EVT_UI_DOWNLOADING_FILE, "a.7z"), text(EVT_UI_CHECKING_FILE, "a.7z")},
     {},
     "Downloading a.7z\nFile downloaded\nChecking downloaded file...\n",
     {},
     {}},
    {"Installing", {text(EVT_UI_INSTALLING_FILE, "b.7z")}, {}, "Installing b.7z\n", "0%", 0},
    {"LauncherDownload",
     {makeEvent(EVT_UI_DOWNLOADING_LAUNCHER)},
     {},
     "Downloading new version...\n" + speedLine + " --\n",
     {},
     {}},
    {"Restarting", {makeEvent(EVT_UI_RESTARTING)}, {}, "Restarting application...\n", {}, {}},
    // A launcher built without the publisher's keys says so where the player reads what happens.
    {"UpdatesNotVerified",
     {makeEvent(EVT_UI_UPDATES_NOT_VERIFIED)},
     {},
     "Updates are not verified: this launcher was built without the publisher's key.\n",
     {},
     {}},
    // Nothing to install: the game was current already, and the window says so.
    {"NoUpdate",
     {makeEvent(EVT_UI_NO_UPDATE)},
     "Kelto is up to date",
     "No update available.\n",
     "Up-to-date",
     100},
    {"CurrentAtStart",
     {makeEvent(EVT_UI_SHOW_WINDOW), makeEvent(EVT_UI_STATUS_READING_NEWS),
      makeEvent<EventNews>(EVT_UI_NEWS, std::vector<OrvaneRssItem>{}), makeEvent(EVT_UI_NO_UPDATE)},
     "Kelto is up to date",
     "No update available.\n",
     "Up-to-date",
     100},
    {"UpdateEndedWithoutFiles",
     {makeEvent(EVT_UI_STATUS_UPDATE_COMPLETE), makeEvent(EVT_UI_READY_TO_PLAY), makeEvent(EVT_UI_NO_UPDATE)},
     "Update complete",
     "No update available.\n",
     "Up-to-date",
     100},
    {"UpdateCompleteFreezesGauge",
     {makeEvent(EVT_UI_STATUS_UPDATE_COMPLETE), ratio(EVT_UI_INSTALL_PROGRESS, 1, 4),
      ratio(EVT_UI_DOWNLOAD_PROGRESS, 1, 4)},
     "Update complete",
     {},
     "Up-to-date",
     100},
    {"SpeedAloneChangesNothing", {speed(5000.0)}, "", "", "0%", 0},
    {"CheckingSaysSo",
     {makeEvent(EVT_UI_SHOW_WINDOW), makeEvent(EVT_UI_CHECKING_UPDATES)},
     "Checking for updates…",
     "",
     {},
     {}},
    // An update that stopped says why with its code, what the player can do, and leaves no progress shown.
    {"StoppedWithAWholeGame",
     {makeEvent(EVT_UI_CHECKING_UPDATES), makeEvent(EVT_UI_CHECK_ANSWERED),
      stopped(UpdateStop::ServerUnreachable, 3, 1, 1, "http://updates/kelto_1.2.xml", true)},
     "The update server cannot be reached. [30101]",
     "The update server cannot be reached. [30101]\nhttp://updates/kelto_1.2.xml\n"
     "You can play the installed version or try again.\n",
     "",
     0},
    {"StoppedWithAnUnfinishedGame",
     {text(EVT_UI_INSTALLING_FILE, "b.7z"), ratio(EVT_UI_INSTALL_PROGRESS, 1, 4),
      stopped(UpdateStop::InstallStopped, 3, 6, 0, "", false)},
     "The update could not be installed. [30600]",
     "Installing b.7z\nThe update could not be installed. [30600]\nThe game is not complete: try again.\n",
     "",
     0},
    {"RefusedIsNoNetworkMatter",
     {stopped(UpdateStop::ConfigRefused, 3, 9, 1, "signature does not match", true)},
     "The server's update could not be verified and was refused. [30901]",
     {},
     {},
     {}},
    {"ArchiveMissing",
     {stopped(UpdateStop::ArchiveMissing, 2, 2, 1, "", true)},
     "A file of the update is missing or damaged on the server. [20201]",
     {},
     {},
     {}},
};

// A message box as the player sees it, and what the GUI posts once it is answered.
struct BoxCase {
    std::string name;
    std::vector<EventPtr> events;
    std::string text;
    long icon;
    bool hasParent;
    int answer;
    std::vector<int> posted;
};

const std::string support = BuildSettings::supportUrl;
const std::string fullDownload = BuildSettings::fullDownloadUrl;

const std::vector<BoxCase> boxCases = {
    {"RequiredFileMissing",
     {callbacks(EVT_UI_REQUIRED_FILE_MISSING, {EVT_QUIT, EVT_CONTINUE})},
     "One of the files required to update Kelto is missing. Please contact Support: " + support + " [00000]",
     wxICON_ERROR,
     true,
     wxOK,
     {EVT_QUIT}},
    {"CannotConnectWithCode",
     {error(0, 0, 3), makeEvent(EVT_UI_CANNOT_CONNECT)},
     "Impossible to connect to the internet. Please check your internet connection and your firewall "
     "settings. [00003]",
     wxICON_INFORMATION,
     true,
     wxOK,
     {}},
    {"RestartNotice",
     {makeEvent(EVT_UI_RESTART_NOTICE)},
     "Kelto needs to restart. Click OK and wait a few minutes. The Restart process is automatic.",
     wxICON_INFORMATION,
     true,
     wxOK,
     {EVT_RESTART_NOW}},
    {"InvalidGameFolder",
     {makeEvent(EVT_UI_INVALID_GAME_FOLDER)},
     "This is not a valid Kelto installation folder [00000]",
     wxICON_EXCLAMATION,
     true,
     wxOK,
     {EVT_QUIT}},
    {"PatchFileMissing",
     {makeEvent(EVT_UI_PATCH_FILE_MISSING)},
     "A file is missing from the patch. Please download the full version. \n" + fullDownload,
     wxICON_EXCLAMATION,
     true,
     wxOK,
     {EVT_QUIT}},
    {"LauncherDownloadFailed",
     {error(3, 1, 10), callbacks(EVT_UI_LAUNCHER_DOWNLOAD_FAILED, {EVT_QUIT})},
     "A new version of this update manager is available but cannot be downloaded. [30110]",
     wxICON_ERROR,
     true,
     wxOK,
     {EVT_QUIT}},
    {"NoInternet",
     {callbacks(EVT_UI_NO_INTERNET, {EVT_DIALOG_DISMISSED})},
     "The application is unable to access the Internet. [00000]",
     wxICON_EXCLAMATION,
     true,
     wxOK,
     {EVT_DIALOG_DISMISSED}},
    {"CorruptedFileWithoutCode",
     {error(1, 2, 3), callbacks(EVT_UI_CORRUPTED_FILE, {EVT_QUIT})},
     "One of the downloaded files is corrupted. The update has been interrupted.",
     wxICON_EXCLAMATION,
     true,
     wxOK,
     {EVT_QUIT}},
    {"AccessDeniedBeforeDetails",
     {makeEvent(EVT_UI_ACCESS_DENIED)},
     "Access to  file denied.\nCheck that you have all necessary authorizations.",
     wxICON_ERROR,
     true,
     wxOK,
     {EVT_DIALOG_DISMISSED}},
    {"AccessDeniedNamesThePath",
     {error(3, 6, 0, "/games/kelto/%s%n.dat"), makeEvent(EVT_UI_ACCESS_DENIED)},
     "Access to /games/kelto/%s%n.dat file denied.\nCheck that you have all necessary authorizations.",
     wxICON_ERROR,
     true,
     wxOK,
     {EVT_DIALOG_DISMISSED}},
    {"GamesFileInvalid",
     {makeEvent(EVT_UI_GAMES_FILE_INVALID)},
     "Directory does not contain the expected game or the indicator file is corrupted.",
     wxICON_ERROR,
     true,
     wxOK,
     {EVT_DIALOG_DISMISSED}},
    {"ServerFileUnavailable",
     {error(2, 4, 4), makeEvent(EVT_UI_SERVER_FILE_UNAVAILABLE)},
     "Some elements cannot be accessed on the network and this is not due to the software. [20404]",
     wxICON_INFORMATION,
     true,
     wxOK,
     {}},
    {"NetworkSettingsNo",
     {callbacks(EVT_UI_ASK_NETWORK_SETTINGS, {EVT_CONTINUE, EVT_QUIT})},
     "The application is unable to access the Internet. Do you want to define your network settings?",
     wxICON_QUESTION,
     false,
     wxNO,
     {EVT_CONTINUE}},
    // The options dialog is cancelled: only the dismissal is posted.
    {"NetworkSettingsYesCancelled",
     {callbacks(EVT_UI_ASK_NETWORK_SETTINGS, {EVT_CONTINUE, EVT_QUIT})},
     "The application is unable to access the Internet. Do you want to define your network settings?",
     wxICON_QUESTION,
     false,
     wxYES,
     {EVT_DIALOG_DISMISSED}},
    {"DiskSpaceNo",
     {makeEvent<EventInteger64>(EVT_UI_DISK_SPACE_LOW, 5000)},
     "Attention: your disk space may be insufficient. (4.883 kB missing) \n Do you want to continue even "
     "though the installation could fail? ",
     wxICON_INFORMATION,
     false,
     wxNO,
     {EVT_QUIT}},
    {"FirstInstallYes",
     {firstInstall(12345678, 987654321)},
     "Install Kelto 1.2 in this folder?\n/games/Kelto\n\nDownload: " + formatSizeInText(12345678) +
         "\nFree space: " + formatSizeInText(987654321),
     wxICON_QUESTION,
     true,
     wxYES,
     {EVT_FIRST_INSTALL_ACCEPTED}},
    {"FirstInstallNo",
     {firstInstall(-1, 987654321)},
     "Install Kelto 1.2 in this folder?\n/games/Kelto\n\nDownload: unknown\nFree space: " +
         formatSizeInText(987654321),
     wxICON_QUESTION,
     true,
     wxNO,
     {EVT_FIRST_INSTALL_DECLINED}},
    {"FirstInstallWithoutRoom",
     {firstInstall(5000000, 1000)},
     "Install Kelto 1.2 in this folder?\n/games/Kelto\n\nDownload: " + formatSizeInText(5000000) +
         "\nFree space: " + formatSizeInText(1000) + "\nThere is not enough free space for Kelto.",
     wxICON_QUESTION,
     true,
     wxCANCEL,
     {EVT_FIRST_INSTALL_DECLINED}},
    {"DiskSpaceYes",
     {makeEvent<EventInteger64>(EVT_UI_DISK_SPACE_LOW, std::int64_t(3) << 32)},
     "Attention: your disk space may be insufficient. (12 GB missing) \n Do you want to continue even "
     "though the installation could fail? ",
     wxICON_INFORMATION,
     false,
     wxYES,
     {}},
};

void PrintTo(const WindowCase& row, std::ostream* out) {
    *out << row.name;
}
void PrintTo(const BoxCase& row, std::ostream* out) {
    *out << row.name;
}

} // namespace

class WindowEvents : public GuiTest, public ::testing::WithParamInterface<WindowCase> {};

TEST_P(WindowEvents, ShowsExpectedState) {
    const WindowCase& row = GetParam();
    for (const EventPtr& event : row.events)
        send(event);
    auto state = onGui([this] {
        return std::make_tuple(utf8(window().getStatusText()), utf8(window().getLogText()),
                               utf8(window().getPercentText()), window().getGaugeValue());
    });
    if (row.status) {
        EXPECT_EQ(std::get<0>(state), *row.status);
    }
    if (row.log) {
        EXPECT_EQ(std::get<1>(state), *row.log);
    }
    if (row.percent) {
        EXPECT_EQ(std::get<2>(state), *row.percent);
    }
    if (row.gauge) {
        EXPECT_EQ(std::get<3>(state), *row.gauge);
    }
    EXPECT_EQ(posted(), std::vector<int>{});
}

INSTANTIATE_TEST_SUITE_P(Table, WindowEvents, ::testing::ValuesIn(windowCases),
                         [](const auto& info) { return info.param.name; });

class MessageBoxes : public GuiTest, public ::testing::WithParamInterface<BoxCase> {};

TEST_P(MessageBoxes, ShowTextAndPostTheAnswer) {
    const BoxCase& row = GetParam();
    answerBoxes([&row](const ShownBox&) { return row.answer; });
    for (const EventPtr& event : row.events)
        send(event);
    onGui([] { return 0; });
    std::vector<ShownBox> shown = boxes();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, row.text);
    EXPECT_EQ(shown[0].style & (wxICON_ERROR | wxICON_EXCLAMATION | wxICON_INFORMATION | wxICON_QUESTION),
              row.icon);
    EXPECT_EQ((shown[0].style & wxYES_NO) != 0, row.answer != wxOK);
    EXPECT_EQ(shown[0].hasParent, row.hasParent);
    EXPECT_EQ(shown[0].caption,
              row.name.rfind("NetworkSettings", 0) == 0 ? "Options of Kelto update manager" : "Kelto");
    EXPECT_EQ(describe(posted()), describe(row.posted));
}

INSTANTIATE_TEST_SUITE_P(Table, MessageBoxes, ::testing::ValuesIn(boxCases),
                         [](const auto& info) { return info.param.name; });

TEST_F(GuiTest, PlayButtonAndWindowFollowTheirEvents) {
    struct Row {
        int event;
        bool shown;
        bool playEnabled;
        bool logEnabled;
    };
    // Play is usable from the start (most days the game is current); only an update disables it.
    const std::vector<Row> rows = {
        {EVT_UI_SHOW_WINDOW, true, true, true},
        {EVT_UI_DISABLE_PLAY, true, false, true},
        // The finished log stays readable: never greyed out like a disabled view.
        {EVT_UI_READY_TO_PLAY, true, true, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(eventName(row.event));
        send(row.event);
        auto state = onGui([this] {
            return std::make_tuple(window().IsShown(), window().isPlayEnabled(), window().isLogViewEnabled());
        });
        EXPECT_EQ(state, std::make_tuple(row.shown, row.playEnabled, row.logEnabled));
    }
    send(text(EVT_UI_PATCH_NOTE_URL, "http://127.0.0.1/notes/1.3"));
    EXPECT_EQ(onGui([this] {
                  return std::make_pair(window().isPatchNoteShown(), utf8(window().getPatchNoteUrl()));
              }),
              std::make_pair(true, std::string("http://127.0.0.1/notes/1.3")));
}

// The buttons of the stopped state: Retry shows and asks Core to try again; Play is usable only when the
// installed game is whole.
TEST_F(GuiTest, StoppedUpdateOffersRetryAndPlayOnlyForAWholeGame) {
    auto press = [this](const wxString& label) {
        return onGui([this, label] {
            wxWindow* button = wxWindow::FindWindowByLabel(label, &window());
            if (button == nullptr || !button->IsShown() || !button->IsEnabled())
                return false;
            wxCommandEvent click(wxEVT_BUTTON, button->GetId());
            click.SetEventObject(button);
            button->ProcessWindowEvent(click);
            return true;
        });
    };
    send(EVT_UI_SHOW_WINDOW);
    EXPECT_FALSE(onGui([this] { return window().isRetryShown(); })) << "no Retry before anything stopped";
    for (bool playable : {true, false}) {
        SCOPED_TRACE(playable);
        send(makeEvent(EVT_UI_DISABLE_PLAY));
        send(stopped(UpdateStop::DownloadFailed, 2, 2, 2, "", playable));
        EXPECT_EQ(onGui([this] { return std::make_pair(window().isRetryShown(), window().isPlayEnabled()); }),
                  std::make_pair(true, playable));
        ASSERT_TRUE(press("Retry"));
        EXPECT_FALSE(onGui([this] { return window().isRetryShown(); })) << "Retry goes once pressed";
        EXPECT_EQ(posted(), std::vector<int>(playable ? 1 : 2, EVT_RETRY));
    }
}

// While the check runs Play says so; pressed then, it is taken once and waits; the answer gives Play back
// its name. A check that takes a while says it waits for the server.
TEST_F(GuiTest, PlaySaysItWaitsForTheCheck) {
    send(EVT_UI_SHOW_WINDOW);
    send(EVT_UI_CHECKING_UPDATES);
    EXPECT_EQ(
        onGui([this] { return std::make_pair(utf8(window().getPlayLabel()), window().isPlayEnabled()); }),
        std::make_pair(std::string("Play (checking…)"), true));
    EXPECT_TRUE(onGui([this] { return app().isPulseRunning() && app().isWaitingNoticeDue(); }));
    onGui([this] {
        tickTimer(60002);
        return 0;
    });
    EXPECT_EQ(utf8(onGui([this] { return window().getStatusText(); })), "Waiting for the update server…");
    onGui([this] {
        wxCommandEvent click(wxEVT_BUTTON);
        wxWindow* play = wxWindow::FindWindowByLabel(wxString::FromUTF8("Play (checking…)"), &window());
        click.SetEventObject(play);
        click.SetId(play->GetId());
        play->ProcessWindowEvent(click);
        return 0;
    });
    EXPECT_FALSE(onGui([this] { return window().isPlayEnabled(); })) << "taken once";
    EXPECT_EQ(posted(), std::vector<int>{EVT_PLAY});
    send(EVT_UI_CHECK_ANSWERED);
    EXPECT_EQ(utf8(onGui([this] { return window().getPlayLabel(); })), "Play");
    EXPECT_FALSE(onGui([this] { return app().isPulseRunning() || app().isWaitingNoticeDue(); }));
}

// Under the gauge of the current file, the whole update: which archive of how many and the bytes of all of
// them; nothing once the update is over, nor for a download that is not an update's (the launcher's own).
TEST_F(GuiTest, OverallLineFollowsTheWholeUpdate) {
    auto overall = [this](std::vector<EventPtr> events) {
        for (EventPtr& event : events)
            send(std::move(event));
        return onGui([this] { return utf8(window().getOverallText()); });
    };
    EXPECT_EQ(overall({makeEvent(EVT_UI_DOWNLOADING_LAUNCHER), speed(1000.0),
                       ratio(EVT_UI_DOWNLOAD_PROGRESS, 500, 1000)}),
              "");
    EXPECT_EQ(overall({makeEvent<EventUpdatePlan>(EVT_UI_UPDATE_PLAN, std::vector<std::int64_t>{2048, -1})}),
              "");
    EXPECT_EQ(
        overall({text(EVT_UI_DOWNLOADING_FILE, "a.7z"), speed(0.0), ratio(EVT_UI_DOWNLOAD_PROGRESS, 0, 100),
                 speed(1000.0), ratio(EVT_UI_DOWNLOAD_PROGRESS, 1024, 2048)}),
        "1 of 2 \xC2\xB7 1 kB");
    EXPECT_EQ(overall({ratio(EVT_UI_DOWNLOAD_PROGRESS, 100, 100), text(EVT_UI_DOWNLOADING_FILE, "b.7z"),
                       ratio(EVT_UI_DOWNLOAD_PROGRESS, 0, 100), ratio(EVT_UI_DOWNLOAD_PROGRESS, 1024, 4096)}),
              "2 of 2 \xC2\xB7 3 kB of 6 kB");
    EXPECT_EQ(overall({ratio(EVT_UI_DOWNLOAD_PROGRESS, 100, 100), text(EVT_UI_CHECKING_FILE, "b.7z")}),
              "2 of 2 \xC2\xB7 6 kB of 6 kB");
    EXPECT_EQ(overall({makeEvent(EVT_UI_STATUS_UPDATE_COMPLETE), makeEvent(EVT_UI_READY_TO_PLAY)}), "");
}

TEST_F(GuiTest, CountdownCountsFromFiveToThePlayRequestAndStartsAgain) {
    // Ticks are driven by hand: the timer's period is an hour.
    auto tick = [this] {
        return onGui([this] {
            tickTimer(60000);
            return std::make_tuple(utf8(window().getPlayLabel()), window().isPlayEnabled(),
                                   app().getCountdown());
        });
    };
    auto told = [this] {
        return onGui([this] {
            return std::make_pair(window().isCountdownShown(), utf8(window().getCountdownText()));
        });
    };
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        send(EVT_UI_START_COUNTDOWN);
        EXPECT_TRUE(onGui([this] { return app().isCountdownRunning(); }));
        // Said in words with each second shown on Play: the game starts a second after Play (1).
        EXPECT_FALSE(told().first);
        for (int shown = 5; shown >= 1; --shown) {
            EXPECT_EQ(tick(), std::make_tuple("Play (" + std::to_string(shown) + ")", true, shown - 1));
            EXPECT_EQ(told(), std::make_pair(true, "Kelto starts in " + std::to_string(shown) + " s"));
        }
        EXPECT_EQ(posted(), std::vector<int>(round, EVT_PLAY)) << "no play request before the last second";
        auto fired = tick();
        EXPECT_FALSE(std::get<1>(fired));
        EXPECT_EQ(std::get<2>(fired), 5);
        EXPECT_FALSE(onGui([this] { return app().isCountdownRunning(); }));
        EXPECT_FALSE(told().first);
        EXPECT_EQ(posted(), std::vector<int>(round + 1, EVT_PLAY));
    }
    EXPECT_NE(logText().find("UI Compte a rebours"), std::string::npos);
}

// Cancel beside the countdown stops it: the window stays, Play usable with its plain label, no play request
// however long the player waits; a later countdown starts from the beginning.
TEST_F(GuiTest, CancelStopsTheCountdownAndKeepsPlayUsable) {
    send(EVT_UI_START_COUNTDOWN);
    onGui([this] {
        tickTimer(60000);
        tickTimer(60000);
        click(window().getCancelCountdownButton());
        return 0;
    });
    auto state = onGui([this] {
        return std::make_tuple(app().isCountdownRunning(), window().isCountdownShown(),
                               utf8(window().getPlayLabel()), window().isPlayEnabled(),
                               window().IsShown() || !window().IsBeingDeleted());
    });
    EXPECT_EQ(state, std::make_tuple(false, false, std::string("Play"), true, true));
    EXPECT_TRUE(posted().empty());
    EXPECT_NE(logText().find("Compte a rebours annule par le joueur"), std::string::npos);
    send(EVT_UI_START_COUNTDOWN);
    EXPECT_EQ(onGui([this] {
                  tickTimer(60000);
                  return utf8(window().getPlayLabel());
              }),
              "Play (5)");
}

class FastTimers : public GuiTest {
protected:
    UISettings guiSettings() override {
        UISettings settings = GuiTest::guiSettings();
        settings.countdownPeriodMs = 20;
        settings.pulsePeriodMs = 10;
        return settings;
    }
};

TEST_F(FastTimers, CountdownTimerPostsPlayOnItsOwn) {
    send(EVT_UI_START_COUNTDOWN);
    ASSERT_TRUE(core.waitFor(EVT_PLAY));
    EXPECT_EQ(onGui([this] { return std::make_pair(app().isCountdownRunning(), window().isPlayEnabled()); }),
              std::make_pair(false, false));
    EXPECT_EQ(utf8(onGui([this] { return window().getPlayLabel(); })), "Play (1)");
}

TEST_F(FastTimers, PulseRunsWhileCheckingAndStopsOnProgress) {
    send(text(EVT_UI_CHECKING_FILE, "a.7z"));
    EXPECT_TRUE(onGui([this] { return app().isPulseRunning(); }));
    ASSERT_TRUE(eventually([this] { return utf8(window().getPercentText()) == "Please wait..."; }));
    for (EventPtr stop : {ratio(EVT_UI_INSTALL_PROGRESS, 1, 2), makeEvent(EVT_UI_READY_TO_PLAY),
                          text(EVT_UI_DOWNLOADING_FILE, "b.7z"), text(EVT_UI_INSTALLING_FILE, "c.7z"),
                          ratio(EVT_UI_DOWNLOAD_PROGRESS, 1, 2)}) {
        SCOPED_TRACE(eventName(stop->type));
        send(text(EVT_UI_CHECKING_FILE, "a.7z"));
        send(stop);
        EXPECT_FALSE(onGui([this] { return app().isPulseRunning(); }));
    }
    // Once up to date, the pulse no longer touches the gauge.
    send(makeEvent(EVT_UI_STATUS_UPDATE_COMPLETE));
    send(text(EVT_UI_CHECKING_FILE, "a.7z"));
    ASSERT_TRUE(onGui([this] { return app().isPulseRunning(); }));
    EXPECT_EQ(utf8(onGui([this] {
                  tickTimer(60001);
                  return window().getPercentText();
              })),
              "Up-to-date");
}

TEST_F(GuiTest, DiskSpaceQuestionDoesNotStack) {
    // The question stays on screen, with the GUI's loop running under it, until the test answers.
    std::atomic<wxEventLoopBase*> heldLoop{nullptr};
    std::atomic<int> heldAnswer{wxNO};
    answerBoxes([&](const ShownBox&) {
        wxGUIEventLoop loop;
        heldLoop = &loop;
        loop.Run();
        // Read before the test is told the loop ended: then the test may return, and its locals go.
        int answer = heldAnswer.load();
        heldLoop = nullptr;
        return answer;
    });
    auto release = [&](int answer) {
        heldAnswer = answer;
        wxTheApp->CallAfter([&] { heldLoop.load()->Exit(); });
        // The loop ends once the GUI is back in the question's handler.
        ASSERT_TRUE(eventually([&] { return heldLoop.load() == nullptr; }, false));
    };
    send(makeEvent<EventInteger64>(EVT_UI_DISK_SPACE_LOW, 5000));
    ASSERT_TRUE(eventually([&] { return heldLoop.load() != nullptr; }, false));
    send(makeEvent<EventInteger64>(EVT_UI_DISK_SPACE_LOW, 6000));
    EXPECT_TRUE(onGui([this] { return app().isDiskSpaceDialogOpen(); }));
    EXPECT_EQ(boxes().size(), 1u) << "the second notice must not open a second question";
    release(wxNO);
    EXPECT_FALSE(onGui([this] { return app().isDiskSpaceDialogOpen(); }));
    EXPECT_EQ(posted(), std::vector<int>{EVT_QUIT});

    // Answered, the question can be asked again.
    send(makeEvent<EventInteger64>(EVT_UI_DISK_SPACE_LOW, 7000));
    ASSERT_TRUE(eventually([&] { return heldLoop.load() != nullptr; }, false));
    EXPECT_EQ(boxes().size(), 2u);
    release(wxYES);
    EXPECT_EQ(posted(), std::vector<int>{EVT_QUIT});
}

TEST_F(GuiTest, ClosingSequenceEndsTheGuiThread) {
    send(EVT_UI_SHOW_WINDOW);
    ui->requestClose();
    ASSERT_TRUE(core.waitFor(EVT_UI_ENDED));
    EXPECT_EQ(describe(posted()), describe({EVT_UI_CLOSING, EVT_UI_ENDED}));
    EXPECT_NE(logText().find("Suppression de l'UI programmee"), std::string::npos);
}

// Core may still post after the toolkit has deleted the application object (it reads EVT_UI_CLOSING
// later): what it holds of the GUI lives on and drops the events.
TEST_F(GuiTest, CoreMayPostAfterTheGuiHasEnded) {
    ui->requestClose();
    ASSERT_TRUE(core.waitFor(EVT_UI_ENDED));
    EventPtr late = makeEvent(EVT_UI_SHOW_WINDOW);
    ui->postEvent(late);
    ui->requestClose();
    EXPECT_EQ(late.use_count(), 1) << "the event is kept by a GUI that is gone";
    EXPECT_EQ(describe(posted()), describe({EVT_UI_CLOSING, EVT_UI_ENDED}));
}

TEST_F(GuiTest, UnknownEventIsOnlyLogged) {
    send(999);
    onGui([] { return 0; });
    EXPECT_NE(logText().find("Event recu inconnu : type 999"), std::string::npos);
    EXPECT_TRUE(boxes().empty());
    EXPECT_EQ(posted(), std::vector<int>{});
}

TEST_F(GuiTest, QuestionsClosedWithTheCloseBoxAnswerAsACancel) {
    answerDialogs(clickCloseBox);
    send(EVT_UI_ASK_GAME_FOLDER);
    ASSERT_TRUE(waitForDialogs(1));
    send(EVT_UI_ASK_CERTIFICATE);
    ASSERT_TRUE(waitForDialogs(2));
    EXPECT_EQ(describe(posted()), describe({EVT_DIALOG_DISMISSED, EVT_CERTIFICATE_DIALOG_DONE}));
}

} // namespace Dravik::Test
