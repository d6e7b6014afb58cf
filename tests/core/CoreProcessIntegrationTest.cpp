// Real launcher processes in one game folder: the self-update across three processes, and a run killed
// during installation then finished by the next one.
#include "events/EventType.h"
#include "support/CoreFixture.h"
#include "support/LauncherFixture.h"
#include "support/LauncherProcess.h"
#include "support/Sandbox.h"
#include "support/TestTools.h"
#include "support/TestUICore.h"
#include "support/UpdateServer.h"

#include <csignal>
#include <functional>
#include <set>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace Dravik::Test {
namespace {

const fs::path binFolder = DRAVIK_BIN_DIR;
const fs::path keyFolder = fs::path(DRAVIK_TEST_DATA_DIR) / "core";
// Drives real launcher processes in one game folder and judges them by the journal text they
// leave, one line per event, each beginning with the pid and the launcher version. A launcher may
// hand over to another process that the test did not start itself, so the helpers wait on the
// journal and the lock rather than on a single child.
class CoreProcessIntegrationTest : public LauncherFixture {
protected:
    void TearDown() override {
        // Killing comes first so that the wait below only has to see the locks go. Its predicate
        // accepts any journal, so the lock alone decides, and its result is dropped: after 20 s
        // the teardown goes on regardless.
        launchers->killAll();
        // Started launchers run in sessions of their own: wait until the last one has let go.
        waitForJournal([](const std::string&) { return true; }, 20s);
        LauncherFixture::TearDown();
    }

    void installGame(const FileTree& tree) {
        writeTree(game, tree);
        // The tree must contain Kelto.exe, since this overload throws when the file is missing.
        // The owner's bits are added to those already set, so that the launcher can execute the
        // script.
        fs::permissions(game / "Kelto.exe", fs::perms::owner_all, fs::perm_options::add);
    }

    std::vector<std::string> journal() {
        std::vector<std::string> lines;
        std::istringstream in(launchers->journal());
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }

    // Waits until `done` holds for the journal and, with `lockFree`, no living launcher holds the lock;
    // false after `limit`.
    bool waitForJournal(const std::function<bool(const std::string&)>& done, std::chrono::seconds limit = 60s,
                        bool lockFree = true) {
        auto end = std::chrono::steady_clock::now() + limit;
        for (;;) {
            // The condition is tested before the deadline, so it is checked at least once, and
            // once more after the last sleep. lockHolders reads the journal again after `done` has
            // passed, so a lock taken in between still counts.
            if (done(launchers->journal()) && (!lockFree || lockHolders().empty()))
                return true;
            if (std::chrono::steady_clock::now() > end)
                return false;
            std::this_thread::sleep_for(50ms);
        }
    }

    std::set<std::string> lockHolders() {
        // Later lines overwrite earlier ones, which leaves the last change for each pid. A process
        // killed while holding the lock never writes its release, so "acquire" as the last word is
        // not enough: signal 0 delivers nothing and only tells whether the pid still exists.
        std::map<std::string, std::string> last;
        for (const auto& [pid, what] : lockChanges())
            last[pid] = what;
        std::set<std::string> holders;
        for (const auto& [pid, what] : last)
            if (what == "acquire" && ::kill(std::stoi(pid), 0) == 0)
                holders.insert(pid);
        return holders;
    }

    // True when the journal shows a run of `version` started without arguments that ended with 0.
    static bool plainRunEnded(const std::string& text, const std::string& version) {
        // Whole lines are compared: "41 0.73 start" followed by "41 0.73 exit 0" gives true, while
        // "41 0.73 start --Dravik.exe" is not a plain start, so the exit of pid 41 would then be
        // ignored. The start must come before the exit and carry the same pid.
        std::istringstream lines(text);
        std::set<std::string> plain;
        for (std::string line; std::getline(lines, line);) {
            std::string pid = line.substr(0, line.find(' '));
            if (line == pid + " " + version + " start")
                plain.insert(pid);
            if (line == pid + " " + version + " exit 0" && plain.count(pid) != 0)
                return true;
        }
        return false;
    }

    // The lock changes of the journal: "pid acquire" / "pid release", in order.
    std::vector<std::pair<std::string, std::string>> lockChanges() {
        std::vector<std::pair<std::string, std::string>> changes;
        for (const std::string& line : journal()) {
            std::istringstream words(line);
            std::string pid, version, what;
            // A line such as "41 0.73 acquire" gives the pair 41 and acquire. On a line with fewer
            // than three words `what` stays empty, and the line is skipped.
            words >> pid >> version >> what;
            if (what == "acquire" || what == "release")
                changes.emplace_back(pid, what);
        }
        return changes;
    }
};

TEST_F(CoreProcessIntegrationTest, LauncherReplacesItselfWithTheSignedNewBuildAndRunsIt) {
    launchers->install("0_72");
    installGame(version10());
    // The new build has to be in place before it is signed, because the signature covers the
    // served bytes, and the signature has to exist before the configuration that quotes it. The
    // game stays at 1.0, so only the launcher is out of date.
    fs::copy_file(binFolder / "test_launcher_0_73", server->folder() / "launcher" / "Dravik.exe");
    std::string signature =
        signFile(keyFolder / "launcher-test-key.pem", server->folder() / "launcher" / "Dravik.exe");
    ASSERT_FALSE(signature.empty());
    server->publishConfig("1.0", "0.73", "1.0", {}, " signature=\"" + signature + "\"");

    EXPECT_EQ(launchers->waitForExit(launchers->start()), 0);
    // waitForExit above covers only the first process. This wait follows the run to the plain
    // start of 0.73, and since it also wants the lock free, the last release is in the journal
    // before the changes are counted.
    ASSERT_TRUE(waitForJournal([](const std::string& text) { return plainRunEnded(text, "0.73"); }))
        << launchers->journal();
    ASSERT_TRUE(waitForFile(game / "kelto-ran"));

    EXPECT_EQ(readFile(game / "Dravik.exe"), readFile(binFolder / "test_launcher_0_73"));
    const std::string text = launchers->journal();
    EXPECT_NE(text.find("0.72 event RESTART_NOTICE"), std::string::npos) << text;
    EXPECT_NE(text.find("0.73 start --Dravik.exe"), std::string::npos) << text;
    EXPECT_EQ(text.find("ERROR_DETAILS"), std::string::npos) << text;

    // Three processes held the single instance, one after the other.
    auto changes = lockChanges();
    // Six changes are three pairs of acquire and release. The assertion also keeps `i + 1` inside
    // the vector in the loop below, where each pair must belong to one pid, so no two holds
    // overlap.
    ASSERT_EQ(changes.size(), 6u) << text;
    std::set<std::string> holders;
    for (size_t i = 0; i < changes.size(); i += 2) {
        EXPECT_EQ(changes[i].second, "acquire") << text;
        EXPECT_EQ(changes[i + 1].second, "release") << text;
        EXPECT_EQ(changes[i].first, changes[i + 1].first) << text;
        holders.insert(changes[i].first);
    }
    EXPECT_EQ(holders.size(), 3u);
}

// A publisher's slip: the launcher offered as 0.99 is, correctly signed, a 0.72 build. The launcher replaces
// itself once, then the replacement (which is the offered file) says so and goes on with the game's update
// instead of replacing itself again and again.
TEST_F(CoreProcessIntegrationTest, OfferedLauncherThatReportsAnotherVersionReplacesItselfOnlyOnce) {
    launchers->install("0_73");
    installGame(version10());
    fs::path offered = server->folder() / "launcher" / "Dravik.exe";
    fs::copy_file(binFolder / "test_launcher_0_72", offered);
    std::string signature = signFile(keyFolder / "launcher-test-key.pem", offered);
    ASSERT_FALSE(signature.empty());
    PublishedFile patch = server->publishArchive(
        "p11.7z", {{"data/new.txt", "new\n"}, {"games.xml", CoreFixture::gamesFileText("1.1")}});
    // Both configurations offer 0.99, the one read at game version 1.0 and the one read after the
    // patch to 1.1. The running 0.72 build therefore meets a differing launcher version each time,
    // and must still not replace itself again.
    server->publishConfig("1.0", "0.99", "1.1", {patch}, " signature=\"" + signature + "\"");
    server->publishConfig("1.1", "0.99", "1.1", {}, " signature=\"" + signature + "\"");

    EXPECT_EQ(launchers->waitForExit(launchers->start()), 0);
    ASSERT_TRUE(waitForFile(game / "kelto-ran", 60s)) << launchers->journal();
    ASSERT_TRUE(waitForJournal([](const std::string& text) { return plainRunEnded(text, "0.72"); }))
        << launchers->journal();

    const std::string text = launchers->journal();
    std::size_t replacements = 0;
    // Counts the starts that carry the replacement argument. A launcher caught in a loop would add
    // one for every round, so exactly one proves a single replacement.
    for (std::size_t at = text.find("start --Dravik.exe"); at != std::string::npos;
         at = text.find("start --Dravik.exe", at + 1))
        ++replacements;
    EXPECT_EQ(replacements, 1u) << text;
    EXPECT_EQ(readFile(game / "Dravik.exe"), readFile(binFolder / "test_launcher_0_72"));
    EXPECT_EQ(readFile(game / "games.xml"), CoreFixture::gamesFileText("1.1"));
    EXPECT_EQ(readFile(game / "data/new.txt"), "new\n");
    const std::string log = readFile(game / "logs.log");
    EXPECT_NE(
        log.find(
            "Le lanceur propose en version 0.99 est ce lanceur, en version 0.72 : il ne se remplace pas"),
        std::string::npos)
        << log;

    // A later start of the same launcher does not download it again.
    fs::remove(game / "kelto-ran");
    // The marker file and the journal of the first run must both be gone, or the checks below
    // would be met, or broken, by what that run left.
    launchers->clearJournal();
    EXPECT_EQ(launchers->waitForExit(launchers->start()), 0);
    ASSERT_TRUE(waitForFile(game / "kelto-ran"));
    EXPECT_EQ(launchers->journal().find("RESTART_NOTICE"), std::string::npos) << launchers->journal();
}

TEST_F(CoreProcessIntegrationTest, UnsignedOrWronglySignedLauncherIsRefusedAndNothingIsReplaced) {
    installGame(version10());
    fs::path newLauncher = server->folder() / "launcher" / "Dravik.exe";
    fs::copy_file(binFolder / "test_launcher_0_73", newLauncher);
    writeFile(root / "other.exe", "not the launcher");
    struct Row {
        const char* name;
        std::string rootExtra;
    };
    // Row two signs the right bytes with the wrong key; row three uses the right key on the bytes
    // of other.exe. Key and content are thus each wrong on their own.
    const std::vector<Row> rows = {
        {"no signature", ""},
        {"another key", " signature=\"" + signFile(keyFolder / "other-key.pem", newLauncher) + "\""},
        {"another file",
         " signature=\"" + signFile(keyFolder / "launcher-test-key.pem", root / "other.exe") + "\""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The wait below looks for any " exit ", which the journal of the previous row would
        // satisfy at once.
        launchers->clearJournal();
        launchers->install("0_72");
        server->publishConfig("1.0", "0.73", "1.0", {}, row.rootExtra);
        EXPECT_EQ(launchers->waitForExit(launchers->start()), 0);
        ASSERT_TRUE(
            waitForJournal([](const std::string& text) { return text.find(" exit ") != std::string::npos; }));
        const std::string text = launchers->journal();
        EXPECT_NE(text.find("event ERROR_DETAILS 30700"), std::string::npos) << text;
        EXPECT_NE(text.find("event LAUNCHER_DOWNLOAD_FAILED"), std::string::npos) << text;
        EXPECT_EQ(text.find("RESTART_NOTICE"), std::string::npos) << text;
        // Every launcher writes its version in its journal lines, so the absence of 0.73 shows
        // that the refused build was never started.
        EXPECT_EQ(text.find("0.73"), std::string::npos) << text;
        EXPECT_EQ(readFile(game / "Dravik.exe"), readFile(binFolder / "test_launcher_0_72"));
        EXPECT_FALSE(fs::exists(game / "_drk.exe"));
        EXPECT_NE(readFile(game / "logs.log")
                      .find("Signature du lanceur invalide : " + server->url("/launcher/Dravik.exe")),
                  std::string::npos);
    }
}

TEST_F(CoreProcessIntegrationTest, RunKilledDuringInstallationIsFinishedByTheNextRun) {
    GameChain chain = publishGameChain(*server);
    // Moments: inside the first manifest, between the archives of one patch, inside the whole-folder copy.
    const std::vector<std::string> moments = {
        std::to_string(EVT_UI_INSTALL_PROGRESS) + ":2",
        std::to_string(EVT_UI_INSTALLING_FILE) + ":3",
        std::to_string(EVT_UI_INSTALL_PROGRESS) + ":7",
    };
    for (const std::string& moment : moments) {
        SCOPED_TRACE(moment);
        // Empties the folder of the previous round, which ended at the final version. The launcher
        // lives in this folder too, so it is installed again afterwards.
        fs::remove_all(game);
        fs::create_directories(game);
        launchers->clearJournal();
        launchers->install("0_72");
        installGame(chain.v10);

        pid_t first = launchers->start(moment);
        // The lock is left out of this wait: the paused launcher is still alive, and if it holds
        // the lock the default would wait out the whole limit.
        ASSERT_TRUE(waitForJournal(
            [](const std::string& text) { return text.find(" paused") != std::string::npos; }, 60s, false))
            << launchers->journal();
        launchers->kill(first);
        // 128 plus the signal number, 128 + 9 = 137, shows that the run died from the kill and did
        // not end by itself.
        EXPECT_EQ(launchers->waitForExit(first), 128 + SIGKILL);
        // Guards the test itself: had the first run already reached the final version, the second
        // would have nothing left to finish.
        EXPECT_NE(readTree(game, launcherFilesAndNewLauncher), chain.v13);

        EXPECT_EQ(launchers->waitForExit(launchers->start()), 0);
        EXPECT_EQ(readTree(game, launcherFilesAndNewLauncher), chain.v13) << launchers->journal();
        EXPECT_TRUE(waitForFile(game / "kelto-ran"));
    }
}

} // namespace
} // namespace Dravik::Test
