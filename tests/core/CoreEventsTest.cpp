// Core's reactions that need no server: disk space, progress, failed downloads and their records,
// events it does not know.
#include "core/Core.h"
#include "support/CoreFixture.h"

namespace fs = std::filesystem;

namespace Dravik::Test {
namespace {

// Decimal, so 500 of them print as 500000000 in the log. The 64-bit type matters: 5000 of them do
// not fit in 32 bits.
constexpr std::int64_t megabyte = 1000 * 1000;

// Drives Core with hand-made events in place of a real update. Everything is queued before Core
// runs, with the quit last, so the events are handled in the order given and the run then ends by
// itself. What Core answers is read back from the recording UICore.
class CoreEventsTest : public CoreFixture {
protected:
    // Posts the events, then a quit, and runs Core with the test UICore set (no update sequence).
    void runEvents(const std::vector<EventPtr>& events) {
        for (const EventPtr& event : events)
            ui->send(event);
        ui->send(EVT_QUIT);
        // A failed ASSERT leaves only this helper; the calling test goes on with its own checks.
        ASSERT_TRUE(runCore(false));
    }

    // The GUI events received, without the closing itself.
    std::vector<int> shown() {
        // A run ended by the quit also records EVT_UI_CLOSE, which would otherwise have to stand
        // at the end of each expected list.
        std::vector<int> types = ui->types();
        std::erase(types, EVT_UI_CLOSE);
        return types;
    }
};

TEST_F(CoreEventsTest, AnnouncedSizeOverTwiceTheFreeSpaceWarnsWithTheMissingBytes) {
    // The probe stands in for the real disk, so the result does not depend on the machine.
    changeSettings([&](CoreSettings& settings) { settings.freeSpaceProbe = [] { return 200 * megabyte; }; });
    // With 200 MB free the limit is 400 MB. Download 1 (500 MB) is over it and lacks 500 - 200 =
    // 300 MB; download 2 (300 MB) is under it and gives no warning, although it does not fit
    // either; download 3 (5000 MB) lacks 4800 MB. Each size is judged by itself, not added to the
    // others.
    runEvents({makeEvent<EventDownloadSize>(EVT_DOWNLOAD_SIZE, std::make_pair(1, 500 * megabyte)),
               makeEvent<EventDownloadSize>(EVT_DOWNLOAD_SIZE, std::make_pair(2, 300 * megabyte)),
               makeEvent<EventDownloadSize>(EVT_DOWNLOAD_SIZE, std::make_pair(3, 5000 * megabyte))});
    ASSERT_EQ(shown(), (std::vector<int>{EVT_UI_DISK_SPACE_LOW, EVT_UI_DISK_SPACE_LOW}));
    // This list is not filtered like shown(), but the closing event comes last, so the indexes of
    // the first events agree.
    auto events = ui->events();
    EXPECT_EQ(static_cast<const EventInteger64&>(*events[0]).value, 300 * megabyte);
    // Sizes over 2 GiB keep their value.
    EXPECT_EQ(static_cast<const EventInteger64&>(*events[1]).value, 4800 * megabyte);
    EXPECT_NE(logText().find("TAILLE INSUFISANTE [dl 1 : size 500000000]"), std::string::npos);
}

TEST_F(CoreEventsTest, ProgressIsForwardedAndTooLittleSpaceIsLoggedEachTime) {
    changeSettings([&](CoreSettings& settings) { settings.freeSpaceProbe = [] { return 1000; }; });
    // The arguments are total, done and speed, as the checks below show. Against 1000 free bytes,
    // the two totals of 5000 each log a warning and the total of 500 does not.
    runEvents({makeEvent<DownloadProgressEvent>(EVT_DOWNLOAD_PROGRESS, 5000.0, 100.0, 42.0, 0),
               makeEvent<DownloadProgressEvent>(EVT_DOWNLOAD_PROGRESS, 5000.0, 200.0, 43.0, 0),
               makeEvent<DownloadProgressEvent>(EVT_DOWNLOAD_PROGRESS, 500.0, 300.0, 44.0, 0)});
    // Each progress event becomes two GUI events, the speed before the ratio, whether or not space
    // is short.
    ASSERT_EQ(shown(),
              (std::vector<int>{EVT_UI_DOWNLOAD_SPEED, EVT_UI_DOWNLOAD_PROGRESS, EVT_UI_DOWNLOAD_SPEED,
                                EVT_UI_DOWNLOAD_PROGRESS, EVT_UI_DOWNLOAD_SPEED, EVT_UI_DOWNLOAD_PROGRESS}));
    auto events = ui->events();
    EXPECT_EQ(static_cast<const EventTemplate<double>&>(*events[0]).value, 42.0);
    EXPECT_EQ(static_cast<const EventRatio&>(*events[1]).done, 100.0);
    EXPECT_EQ(static_cast<const EventRatio&>(*events[1]).total, 5000.0);
    const std::string log = logText();
    // Finds the first line, then a second after it, then makes sure there is no third: two
    // warnings for two events, so the message is not limited to once per run.
    size_t first = log.find("La place disponible risque d'etre insuffisante");
    ASSERT_NE(first, std::string::npos);
    size_t second = log.find("La place disponible risque d'etre insuffisante", first + 1);
    ASSERT_NE(second, std::string::npos);
    EXPECT_EQ(log.find("La place disponible risque d'etre insuffisante", second + 1), std::string::npos);
}

// Each failure of a game file is shown by its record: a transient one once, then only counted; one that
// ends the download (the proxy refused twice, the file missing on the server) ends the update, after which
// the download's later news is no longer shown. Without a record, it is the launcher's own download.
TEST_F(CoreEventsTest, FailedDownloadsAreShownByTheirRecord) {
    struct Row {
        const char* name;
        int type;
        int id;
        std::vector<int> shown;
        std::vector<std::string> codes;
    };
    // Ids 7, 8 and 9 get a record below; 70, 71 and 72 do not and so count as the launcher's. The
    // difference shows in the transient rows: with a record the second failure is silent, without
    // one the boxes come twice.
    const std::vector<Row> rows = {
        {"proxy refused twice",
         EVT_DOWNLOAD_FAILED,
         7,
         {EVT_UI_ASK_NETWORK_SETTINGS, EVT_UI_ERROR_DETAILS, EVT_UI_NO_INTERNET, EVT_UI_UPDATE_STOPPED},
         {"20407"}},
        {"transient twice",
         EVT_DOWNLOAD_RETRYING,
         8,
         {EVT_UI_ERROR_DETAILS, EVT_UI_CANNOT_CONNECT},
         {"20407"}},
        {"missing on the server",
         EVT_DOWNLOAD_SERVER_ERROR,
         9,
         {EVT_UI_ERROR_DETAILS, EVT_UI_SERVER_FILE_UNAVAILABLE, EVT_UI_UPDATE_STOPPED},
         {"20407"}},
        {"launcher refused",
         EVT_DOWNLOAD_FAILED,
         70,
         {EVT_UI_ERROR_DETAILS, EVT_UI_LAUNCHER_DOWNLOAD_FAILED, EVT_UI_UPDATE_STOPPED},
         {"30101"}},
        {"launcher transient",
         EVT_DOWNLOAD_RETRYING,
         71,
         {EVT_UI_ERROR_DETAILS, EVT_UI_CANNOT_CONNECT, EVT_UI_ERROR_DETAILS, EVT_UI_CANNOT_CONNECT},
         {"30301", "30301"}},
        // A launcher missing on the server ends its download with the launcher's own box.
        {"launcher missing on the server",
         EVT_DOWNLOAD_SERVER_ERROR,
         72,
         {EVT_UI_ERROR_DETAILS, EVT_UI_LAUNCHER_DOWNLOAD_FAILED, EVT_UI_UPDATE_STOPPED},
         {"30101"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A record carries its count of failures from one event to the next, so each row starts
        // with a new Core and new records.
        restartCore();
        for (int id : {7, 8, 9}) {
            DownloadRecord record;
            record.downloadId = id;
            core->addDownloadRecord(record);
        }
        // Empty answers keep these boxes from posting events of their own, which would mix with
        // the queued ones and change the sequence under test.
        for (int type : {EVT_UI_ASK_NETWORK_SETTINGS, EVT_UI_NO_INTERNET, EVT_UI_LAUNCHER_DOWNLOAD_FAILED,
                         EVT_UI_UPDATE_STOPPED})
            ui->answer(type, {});
        // The details come first because the failure event carries only an id; Core shows the
        // error it was told last. The same failure is then posted twice, to show what a repeat
        // does: for the refused proxy the first asks for settings and the second ends the update.
        runEvents({makeEvent<EventError>(EVT_DOWNLOAD_ERROR_DETAILS, ErrorContainer(2, 4, 7)),
                   makeEvent<EventInteger>(row.type, row.id), makeEvent<EventInteger>(row.type, row.id)});

        EXPECT_EQ(shown(), row.shown) << describe(shown());
        EXPECT_EQ(ui->errorCodes(), row.codes);
        // Only the row of the refused proxy gets here. The follow-ups are checked by position,
        // since the dialog tells refusal (0) from acceptance (1) by it.
        if (EventPtr ask = ui->first(EVT_UI_ASK_NETWORK_SETTINGS)) {
            const auto& callbacks = static_cast<const EventCallbacks&>(*ask);
            ASSERT_EQ(callbacks.followUpEvents.size(), 2u);
            EXPECT_EQ(callbacks.followUpEvents[0]->type, EVT_END_UPDATE);
            EXPECT_EQ(callbacks.followUpEvents[1]->type, EVT_OPTIONS_CHANGED);
        }
        // Rows with transient failures never stop the update and skip this. For the others, the
        // stop event must carry the same error as the details shown before it, so the window and
        // the box agree.
        if (EventPtr stop = ui->first(EVT_UI_UPDATE_STOPPED)) {
            EXPECT_EQ(static_cast<const EventUpdateStopped&>(*stop).error.display(), row.codes.back());
        }
    }
}

// A download that cannot be written (no permission, disk full) is no network matter: the player is shown
// the file, at once, for a game file as for the launcher, and the update ends there.
TEST_F(CoreEventsTest, AFileThatCannotBeWrittenIsShownWithItsPath) {
    // The file's path travels in the message, which has to survive from the download's error to
    // the box and to the stop event.
    ErrorContainer writeError(2, 1, 5);
    writeError.message = "/games/kelto/_dravik/kelto_1.2.7z";
    ErrorContainer spaceError(2, 1, 10);
    spaceError.message = "/games/kelto/_dravik/kelto_1.3.7z";
    struct Row {
        ErrorContainer error;
        int id;
        int box;
    };
    // Id 7 has a record and is a game file; id 70 has none and is the launcher. The same write
    // error thus leads to two different boxes.
    for (const Row& row : {Row{writeError, 7, EVT_UI_ACCESS_DENIED}, Row{spaceError, 7, EVT_UI_ACCESS_DENIED},
                           Row{writeError, 70, EVT_UI_LAUNCHER_DOWNLOAD_FAILED}}) {
        SCOPED_TRACE(row.error.message + " " + std::to_string(row.id));
        restartCore();
        DownloadRecord record;
        record.downloadId = 7;
        core->addDownloadRecord(record);
        ui->answer(EVT_UI_LAUNCHER_DOWNLOAD_FAILED, {});
        ui->answer(EVT_UI_UPDATE_STOPPED, {});
        // One failure is enough here. A refused proxy needs a second one before the update ends,
        // but new network settings would not help a file that cannot be written.
        runEvents({makeEvent<EventError>(EVT_DOWNLOAD_ERROR_DETAILS, row.error),
                   makeEvent<EventInteger>(EVT_DOWNLOAD_FAILED, row.id)});
        EXPECT_EQ(shown(), (std::vector<int>{EVT_UI_ERROR_DETAILS, row.box, EVT_UI_UPDATE_STOPPED}))
            << describe(shown());
        EXPECT_EQ(ui->errorCodes(), std::vector<std::string>{row.error.display()});
        // The launcher row shows another box and skips this check; its path is still checked
        // through the stop event below.
        if (EventPtr denied = ui->first(EVT_UI_ACCESS_DENIED)) {
            EXPECT_EQ(static_cast<const EventError&>(*denied).error.message, row.error.message);
        }
        ASSERT_NE(ui->first(EVT_UI_UPDATE_STOPPED), nullptr);
        EXPECT_EQ(static_cast<const EventUpdateStopped&>(*ui->first(EVT_UI_UPDATE_STOPPED)).error.message,
                  row.error.message);
    }
}

TEST_F(CoreEventsTest, UnknownEventsAreLoggedAndIgnoredOnesAreSilent) {
    // Of these, only 99 is logged as unknown. EVT_TEST writes a line of its own, and none of them
    // reaches the GUI.
    runEvents({makeEvent(99), makeEvent(EVT_IGNORED), makeEvent(EVT_PLAY), makeEvent(EVT_DIALOG_DISMISSED),
               makeEvent(EVT_TEST)});
    EXPECT_TRUE(shown().empty()) << describe(shown());
    const std::string log = logText();
    EXPECT_NE(log.find("Unknown event : 99"), std::string::npos);
    EXPECT_EQ(log.find("Unknown event : 83"), std::string::npos);
    EXPECT_NE(log.find("evenement test"), std::string::npos);
    EXPECT_EQ(ui->count(EVT_UI_CLOSE), 1) << "only the quit closes";
}

// The replacement step, in the process started as "_drk.exe".
class CoreReplaceLauncherTest : public CoreFixture {};

// Runs the replacement both over an existing launcher and with no file at the target, and expects
// the same result: an identical copy, started, with the source left in place.
TEST_F(CoreReplaceLauncherTest, CopiesTheNewLauncherOverTheTargetAndStartsIt) {
    writeFile("_drk.exe", "#!/bin/sh\necho new > started-copy\n");
    fs::permissions("_drk.exe", fs::perms::owner_all, fs::perm_options::add);
    for (bool targetExists : {true, false}) {
        SCOPED_TRACE(targetExists);
        fs::remove("Foo.exe");
        // The marker of the first round has to go, or the wait at the end of the second would
        // succeed without anything having been started.
        fs::remove("started-copy");
        if (targetExists)
            writeFile("Foo.exe", "old launcher");
        EXPECT_EQ(core->replaceLauncher("Foo.exe"), 0);
        EXPECT_EQ(readFile("Foo.exe"), readFile("_drk.exe"));
        EXPECT_TRUE(fs::exists("_drk.exe")) << "the next self-update downloads over it";
        EXPECT_TRUE(waitForFile("started-copy"));
    }
}

TEST_F(CoreReplaceLauncherTest, WithoutTheNewLauncherTheOldOneStays) {
    writeFile("Foo.exe", "old launcher");
    // A missing source is noticed before the target is touched, so the old launcher can still be
    // started after the failure.
    EXPECT_EQ(core->replaceLauncher("Foo.exe"), 1);
    EXPECT_EQ(readFile("Foo.exe"), "old launcher");
    EXPECT_NE(logText().find("Le fichier _drk.exe n'existe pas, impossible de le copier"), std::string::npos);
}

TEST_F(CoreReplaceLauncherTest, TargetThatCannotBeReplacedIsRetriedForTenSeconds) {
    writeFile("_drk.exe", "new launcher");
    // A folder with a file in it cannot be overwritten by a file copy, so every attempt fails and
    // the retry loop runs to its end.
    writeFile("Foo.exe/inside", "a folder stands where the launcher should be");
    EXPECT_EQ(core->replaceLauncher("Foo.exe"), 1);
    const std::string log = logText();
    // The log gives the time waited so far: 500 ms at attempt 1, 10000 ms at attempt 20. The
    // absent 10500 ms line shows that there is no attempt 21.
    for (int attempt = 1; attempt <= 20; ++attempt)
        EXPECT_NE(log.find("Not enough wait time : " + std::to_string(attempt * 500) + " ms"),
                  std::string::npos);
    EXPECT_EQ(log.find("Not enough wait time : 10500 ms"), std::string::npos);
    EXPECT_NE(log.find("Malgre une longue attente, impossible de nous lancer, le mutex est pris"),
              std::string::npos);
    EXPECT_TRUE(fs::is_directory("Foo.exe"));
}

} // namespace
} // namespace Dravik::Test
