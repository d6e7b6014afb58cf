// The real launcher process killed (SIGKILL) at many moments of downloading and installing a chain that
// mixes manifest archives and whole-folder archives, whose later manifests patch "games.xml" and rename a
// new one onto it before their other entries, and whose last version moves, renames, patches and removes
// files (and moves "games.xml" away) in ways that would do harm if any entry ran twice, with one of its
// archives listed twice; after each kill the next run must finish the update, leave the game folder equal
// to the newest version and no temporary file behind.
#include "events/EventType.h"
#include "support/CoreFixture.h"
#include "support/GamesFileChain.h"
#include "support/LauncherFixture.h"
#include "support/LauncherProcess.h"
#include "support/Sandbox.h"
#include "support/TestTools.h"
#include "support/UpdateServer.h"

#include <csignal>
#include <ostream>
#include <random>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace Dravik::Test {
namespace {

// Files of the last, whole-folder archive: enough of them for many kills inside its copy.
constexpr int bulkFiles = 16;

class CrashIntegrationTest : public LauncherFixture {
protected:
    void SetUp() override {
        LauncherFixture::SetUp();
        if (HasFatalFailure())
            return;

        // 1.0 -> 1.3 through manifests and a whole-folder archive, then 1.3 -> 1.4 as one large
        // whole-folder archive. Its files sit beside "games.xml", so a copy in folder order meets
        // "games.xml" somewhere in the middle.
        GameChain chain = publishGameChain(*server);
        v10 = chain.v10;
        newest = chain.v13;
        FileTree bulk;
        bulk["games.xml"] = CoreFixture::gamesFileText("1.4");
        for (int i = 0; i < bulkFiles; ++i)
            bulk["f" + std::to_string(10 + i) + ".bin"] = pseudoRandomBytes(200000, 100 + i);
        PublishedFile p14 = server->publishArchive("p14.7z", bulk);
        server->publishConfig("1.3", "0.72", "1.4", {p14});
        for (const auto& [name, content] : bulk)
            newest[name] = content;
        // Then manifests that patch "games.xml" and rename a new one onto it, before their other entries,
        // and last the manifests whose entries must never act twice.
        publishGamesFileSteps(*server, newest, "1.4", "1.5", "1.6");
        publishReplaySteps(*server, newest, "1.6", "1.7");
    }

    void freshGame() {
        fs::remove_all(game);
        fs::create_directories(game);
        launchers->clearJournal();
        launchers->install("0_72");
        writeTree(game, v10);
        fs::permissions(game / "Kelto.exe", fs::perms::owner_all, fs::perm_options::add);
    }

    std::vector<std::string> leftovers() {
        std::vector<std::string> found;
        for (const auto& entry : fs::recursive_directory_iterator(game)) {
            std::string name = entry.path().filename().string();
            if (name.find(".drk-tmp") != std::string::npos)
                found.push_back(fs::relative(entry.path(), game).string());
        }
        return found;
    }

    // Names of the game files that are missing, unexpected or different from the newest version (the
    // trees themselves are too large to print).
    std::vector<std::string> differencesFromNewest() {
        FileTree actual = readTree(game, launcherFilesAndNewLauncher);
        std::vector<std::string> differences;
        for (const auto& [name, content] : newest) {
            auto found = actual.find(name);
            if (found == actual.end())
                differences.push_back("missing " + name);
            else if (found->second != content)
                differences.push_back("different " + name);
        }
        for (const auto& [name, content] : actual)
            if (newest.count(name) == 0)
                differences.push_back("unexpected " + name);
        return differences;
    }

    // The run after the kill finishes the update and starts the game; nothing temporary stays.
    void expectNextRunFinishes() {
        fs::remove(game / "kelto-ran");
        EXPECT_EQ(launchers->waitForExit(launchers->start()), 0) << launchers->journal();
        EXPECT_EQ(differencesFromNewest(), std::vector<std::string>{});
        EXPECT_TRUE(waitForFile(game / "kelto-ran"));
        EXPECT_EQ(leftovers(), std::vector<std::string>{});
        EXPECT_FALSE(fs::exists(game / "_dravik"));
    }

    // Kills the first run when it reaches the Nth event of the type, then runs again.
    void killAt(int type, int count) {
        SCOPED_TRACE(eventName(type) + ":" + std::to_string(count));
        freshGame();
        pid_t first = launchers->start(std::to_string(type) + ":" + std::to_string(count));
        ASSERT_TRUE(launchers->waitForJournal(" paused", 120s)) << launchers->journal();
        launchers->kill(first);
        EXPECT_EQ(launchers->waitForExit(first), 128 + SIGKILL);
        expectNextRunFinishes();
    }

    // How many events of the type one uninterrupted update posts.
    int countInOneRun(int type) {
        freshGame();
        EXPECT_EQ(launchers->waitForExit(launchers->start()), 0);
        EXPECT_EQ(differencesFromNewest(), std::vector<std::string>{});
        std::istringstream in(launchers->journal());
        int count = 0;
        for (std::string line; std::getline(in, line);)
            if (line.ends_with(" event " + eventName(type)))
                ++count;
        return count;
    }

    FileTree v10, newest;
};

// Where the first run is killed: at the points from `first` on, every `stride`th one, of those that one
// uninterrupted update marks with the event `type` (of which it must mark more than `atLeast`). The points
// of one event are shared among tests of their own, so ctest -j spreads them.
struct KillPoints {
    int type;
    int first;
    int stride;
    int atLeast;
};

void PrintTo(const KillPoints& kills, std::ostream* out) {
    *out << eventName(kills.type) << " from " << kills.first << " every " << kills.stride;
}

class CrashAtEventIntegrationTest : public CrashIntegrationTest,
                                    public ::testing::WithParamInterface<KillPoints> {};

TEST_P(CrashAtEventIntegrationTest, KilledAtEachPointTheNextRunFinishes) {
    const KillPoints kills = GetParam();
    const int points = countInOneRun(kills.type);
    ASSERT_GT(points, kills.atLeast) << eventName(kills.type);
    for (int point = kills.first; point <= points; point += kills.stride)
        killAt(kills.type, point);
}

std::string killPointsName(const ::testing::TestParamInfo<KillPoints>& info) {
    return eventName(info.param.type) + "_from" + std::to_string(info.param.first) + "_every" +
           std::to_string(info.param.stride);
}

// After every entry of every manifest and every file of every whole-folder copy (the last archive's copy
// alone gives bulkFiles + 1 points).
INSTANTIATE_TEST_SUITE_P(AfterInstalledFiles, CrashAtEventIntegrationTest,
                         ::testing::Values(KillPoints{EVT_UI_INSTALL_PROGRESS, 1, 3, bulkFiles + 4},
                                           KillPoints{EVT_UI_INSTALL_PROGRESS, 2, 3, bulkFiles + 4},
                                           KillPoints{EVT_UI_INSTALL_PROGRESS, 3, 3, bulkFiles + 4}),
                         killPointsName);

// Between downloads, before each installation and while the checks run.
INSTANTIATE_TEST_SUITE_P(AroundDownloadsAndChecks, CrashAtEventIntegrationTest,
                         ::testing::Values(KillPoints{EVT_UI_DOWNLOADING_FILE, 1, 1, 0},
                                           KillPoints{EVT_UI_CHECKING_FILE, 1, 1, 0},
                                           KillPoints{EVT_UI_INSTALLING_FILE, 1, 1, 0}),
                         killPointsName);

// At moments no event marks: uniformly over the length of an uninterrupted update (seeded; the seed is
// printed so a failure can be replayed).
TEST_F(CrashIntegrationTest, KilledAtRandomMomentsTheNextRunFinishes) {
    freshGame();
    auto began = std::chrono::steady_clock::now();
    ASSERT_EQ(launchers->waitForExit(launchers->start()), 0);
    const auto length =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began);
    const unsigned seed = std::random_device{}();
    std::mt19937 random(seed);
    std::uniform_int_distribution<long> moment(0, length.count());
    for (int kill = 0; kill < 12; ++kill) {
        const long at = moment(random);
        SCOPED_TRACE("seed " + std::to_string(seed) + ", kill at " + std::to_string(at) + " ms");
        freshGame();
        pid_t first = launchers->start();
        std::this_thread::sleep_for(std::chrono::milliseconds(at));
        launchers->kill(first);
        launchers->waitForExit(first);
        expectNextRunFinishes();
    }
}

} // namespace
} // namespace Dravik::Test
