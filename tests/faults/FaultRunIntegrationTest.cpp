// The whole chain (manifest archives, whole-folder archives, manifests that patch and rename "games.xml")
// downloaded by Core through the fault server in its seeded chaos mode: connections cut at random offsets,
// stalls, 503 now and then, a 416 to one resumed range and one Range refused. Each seed is a test of its own
// (so ctest -j spreads them) and prints what it did; every run must end with the game folder equal to the
// newest version, the game started, and no archive downloaded more than twice over.
#include "core/Core.h"
#include "net/Downloader.h"
#include "support/CoreFixture.h"
#include "support/FaultServer.h"
#include "support/GamesFileChain.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <random>
#include <sstream>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace Dravik::Test {
namespace {

// Large enough for many cut points inside one archive.
constexpr int bulkFiles = 12;

class FaultRunIntegrationTest : public UpdateFixture, public ::testing::WithParamInterface<unsigned> {
protected:
    // The configurations stay on nginx; their archives are fetched from the fault server.
    void pointArchivesAt(const FaultServer& faults) {
        for (const auto& entry : fs::directory_iterator(server->folder() / "games/kelto/updater/windows")) {
            std::string text = readFile(entry.path());
            const std::string from = server->url("/files/");
            for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + 1))
                text.replace(at, from.size(), faults.url("/files/"));
            writeFile(entry.path(), text);
        }
    }
};

TEST_P(FaultRunIntegrationTest, ChainThroughAMisbehavingServerEndsAtTheNewestVersion) {
    const unsigned seed = GetParam();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::printf("fault run: seed %u\n", seed);

    GameChain chain = publishGameChain(*server);
    FileTree newest = chain.v13;
    FileTree bulk = {{"games.xml", gamesFileText("1.4")}};
    for (int i = 0; i < bulkFiles; ++i)
        bulk["bulk/f" + std::to_string(i) + ".bin"] = pseudoRandomBytes(150000, 200 + i);
    server->publishConfig("1.3", "0.72", "1.4", {server->publishArchive("p14.7z", bulk)});
    for (const auto& [name, content] : bulk)
        newest[name] = content;
    publishGamesFileSteps(*server, newest, "1.4", "1.5", "1.6");
    installGame(chain.v10);

    const std::vector<std::string> archives = {"p11.7z", "p12a.7z", "p12b.7z", "p13.7z",
                                               "p14.7z", "p1.5.7z", "p1.6.7z"};
    // One archive answers 416 to its first resumed range, another ignores it: each starts from zero once.
    std::mt19937 random(seed);
    std::vector<std::size_t> order(archives.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::shuffle(order.begin(), order.end(), random);
    const std::string plan = "{\"seed\": " + std::to_string(seed) +
                             ", \"faults\": 4, \"restart\": {\"/files/" + archives[order[0]] +
                             "\": \"416\", \"/files/" + archives[order[1]] + "\": \"norange\"}}";
    FaultServer faults(server->folder(), "", plan);
    ASSERT_TRUE(faults.started());
    pointArchivesAt(faults);

    ASSERT_TRUE(runCore(true, 300s)) << describe(ui->types());

    EXPECT_EQ(gameTree(), newest);
    EXPECT_TRUE(waitForFile(game / "kelto-ran"));
    EXPECT_EQ(ui->count(EVT_UI_STATUS_UPDATE_COMPLETE), 1) << describe(ui->types());
    for (int box : {EVT_UI_CORRUPTED_FILE, EVT_UI_PATCH_FILE_MISSING, EVT_UI_ACCESS_DENIED,
                    EVT_UI_NO_INTERNET, EVT_UI_REQUIRED_FILE_MISSING})
        EXPECT_EQ(ui->count(box), 0) << eventName(box) << ": " << describe(ui->types());

    // Bytes received for each archive, every request counted, against its size.
    std::map<std::string, std::int64_t> received;
    for (int id = 0;; ++id) {
        auto download = Downloader::instance().findDownload(id);
        if (!download)
            break;
        received[download->url.substr(download->url.rfind('/') + 1)] += download->receivedBytes;
    }
    std::map<std::string, std::string> decisions;
    for (const std::string& line : faults.decisions()) {
        std::istringstream fields(line);
        std::string path, number, decision;
        std::getline(fields, path, '\t');
        std::getline(fields, number, '\t');
        std::getline(fields, decision, '\t');
        std::string& text = decisions[path.substr(path.rfind('/') + 1)];
        text += (text.empty() ? "" : " ") + decision;
    }
    bool refused416 = false;
    bool refusedRange = false;
    for (const std::string& name : archives) {
        const auto size = static_cast<std::int64_t>(fs::file_size(server->filePath(name)));
        std::printf("fault run: seed %u %-8s size %8lld received %8lld (%.2f) requests: %s\n", seed,
                    name.c_str(), static_cast<long long>(size), static_cast<long long>(received[name]),
                    static_cast<double>(received[name]) / static_cast<double>(size), decisions[name].c_str());
        EXPECT_GE(received[name], size) << name;
        EXPECT_LE(received[name], 2 * size) << name << ": " << decisions[name];
        refused416 = refused416 || decisions[name].find("status=416") != std::string::npos;
        refusedRange = refusedRange || decisions[name].find("norange=1") != std::string::npos;
    }
    EXPECT_TRUE(refused416) << "no resumed range was answered 416";
    EXPECT_TRUE(refusedRange) << "no Range was refused";
}

INSTANTIATE_TEST_SUITE_P(Seeds, FaultRunIntegrationTest, ::testing::Range(1u, 11u));

} // namespace
} // namespace Dravik::Test
