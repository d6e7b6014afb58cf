// Updates that once passed as complete over a broken game: a new "games.xml" in place before its patch was,
// archives sharing a file, damaged manifests. Real archives (7zz), real deltas (xdelta3), nginx; the run
// must stop with the documented box, "games.xml" must stay old, and the next run must finish the update.
#include "core/Core.h"
#include "net/Downloader.h"
#include "patch/Crc.h"
#include "support/CoreFixture.h"

#include <functional>

namespace fs = std::filesystem;

namespace Dravik::Test {
namespace {

class CoreBrokenUpdateIntegrationTest : public UpdateFixture {
protected:
    void SetUp() override {
        UpdateFixture::SetUp();
        v10 = version10();
        v11 = v10;
        v11["data/a.bin"] = v10["data/a.bin"].substr(0, 30000) + "patched" + v10["data/a.bin"].substr(30000);
        v11["games.xml"] = gamesFileText("1.1");
        installGame(v10);
        server->publishConfig("1.1", "0.72", "1.1", {});
    }

    // The delta that turns data/a.bin of 1.0 into that of 1.1, or, when `broken`, the same change made to
    // another file that shares most of its bytes: applied to the game's file it gives other bytes.
    std::string aDelta(bool broken) {
        if (!broken)
            return server->makeDelta(v10["data/a.bin"], v11["data/a.bin"]);
        std::string other = v10["data/a.bin"];
        other.replace(100, 5000, pseudoRandomBytes(5000, 77));
        return server->makeDelta(other, other.substr(0, 30000) + "patched" + other.substr(30000));
    }
    std::string patchA() {
        return manifestLine("patch", "nameFrom=\"a.delta\" nameTo=\"data/a.bin\" crc=\"" +
                                         crcOf(v11["data/a.bin"]) + "\"");
    }

    // The GUI told the update failed, and the game is the old one.
    void expectStoppedWithTheOldVersion(int box) {
        EXPECT_EQ(ui->count(box), 1) << describe(ui->types());
        EXPECT_EQ(ui->count(EVT_UI_STATUS_UPDATE_COMPLETE), 0) << describe(ui->types());
        EXPECT_EQ(readFile(game / "games.xml"), gamesFileText("1.0"))
            << "the new version shows before its files";
        EXPECT_FALSE(fs::exists(game / "kelto-ran"));
    }

    // The next run, once the server's archives are sound, finishes the update and starts the game.
    void expectNextRunFinishes(const FileTree& expected) {
        restartCore();
        ASSERT_TRUE(runCore()) << describe(ui->types());
        EXPECT_TRUE(ui->errorCodes().empty()) << describe(ui->types());
        EXPECT_EQ(gameTree(), expected);
        EXPECT_TRUE(waitForFile(game / "kelto-ran"));
    }

    FileTree v10, v11;
};

// Every write aimed at "games.xml" (patch output, rename target, in this or an earlier archive of the
// version) waits until every entry of every archive has succeeded.
TEST_F(CoreBrokenUpdateIntegrationTest, GamesFileStaysOldUntilTheWholeVersionIsInPlace) {
    const std::string gamesDelta = server->makeDelta(gamesFileText("1.0"), gamesFileText("1.1"));
    const std::string gamesCrc = crcOf(gamesFileText("1.1"));
    const std::string patchGames =
        manifestLine("patch", "nameFrom=\"g.delta\" nameTo=\"games.xml\" crc=\"" + gamesCrc + "\"");
    struct Row {
        const char* name;
        // The archives of the patch, given a delta for data/a.bin.
        std::function<std::vector<FileTree>(const std::string&)> archives;
    };
    const std::vector<Row> rows = {
        {"games.xml patched, then a failed patch",
         [&](const std::string& a) {
             return std::vector<FileTree>{{{"manifest.xml", manifestText({patchGames, patchA()})},
                                           {"g.delta", gamesDelta},
                                           {"a.delta", a}}};
         }},
        {"games.xml renamed into place, then a failed patch",
         [&](const std::string& a) {
             return std::vector<FileTree>{
                 {{"manifest.xml",
                   manifestText({manifestLine("add", "name=\"games.new\" crc=\"" + gamesCrc + "\""),
                                 manifestLine("rename", "nameFrom=\"games.new\" nameTo=\"games.xml\""),
                                 patchA()})},
                  {"games.new", gamesFileText("1.1")},
                  {"a.delta", a}}};
         }},
        {"games.xml patched by the first archive, a failed patch in the second",
         [&](const std::string& a) {
             return std::vector<FileTree>{
                 {{"manifest.xml", manifestText({patchGames})}, {"g.delta", gamesDelta}},
                 {{"manifest.xml", manifestText({patchA()})}, {"a.delta", a}}};
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        restartCore();
        fs::remove_all(game / "_dravik");
        fs::remove(game / "kelto-ran");
        installGame(v10);
        auto publish = [&](bool broken) {
            std::vector<PublishedFile> files;
            std::vector<FileTree> archives = row.archives(aDelta(broken));
            for (std::size_t index = 0; index < archives.size(); ++index)
                files.push_back(
                    server->publishArchive("p11-" + std::to_string(index) + ".7z", archives[index]));
            server->publishConfig("1.0", "0.72", "1.1", files);
        };

        publish(true);
        ASSERT_TRUE(runCore()) << describe(ui->types());
        expectStoppedWithTheOldVersion(EVT_UI_PATCH_FILE_MISSING);

        publish(false);
        expectNextRunFinishes(v11);
    }
}

// Two addresses ending in the same name, and a name that means another drive on the players' system:
// each archive gets a file of its own inside the download folder, named by its place in the list.
TEST_F(CoreBrokenUpdateIntegrationTest, DownloadsAreNamedByTheirPlaceInTheList) {
    fs::create_directories(server->filePath("a"));
    fs::create_directories(server->filePath("b"));
    std::vector<PublishedFile> files = {
        server->publishArchive("a/patch.7z", {{"data/from-a.txt", "a\n"}}),
        server->publishArchive("b/patch.7z", {{"data/from-b.txt", "b\n"}}),
        server->publishArchive("C:Kelto.exe",
                               {{"data/from-c.txt", "c\n"}, {"games.xml", gamesFileText("1.1")}}),
    };
    server->publishConfig("1.0", "0.72", "1.1", files);

    ASSERT_TRUE(runCore()) << describe(ui->types());

    FileTree expected = v10;
    expected["data/from-a.txt"] = "a\n";
    expected["data/from-b.txt"] = "b\n";
    expected["data/from-c.txt"] = "c\n";
    expected["games.xml"] = gamesFileText("1.1");
    EXPECT_EQ(gameTree(), expected);
    EXPECT_TRUE(ui->errorCodes().empty()) << describe(ui->types());
    EXPECT_EQ(readFile(game / "Kelto.exe"), gameScript);
    for (int id = 0; id < 3; ++id) {
        auto download = Downloader::instance().findDownload(id);
        ASSERT_TRUE(download) << id;
        EXPECT_EQ(download->path, "./_dravik/archive-" + std::to_string(id + 1) + ".7z") << download->url;
    }
    EXPECT_TRUE(waitForFile(game / "kelto-ran"));
}

// An archive gone between its download and its installation (a cleaner, an antivirus) leaves the version
// incomplete: the installation fails instead of skipping it.
TEST_F(CoreBrokenUpdateIntegrationTest, ArchiveMissingAtInstallationFailsIt) {
    PublishedFile first = server->publishArchive("p11a.7z", {{"data/first.txt", "1\n"}});
    PublishedFile second =
        server->publishArchive("p11b.7z", {{"data/second.txt", "2\n"}, {"games.xml", gamesFileText("1.1")}});
    server->publishConfig("1.0", "0.72", "1.1", {first, second});
    const std::uint32_t firstCrc = static_cast<std::uint32_t>(std::stoul(first.crc, nullptr, 16));
    ui->answer(EVT_UI_CHECKING_FILE, [&](const EventPtr&) {
        for (const auto& entry : fs::directory_iterator(game / "_dravik"))
            if (entry.is_regular_file() && entry.path().extension() == ".7z" &&
                !checkFileCrc(entry.path(), firstCrc))
                fs::remove(entry.path());
    });

    ASSERT_TRUE(runCore()) << describe(ui->types());
    expectStoppedWithTheOldVersion(EVT_UI_CORRUPTED_FILE);
    EXPECT_EQ(ui->errorCodes(), std::vector<std::string>{"10100"});
    EXPECT_NE(logText().find("Fichier ./_dravik/archive-2.7z inexistant : impossible de l'installer"),
              std::string::npos);

    FileTree expected = v10;
    expected["data/first.txt"] = "1\n";
    expected["data/second.txt"] = "2\n";
    expected["games.xml"] = gamesFileText("1.1");
    expectNextRunFinishes(expected);
}

// A manifest that does not match its archive, or asks for what the installer cannot do, fails with the
// archive-corrupted box before the version changes; the next run, with a sound archive, installs it.
TEST_F(CoreBrokenUpdateIntegrationTest, DamagedManifestFailsAndTheNextRunInstallsAgain) {
    const std::string newBin = pseudoRandomBytes(20000, 5);
    const std::string addGames =
        manifestLine("add", "name=\"games.xml\" crc=\"" + crcOf(gamesFileText("1.1")) + "\"");
    const std::string addNew = manifestLine("add", "name=\"data/new.bin\" crc=\"" + crcOf(newBin) + "\"");
    const std::string addB = manifestLine("add", "name=\"data/b.txt\" crc=\"" + crcOf("bee 2\n") + "\"");
    const FileTree sound = {{"manifest.xml", manifestText({addNew, addB, addGames})},
                            {"data/new.bin", newBin},
                            {"data/b.txt", "bee 2\n"},
                            {"games.xml", gamesFileText("1.1")}};
    FileTree expected = v10;
    expected["data/new.bin"] = newBin;
    expected["data/b.txt"] = "bee 2\n";
    expected["games.xml"] = gamesFileText("1.1");
    struct Row {
        const char* name;
        FileTree archive;
        int box;
        std::vector<std::string> codes;
    };
    auto without = [&](const std::string& name) {
        FileTree tree = sound;
        tree.erase(name);
        return tree;
    };
    auto changed = [&](const std::string& name, const std::string& content) {
        FileTree tree = sound;
        tree[name] = content;
        return tree;
    };
    const std::vector<Row> rows = {
        {"an added file the archive lacks", without("data/new.bin"), EVT_UI_CORRUPTED_FILE, {"51100"}},
        {"an added file with other bytes",
         changed("data/b.txt", "damaged\n"),
         EVT_UI_CORRUPTED_FILE,
         {"51101"}},
        {"an unknown action",
         changed("manifest.xml",
                 manifestText({addNew, manifestLine("copy", "name=\"data/b.txt\""), addB, addGames})),
         EVT_UI_CORRUPTED_FILE,
         {"51200"}},
        {"a patch with CRC 0 of a missing file",
         changed("manifest.xml",
                 manifestText(
                     {manifestLine("patch", "nameFrom=\"data/b.txt\" nameTo=\"data/gone.bin\" crc=\"0\""),
                      addNew, addB, addGames})),
         EVT_UI_PATCH_FILE_MISSING,
         {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        restartCore();
        fs::remove_all(game / "_dravik");
        fs::remove(game / "kelto-ran");
        installGame(v10);
        server->publishConfig("1.0", "0.72", "1.1", {server->publishArchive("p11.7z", row.archive)});

        ASSERT_TRUE(runCore()) << describe(ui->types());
        expectStoppedWithTheOldVersion(row.box);
        EXPECT_EQ(ui->errorCodes(), row.codes);
        EXPECT_EQ(readFile(game / "data/b.txt"), "bee\n");

        server->publishConfig("1.0", "0.72", "1.1", {server->publishArchive("p11.7z", sound)});
        expectNextRunFinishes(expected);
    }
}

} // namespace
} // namespace Dravik::Test
