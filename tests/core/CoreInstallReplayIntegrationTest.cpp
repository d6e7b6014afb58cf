// Installations that stop part way (a read-only file the player then fixes, a damaged archive or delta the
// publisher then replaces) and configurations that list an archive twice: no manifest entry acts twice on
// the game folder, "games.xml" changes only once the whole version is in place, and the next run finishes
// the same version. Manifests and archives whose names are written in different Unicode forms meet, and a
// games file whose version cannot name its configuration is an invalid games file. Real archives (7zz),
// deltas (xdelta3), nginx.
#include "core/Core.h"
#include "support/CoreFixture.h"
#include "support/ServerProcess.h"

#include <sys/stat.h>

#include <functional>

namespace fs = std::filesystem;

namespace Dravik::Test {
namespace {

class CoreInstallReplayIntegrationTest : public UpdateFixture {
protected:
    void SetUp() override {
        UpdateFixture::SetUp();
        v10 = version10();
        a11 = v10["data/a.bin"].substr(0, 30000) + "patched" + v10["data/a.bin"].substr(30000);
        server->publishConfig("1.1", "0.72", "1.1", {});
    }

    // A new launcher run; the player quits after the boxes that leave the launcher open.
    void newRun() {
        restartCore();
        ui->answerWith(EVT_UI_ACCESS_DENIED, {EVT_DIALOG_DISMISSED, EVT_QUIT});
        ui->answerWith(EVT_UI_GAMES_FILE_INVALID, {EVT_DIALOG_DISMISSED, EVT_QUIT});
    }

    // A fresh 1.0 game and a launcher that has not run yet.
    void freshGame() {
        newRun();
        for (const auto& entry : fs::directory_iterator(game)) {
            fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add);
            if (entry.path().filename() != "Dravik.exe")
                fs::remove_all(entry.path());
        }
        installGame(v10);
    }

    std::string line(const std::string& action, const std::string& attributes) {
        return manifestLine(action, attributes);
    }
    std::string add(const std::string& from, const std::string& to, const std::string& content) {
        return line("add", "nameFrom=\"" + from + "\" nameTo=\"" + to + "\" crc=\"" + crcOf(content) + "\"");
    }
    std::string move(const std::string& from, const std::string& to) {
        return line("move", "nameFrom=\"" + from + "\" nameTo=\"" + to + "\"");
    }
    std::string patchA() {
        return line("patch", "nameFrom=\"a.delta\" nameTo=\"data/a.bin\" crc=\"" + crcOf(a11) + "\"");
    }
    // The delta from 1.0's data/a.bin to a11, or one made from other bytes that gives another file.
    std::string aDelta(bool sound) {
        if (sound)
            return server->makeDelta(v10["data/a.bin"], a11);
        std::string other = v10["data/a.bin"];
        other.replace(100, 5000, pseudoRandomBytes(5000, 77));
        return server->makeDelta(other, other + "x");
    }
    // The archive's bytes, or (not `sound`) the same with its packed data damaged.
    PublishedFile archive(const std::string& name, const FileTree& content, bool sound) {
        PublishedFile file = server->publishArchive(name, content);
        if (sound)
            return file;
        std::string bytes = readFile(server->filePath(name));
        for (std::size_t at = 40; at < 60 && at < bytes.size(); ++at)
            bytes[at] = static_cast<char>(bytes[at] ^ 0x5a);
        return server->publishRaw(name, bytes);
    }

    FileTree v10;
    std::string a11;
};

TEST_F(CoreInstallReplayIntegrationTest, NoEntryActsTwiceAndTheNextRunFinishesTheVersion) {
    const std::string games11 = gamesFileText("1.1");
    const std::string addGames = add("games.xml", "games.xml", games11);
    const std::string moveB = move("data/b.txt", "data/b.bak");
    const std::string addB = add("b.txt", "data/b.txt", "bee 2\n");
    const std::string addOld = add("old.txt", "old.txt", "old 2\n");
    struct Row {
        const char* name;
        // The archives of 1.0 -> 1.1 as first published (`sound` false) and once mended (true).
        std::function<std::vector<PublishedFile>(bool sound)> archives;
        // What the first run ends with: a box, or 0 when it finishes.
        int firstBox;
        // Before the first run, the player makes old.txt read-only; fixed before the second.
        bool readOnlyOld;
        // Game files the first run already changed, as they must then be.
        FileTree afterFirst;
        FileTree expected;
    };
    auto with = [this](std::initializer_list<std::pair<const std::string, std::string>> changes,
                       std::initializer_list<std::string> removed = {}) {
        FileTree tree = v10;
        for (const auto& [name, content] : changes)
            tree[name] = content;
        for (const std::string& name : removed)
            tree.erase(name);
        return tree;
    };
    const std::vector<Row> rows = {
        {"an archive listed twice",
         [&](bool) {
             PublishedFile once = archive("twice.7z",
                                          {{"manifest.xml", manifestText({moveB, addB, addGames})},
                                           {"b.txt", "bee 2\n"},
                                           {"games.xml", games11}},
                                          true);
             return std::vector<PublishedFile>{once, once};
         },
         0,
         false,
         {},
         with({{"data/b.bak", "bee\n"}, {"data/b.txt", "bee 2\n"}, {"games.xml", games11}})},
        {"a file moved away and added again, then a read-only file",
         [&](bool) {
             return std::vector<PublishedFile>{
                 archive("p11.7z",
                         {{"manifest.xml", manifestText({moveB, addB, addOld, addGames})},
                          {"b.txt", "bee 2\n"},
                          {"old.txt", "old 2\n"},
                          {"games.xml", games11}},
                         true)};
         },
         EVT_UI_ACCESS_DENIED,
         true,
         {{"data/b.bak", "bee\n"}, {"data/b.txt", "bee 2\n"}},
         with({{"data/b.bak", "bee\n"},
               {"data/b.txt", "bee 2\n"},
               {"old.txt", "old 2\n"},
               {"games.xml", games11}})},
        {"a file patched and moved, then a read-only file",
         [&](bool) {
             return std::vector<PublishedFile>{
                 archive("p11.7z",
                         {{"manifest.xml",
                           manifestText({patchA(), move("data/a.bin", "data/a2.bin"), addOld, addGames})},
                          {"a.delta", aDelta(true)},
                          {"old.txt", "old 2\n"},
                          {"games.xml", games11}},
                         true)};
         },
         EVT_UI_ACCESS_DENIED,
         true,
         {{"data/a2.bin", a11}},
         with({{"data/a2.bin", a11}, {"old.txt", "old 2\n"}, {"games.xml", games11}}, {"data/a.bin"})},
        {"a file patched and moved, then a damaged archive the publisher replaces",
         [&](bool sound) {
             return std::vector<PublishedFile>{
                 archive("p11a.7z",
                         {{"manifest.xml", manifestText({patchA(), move("data/a.bin", "data/a2.bin")})},
                          {"a.delta", aDelta(true)}},
                         true),
                 archive("p11b.7z",
                         {{"manifest.xml", manifestText({add("c.txt", "data/c.txt", "cee\n"), addGames})},
                          {"c.txt", "cee\n"},
                          {"games.xml", games11}},
                         sound)};
         },
         EVT_UI_CORRUPTED_FILE,
         false,
         {{"data/a2.bin", a11}},
         with({{"data/a2.bin", a11}, {"data/c.txt", "cee\n"}, {"games.xml", games11}}, {"data/a.bin"})},
        {"games.xml moved away and added again, then a damaged delta the publisher replaces",
         [&](bool sound) {
             return std::vector<PublishedFile>{archive(
                 "p11.7z",
                 {{"manifest.xml", manifestText({move("games.xml", "games.bak"), addGames, patchA()})},
                  {"games.xml", games11},
                  {"a.delta", aDelta(sound)}},
                 true)};
         },
         EVT_UI_PATCH_FILE_MISSING,
         false,
         {{"games.bak", gamesFileText("1.0")}},
         with({{"games.bak", gamesFileText("1.0")}, {"games.xml", games11}, {"data/a.bin", a11}})},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        freshGame();
        if (row.readOnlyOld)
            fs::permissions(game / "old.txt", fs::perms::owner_read, fs::perm_options::replace);
        server->publishConfig("1.0", "0.72", "1.1", row.archives(false));

        ASSERT_TRUE(runCore()) << describe(ui->types());
        if (row.firstBox == 0) {
            EXPECT_TRUE(ui->errorCodes().empty()) << describe(ui->types());
            EXPECT_EQ(gameTree(), row.expected);
            EXPECT_TRUE(waitForFile(game / "kelto-ran"));
            continue;
        }
        EXPECT_EQ(ui->count(row.firstBox), 1) << describe(ui->types());
        EXPECT_EQ(ui->count(EVT_UI_STATUS_UPDATE_COMPLETE), 0) << describe(ui->types());
        EXPECT_EQ(readFile(game / "games.xml"), gamesFileText("1.0"))
            << "the new version shows before its files";
        const FileTree stopped = gameTree();
        for (const auto& [name, content] : row.afterFirst) {
            auto found = stopped.find(name);
            EXPECT_TRUE(found != stopped.end() && found->second == content) << name;
        }

        // The player fixes the file, or the publisher the archive; the next run finishes the version.
        fs::permissions(game / "old.txt", fs::perms::owner_read | fs::perms::owner_write,
                        fs::perm_options::replace);
        server->publishConfig("1.0", "0.72", "1.1", row.archives(true));
        newRun();
        ASSERT_TRUE(runCore()) << describe(ui->types());
        EXPECT_TRUE(ui->errorCodes().empty()) << describe(ui->types());
        EXPECT_EQ(ui->count(EVT_UI_STATUS_UPDATE_COMPLETE), 1) << describe(ui->types());
        EXPECT_EQ(gameTree(), row.expected);
        EXPECT_TRUE(waitForFile(game / "kelto-ran"));
    }
}

// A manifest names its items as the publisher's disk spelled them; the archive may hold them composed or
// decomposed (7zz keeps what the disk gives), and the reader hands every name back composed.
TEST_F(CoreInstallReplayIntegrationTest, ManifestAndArchiveMeetWhateverFormTheirNamesAreIn) {
    const std::string composed = "Caf\u00e9.txt";
    const std::string decomposed = "Cafe\u0301.txt";
    struct Row {
        const char* name;
        std::string stored;
        std::string named;
    };
    const std::vector<Row> rows = {
        {"stored composed, named decomposed", composed, decomposed},
        {"stored decomposed, named composed", decomposed, composed},
        {"stored and named decomposed", decomposed, decomposed},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        freshGame();
        const fs::path staging = root / "staging";
        fs::remove_all(staging);
        writeFile(staging / "manifest.xml",
                  manifestText({add(row.named, "data/menu.txt", "menu\n"),
                                add("games.xml", "games.xml", gamesFileText("1.1"))}));
        writeFile(staging / row.stored, "menu\n");
        writeFile(staging / "games.xml", gamesFileText("1.1"));
        const fs::path made = root / "names.7z";
        fs::remove(made);
        ASSERT_EQ(runProgram({"env", "LC_ALL=C.UTF-8", "7zz", "a", "-t7z", "-bd", made.string(),
                              (staging / "*").string()}),
                  0);
        server->publishConfig("1.0", "0.72", "1.1", {server->publishRaw("names.7z", readFile(made))});

        ASSERT_TRUE(runCore()) << describe(ui->types());
        EXPECT_TRUE(ui->errorCodes().empty()) << describe(ui->types());
        FileTree expected = v10;
        expected["data/menu.txt"] = "menu\n";
        expected["games.xml"] = gamesFileText("1.1");
        EXPECT_EQ(gameTree(), expected);
    }
}

// "1.0 beta" would go into the configuration's address as it is: the games file is what is wrong, not
// the network, and nothing is asked of the server.
TEST_F(CoreInstallReplayIntegrationTest, VersionThatCannotFormAnAddressIsAnInvalidGamesFile) {
    for (const char* version : {"1.0 beta", "1.0/../1.1", "1.0?x=1", "1.0#top", "1.0%20", "1.0\u00e9"}) {
        SCOPED_TRACE(version);
        freshGame();
        writeGamesFile(version);
        const std::size_t before = server->requests().size();

        ASSERT_TRUE(runCore()) << describe(ui->types());
        EXPECT_EQ(ui->count(EVT_UI_GAMES_FILE_INVALID), 1) << describe(ui->types());
        EXPECT_EQ(ui->count(EVT_UI_ASK_NETWORK_SETTINGS), 0) << describe(ui->types());
        EXPECT_EQ(server->requests().size(), before);
    }
    // Every character an address carries as it is still names the configuration.
    freshGame();
    writeGamesFile("1.0-rc_2~b");
    server->publishConfig("1.0-rc_2~b", "0.72", "1.0-rc_2~b", {});
    ui->answerWith(EVT_UI_NO_UPDATE, {EVT_PLAY});
    ASSERT_TRUE(runCore()) << describe(ui->types());
    EXPECT_EQ(ui->count(EVT_UI_GAMES_FILE_INVALID), 0) << describe(ui->types());
    EXPECT_EQ(ui->count(EVT_UI_NO_UPDATE), 1) << describe(ui->types());
}

} // namespace
} // namespace Dravik::Test
