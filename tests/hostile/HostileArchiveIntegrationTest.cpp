// Update archives and manifests made to write outside the game folder, served by the real update server
// and installed by Core: the installation stops with the documented message and nothing outside the game
// folder is created, changed or removed.
#include "core/Core.h"
#include "support/ArchiveFixture.h"
#include "support/CoreFixture.h"

namespace fs = std::filesystem;

namespace Dravik::Test {
namespace {

class HostileArchiveIntegrationTest : public UpdateFixture {
protected:
    void SetUp() override {
        UpdateFixture::SetUp();
        installGame(version10());
        writeFile(root / "sentinel.txt", "outside the game");
        // The player quits when told the archive is damaged.
        ui->answerWith(EVT_UI_CORRUPTED_FILE, {EVT_QUIT});
    }

    // Publishes the archive as the patch from 1.0 to 1.1 and runs the launcher once.
    void install(const std::vector<ArchiveItem>& items) {
        fs::path archive = root / "hostile.7z";
        writeSevenZipArchive(archive, items);
        PublishedFile file = server->publishRaw("hostile.7z", readFile(archive));
        fs::remove(archive);
        server->publishConfig("1.0", "0.72", "1.1", {file});
        ASSERT_TRUE(runCore()) << describe(ui->types());
    }

    // Nothing but the game, the server and the sentinel beside the game folder, the sentinel untouched,
    // and the game as it was.
    void expectNothingOutsideTheGame() {
        std::vector<std::string> outside;
        for (const fs::directory_entry& entry : fs::directory_iterator(root))
            outside.push_back(entry.path().filename().string());
        std::sort(outside.begin(), outside.end());
        EXPECT_EQ(outside, (std::vector<std::string>{"game", "sentinel.txt", "server"}));
        EXPECT_EQ(readFile(root / "sentinel.txt"), "outside the game");
        EXPECT_EQ(gameTree(), version10());
        // No link may stay in the download folder for a later archive to write through.
        if (fs::exists(game / "_dravik")) {
            for (const auto& entry : fs::recursive_directory_iterator(game / "_dravik"))
                EXPECT_FALSE(entry.is_symlink()) << entry.path();
        }
    }
};

TEST_F(HostileArchiveIntegrationTest, ItemsThatLeaveTheFolderStopTheInstallation) {
    struct Row {
        const char* what;
        std::vector<ArchiveItem> items;
    };
    const std::string absolute = (root / "absolute.txt").string();
    const std::vector<Row> rows = {
        {"parent item", {{"../escaped.txt", "x"}}},
        {"parent item behind a folder", {{"data/../../escaped.txt", "x"}}},
        {"parent item with backslashes", {{"data\\..\\..\\escaped.txt", "x"}}},
        {"absolute item", {{absolute, "x"}}},
        {"link to the parent, then an item through it",
         {{"link", root.string(), ArchiveItem::SymbolicLink}, {"link/through-link.txt", "x"}}},
        {"link to a file outside",
         {{"Kelto.exe", (root / "sentinel.txt").string(), ArchiveItem::SymbolicLink}}},
        {"manifest archive with a parent item",
         {{"manifest.xml", manifestText({manifestLine("add", "name=\"a.txt\" crc=\"" + crcOf("x") + "\"")})},
          {"a.txt", "x"},
          {"../escaped.txt", "x"}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        install(row.items);
        EXPECT_EQ(ui->count(EVT_UI_CORRUPTED_FILE), 1) << describe(ui->types());
        EXPECT_NE(logText().find("unsafe item name"), std::string::npos);
        expectNothingOutsideTheGame();
        restartCore();
        ui->answerWith(EVT_UI_CORRUPTED_FILE, {EVT_QUIT});
        fs::remove_all(game / "_dravik");
    }
}

// Items that cannot both exist (a file and a folder of one name, two files on one path once the names are
// read) are the archive's fault, not the disk's: the archive-corrupted box, never the access-denied one,
// and nothing of the archive reaches the game.
TEST_F(HostileArchiveIntegrationTest, ItemsThatCollideMakeTheArchiveCorrupted) {
    struct Row {
        const char* what;
        std::vector<ArchiveItem> items;
    };
    const std::vector<Row> rows = {
        {"a file, then a file below it", {{"a", "file"}, {"a/b", "below"}}},
        {"a file below, then the same name as a file", {{"a/b", "below"}, {"a", "file"}}},
        {"a file, then one two levels below it", {{"data/x", "file"}, {"data/x/y/z", "below"}}},
        // Two items on one path: only one could be installed, silently.
        {"the same name twice", {{"data/a.bin", "one"}, {"data/a.bin", "two"}}},
        {"one name with either separator", {{"data/x.txt", "one"}, {"data\\x.txt", "two"}}},
        {"one name in both Unicode forms", {{"Caf\u00e9.txt", "composed"}, {"Cafe\u0301.txt", "decomposed"}}},
        {"a folder in both Unicode forms, one file name in each",
         {{"donn\u00e9es/a.txt", "composed"}, {"donne\u0301es/a.txt", "decomposed"}}},
        {"the new games.xml twice",
         {{"games.xml", CoreFixture::gamesFileText("1.1")},
          {"games.xml", CoreFixture::gamesFileText("1.2")}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        install(row.items);
        EXPECT_EQ(ui->count(EVT_UI_CORRUPTED_FILE), 1) << describe(ui->types());
        EXPECT_EQ(ui->count(EVT_UI_ACCESS_DENIED), 0) << describe(ui->types());
        EXPECT_EQ(ui->count(EVT_UI_STATUS_UPDATE_COMPLETE), 0);
        expectNothingOutsideTheGame();
        restartCore();
        ui->answerWith(EVT_UI_CORRUPTED_FILE, {EVT_QUIT});
        fs::remove_all(game / "_dravik");
    }
}

TEST_F(HostileArchiveIntegrationTest, ManifestNamesThatLeaveTheFolderFailTheManifest) {
    const std::string payloadCrc = crcOf("payload");
    const std::string absolute = (root / "absolute.txt").string();
    const std::vector<std::string> lines = {
        manifestLine("add", "name=\"../escaped.txt\" crc=\"" + payloadCrc + "\""),
        manifestLine("add", "nameFrom=\"payload\" nameTo=\"" + absolute + "\" crc=\"" + payloadCrc + "\""),
        manifestLine("add", "nameFrom=\"payload\" nameTo=\"..\\escaped.txt\" crc=\"" + payloadCrc + "\""),
        manifestLine("remove", "name=\"../sentinel.txt\""),
        manifestLine("delete", "name=\"" + (root / "sentinel.txt").string() + "\""),
        manifestLine("move", "nameFrom=\"../sentinel.txt\" nameTo=\"moved.txt\""),
        manifestLine("rename", "nameFrom=\"Kelto.exe\" nameTo=\"../../escaped.txt\""),
        manifestLine("patch",
                     "nameFrom=\"payload\" nameTo=\"data/../../sentinel.txt\" crc=\"" + payloadCrc + "\""),
    };
    for (const std::string& line : lines) {
        SCOPED_TRACE(line);
        install({{"manifest.xml", manifestText({line})}, {"payload", "payload"}});
        EXPECT_EQ(ui->errorCodes(), (std::vector<std::string>{"51000"})) << describe(ui->types());
        EXPECT_EQ(ui->count(EVT_UI_CORRUPTED_FILE), 1);
        expectNothingOutsideTheGame();
        restartCore();
        ui->answerWith(EVT_UI_CORRUPTED_FILE, {EVT_QUIT});
        fs::remove_all(game / "_dravik");
    }
}

} // namespace
} // namespace Dravik::Test
