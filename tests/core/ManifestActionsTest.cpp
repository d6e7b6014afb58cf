// Each manifest action over real files (deltas made by the xdelta3 encoder): what it does to the game
// folder and the held "games.xml", and how it ends: done, skipped as already done, or failed with which
// outcome.
#include "core/ManifestActions.h"

#include "support/CoreFixture.h"
#include "support/Sandbox.h"
#include "support/TestTools.h"
#include "support/UpdateServer.h"

#include <functional>

namespace fs = std::filesystem;

namespace Dravik::Test {
namespace {

// newA puts 7 bytes in the middle and 4 at the end of oldA's 40000, 40011 in all, so everything
// after the first 20000 bytes sits at a shifted offset.
const std::string oldA = pseudoRandomBytes(40000, 1);
const std::string newA = oldA.substr(0, 20000) + "changed" + oldA.substr(20000) + "tail";
const std::string games10 = CoreFixture::gamesFileText("1.0");
const std::string games11 = CoreFixture::gamesFileText("1.1");

std::string delta(const fs::path& work, const std::string& from, const std::string& to) {
    writeFile(work / "from", from);
    writeFile(work / "to", to);
    // EXPECT is used because ASSERT cannot return from a function with a result; a failed encoder
    // run still marks the test as failed.
    EXPECT_EQ(runTool({"xdelta3", "-e", "-f", "-s", (work / "from").string(), (work / "to").string(),
                       (work / "delta").string()}),
              0);
    std::string bytes = readFile(work / "delta");
    // The whole work folder goes once the bytes are in memory, so the next call starts from
    // nothing and work must not hold other files.
    fs::remove_all(work);
    return bytes;
}

// "<stem>é.txt" with the accent composed (one letter) or decomposed (e and a combining acute accent).
std::string nfc(const std::string& stem) {
    return stem + "\u00e9.txt";
}
std::string nfd(const std::string& stem) {
    return stem + "e\u0301.txt";
}

std::uint32_t crc(const std::string& bytes) {
    // crcOf gives text that is read as hexadecimal, to get the number held in a ManifestEntry.
    return static_cast<std::uint32_t>(std::stoul(crcOf(bytes), nullptr, 16));
}

// Expected stays 0 for the remove and move rows, which name no content to check.
ManifestEntry entry(const std::string& action, const std::string& from, const std::string& to,
                    std::uint32_t expected = 0) {
    ManifestEntry result;
    result.action = action;
    result.nameFrom = from;
    result.nameTo = to;
    result.crc = expected;
    return result;
}

// Holds the three folders an entry works on and two deltas kept as bytes, so that a test can lay
// them in the extracted folder like other files. SetUp makes only the paths and the deltas; lay
// must run before an entry does.
class ManifestActionsTest : public Sandbox {
protected:
    void SetUp() override {
        Sandbox::SetUp();
        // The paths fill ManifestPlaces by position, so a change in the order of its fields would
        // silently swap the folders.
        places = {root / "extracted", root / "game", root / "held"};
        aDelta = delta(root / "work", oldA, newA);
        gamesDelta = delta(root / "work", games10, games11);
    }

    // Rebuilds all three folders from nothing, so a run sees only the given trees; an empty tree
    // still leaves an existing, empty folder.
    void lay(const FileTree& game, const FileTree& extracted, const FileTree& held) {
        for (const fs::path& folder : {places.game, places.extracted, places.held}) {
            // Removing entries needs write permission on their folder, so the owner's rights are
            // given back first; the check avoids a throw on the first call, when the folders do
            // not exist yet.
            if (fs::exists(folder))
                fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add);
            fs::remove_all(folder);
            fs::create_directories(folder);
        }
        writeTree(places.game, game);
        writeTree(places.extracted, extracted);
        writeTree(places.held, held);
    }

    ManifestPlaces places;
    std::string aDelta;
    std::string gamesDelta;
};

// Every row starts from the same game tree, runs one entry and compares both whole trees
// afterwards, so a stray or missing file fails the row as well as wrong content. Skipped depends
// on the bytes already at the target: old.txt holds "old\n", so an add expecting the CRC of
// "old\n" writes nothing although the archive offers "n\n". A patch whose target is missing and
// whose CRC is 0 ends as PatchFailed, so an absent file does not count as a match.
TEST_F(ManifestActionsTest, EachActionEndsDoneSkippedOrFailedAsTheFilesSay) {
    using Kind = ManifestOutcome::Kind;
    // data/a.bin is the file aDelta was made for; old.txt serves as a target that exists with
    // other content, and games.xml as the live file that stays the same in every expected tree.
    const FileTree game = {{"games.xml", games10}, {"data/a.bin", oldA}, {"old.txt", "old\n"}};
    struct Row {
        const char* name;
        FileTree extracted;
        FileTree held;
        ManifestEntry entry;
        Kind kind;
        // Corrupted: the error's five digits; AccessDenied: the path, relative to the sandbox.
        std::string detail;
        FileTree gameAfter;
        // Changes to games.xml land here: its new content under its own name, or the empty file
        // games.xml.removed once an entry takes it away. The two never stand together in a row; a
        // later add or rename onto games.xml replaces the marker, while a patch after the removal
        // fails. When a held copy exists it is the one patched or moved, so games.bak then
        // receives games11 and not games10.
        FileTree heldAfter;
        // Runs after the trees are laid, for what must differ from the shared game tree before the
        // run: a read-only mode, or an extra file whose name is in a given Unicode form.
        std::function<void(const fs::path&)> prepare = {};
    };
    // Copies the game tree, writes the changes and then erases, so a name in both lists ends up
    // absent. The move row adds data/new.txt and drops old.txt, leaving games.xml, data/a.bin and
    // data/new.txt.
    auto with = [&game](std::initializer_list<std::pair<const std::string, std::string>> changes,
                        std::initializer_list<std::string> removed = {}) {
        FileTree tree = game;
        for (const auto& [name, content] : changes)
            tree[name] = content;
        for (const std::string& name : removed)
            tree.erase(name);
        return tree;
    };
    // clang-format off
    const std::vector<Row> rows = {
        {"add a new file", {{"n.txt", "n\n"}}, {}, entry("add", "n.txt", "data/n.txt", crc("n\n")),
         Kind::Done, "", with({{"data/n.txt", "n\n"}}), {}},
        {"add a file already in place", {{"n.txt", "n\n"}}, {}, entry("add", "n.txt", "old.txt", crc("old\n")),
         Kind::Skipped, "", game, {}},
        {"add a file the archive lacks", {}, {}, entry("add", "n.txt", "old.txt", crc("n\n")), Kind::Corrupted,
         "51100", game, {}},
        {"add a file whose bytes are not the manifest's", {{"n.txt", "damaged\n"}}, {},
         entry("add", "n.txt", "old.txt", crc("n\n")), Kind::Corrupted, "51101", game, {}},
        {"add games.xml", {{"games.xml", games11}}, {}, entry("add", "games.xml", "games.xml", crc(games11)),
         Kind::Done, "", game, {{"games.xml", games11}}},
        {"add games.xml already held", {{"games.xml", games11}}, {{"games.xml", games11}},
         entry("add", "games.xml", "./games.xml", crc(games11)), Kind::Skipped, "", game,
         {{"games.xml", games11}}},
        {"add over a read-only file", {{"n.txt", "n\n"}}, {}, entry("add", "n.txt", "old.txt", crc("n\n")),
         Kind::AccessDenied, "game/old.txt", game, {},
         [](const fs::path& folder) { fs::permissions(folder / "old.txt", fs::perms::owner_read); }},

        {"patch", {{"a.delta", aDelta}}, {}, entry("patch", "a.delta", "data/a.bin", crc(newA)),
         Kind::Done, "", with({{"data/a.bin", newA}}), {}},
        {"patch a file already patched", {{"a.delta", aDelta}}, {},
         entry("diff", "a.delta", "old.txt", crc("old\n")), Kind::Skipped, "", game, {}},
        {"patch a missing file with CRC 0", {{"a.delta", aDelta}}, {},
         entry("patch", "a.delta", "data/gone.bin", 0), Kind::PatchFailed, "", game, {}},
        {"patch a file the delta was not made for", {{"a.delta", aDelta}}, {},
         entry("patch", "a.delta", "old.txt", crc(newA)), Kind::PatchFailed, "", game, {}},
        {"patch with a delta the archive lacks", {}, {}, entry("patch", "a.delta", "data/a.bin", crc(newA)),
         Kind::PatchFailed, "", game, {}},
        {"patch games.xml", {{"g.delta", gamesDelta}}, {},
         entry("patch", "g.delta", "games.xml", crc(games11)), Kind::Done, "", game, {{"games.xml", games11}}},
        {"patch games.xml held by an earlier entry",
         {{"g.delta", delta(root / "work", games11, games10 + "x")}}, {{"games.xml", games11}},
         entry("patch", "g.delta", "games.xml", crc(games10 + "x")), Kind::Done, "", game,
         {{"games.xml", games10 + "x"}}},

        {"remove", {}, {}, entry("remove", "old.txt", "old.txt"), Kind::Done, "", with({}, {"old.txt"}), {}},
        {"remove a file already gone", {}, {}, entry("delete", "gone.txt", "gone.txt"), Kind::Done, "",
         game, {}},
        {"remove a folder that is not empty", {}, {}, entry("remove", "data", "data"), Kind::AccessDenied,
         "game/data", game, {}},

        {"move", {}, {}, entry("move", "old.txt", "data/new.txt"), Kind::Done, "",
         with({{"data/new.txt", "old\n"}}, {"old.txt"}), {}},
        {"move done by an interrupted run", {}, {}, entry("rename", "gone.txt", "old.txt"), Kind::Done, "", game, {}},
        {"move of a file that is nowhere", {}, {}, entry("move", "gone.txt", "other.txt"), Kind::PatchFailed, "", game,
         {}},
        {"rename onto games.xml", {}, {}, entry("rename", "old.txt", "games.xml"), Kind::Done, "",
         with({}, {"old.txt"}), {{"games.xml", "old\n"}}},
        {"rename games.xml onto itself", {}, {}, entry("rename", "games.xml", "./games.xml"), Kind::Done, "", game, {}},

        // The version being installed loses "games.xml"; the live file stays until the version is complete.
        {"move games.xml", {}, {}, entry("move", "games.xml", "games.bak"), Kind::Done, "",
         with({{"games.bak", games10}}), {{"games.xml.removed", ""}}},
        {"move games.xml held by an earlier entry", {}, {{"games.xml", games11}},
         entry("rename", "./games.xml", "games.bak"), Kind::Done, "", with({{"games.bak", games11}}),
         {{"games.xml.removed", ""}}},
        {"move games.xml done by an interrupted run", {}, {{"games.xml.removed", ""}},
         entry("move", "games.xml", "old.txt"), Kind::Done, "", game, {{"games.xml.removed", ""}}},
        {"remove games.xml", {}, {{"games.xml", games11}}, entry("remove", "games.xml", "games.xml"), Kind::Done,
         "", game, {{"games.xml.removed", ""}}},
        {"add games.xml after its removal", {{"games.xml", games11}}, {{"games.xml.removed", ""}},
         entry("add", "games.xml", "games.xml", crc(games11)), Kind::Done, "", game, {{"games.xml", games11}}},
        {"patch games.xml after its removal", {{"g.delta", gamesDelta}}, {{"games.xml.removed", ""}},
         entry("patch", "g.delta", "games.xml", crc(games11)), Kind::PatchFailed, "", game,
         {{"games.xml.removed", ""}}},
        {"rename onto games.xml after its removal", {}, {{"games.xml.removed", ""}},
         entry("rename", "old.txt", "games.xml"), Kind::Done, "", with({}, {"old.txt"}), {{"games.xml", "old\n"}}},

        // Names in either Unicode form: the extraction gives composed names; the game may hold either.
        {"add from an item named decomposed", {{nfc("Caf"), "n\n"}}, {}, entry("add", nfd("Caf"), "data/n.txt", crc("n\n")),
         Kind::Done, "", with({{"data/n.txt", "n\n"}}), {}},
        {"add from an item in a folder named decomposed", {{"donn\u00e9es/n.txt", "n\n"}}, {},
         entry("add", "donne\u0301es/n.txt", "data/n.txt", crc("n\n")), Kind::Done, "", with({{"data/n.txt", "n\n"}}), {}},
        {"patch a file named in the other form", {{"a.delta", aDelta}}, {},
         entry("patch", "a.delta", nfd("Caf"), crc(newA)), Kind::Done, "", with({{nfc("Caf"), newA}}), {},
         [](const fs::path& folder) { writeFile(folder / nfc("Caf"), oldA); }},
        {"remove a file named in the other form", {}, {}, entry("remove", nfc("Caf"), nfc("Caf")), Kind::Done, "",
         game, {}, [](const fs::path& folder) { writeFile(folder / nfd("Caf"), "x"); }},
        {"move a file named in the other form", {}, {}, entry("move", nfd("Caf"), "moved.txt"), Kind::Done, "",
         with({{"moved.txt", "x"}}), {}, [](const fs::path& folder) { writeFile(folder / nfc("Caf"), "x"); }},

        {"unknown action", {{"n.txt", "n\n"}}, {}, entry("Add", "", ""), Kind::Corrupted, "51200", game, {}},
    };
    // clang-format on
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        lay(game, row.extracted, row.held);
        // An empty std::function tests false, and calling one would throw.
        if (row.prepare)
            row.prepare(places.game);
        ManifestOutcome outcome = runManifestEntry(row.entry, places);
        EXPECT_EQ(outcome.kind, row.kind);
        // The error and the path are compared only for the kinds that row.detail describes; other
        // rows leave it empty.
        if (row.kind == Kind::Corrupted) {
            EXPECT_EQ(outcome.error.display(), row.detail);
        }
        if (row.kind == Kind::AccessDenied) {
            EXPECT_EQ(outcome.path, (root / row.detail).string());
        }
        std::error_code error;
        // One row leaves old.txt read-only and several remove it, so the mode is reset through the
        // error_code overload, which does not throw when the file is gone.
        fs::permissions(places.game / "old.txt", fs::perms::owner_read | fs::perms::owner_write,
                        fs::perm_options::replace, error);
        EXPECT_EQ(readTree(places.game), row.gameAfter);
        EXPECT_EQ(readTree(places.held), row.heldAfter);
    }
}

// A file replaced by a move keeps its mode, so a game whose executable is renamed into place still starts;
// a file moved to a new name keeps its own.
TEST_F(ManifestActionsTest, MovesKeepTheModeOfTheFileTheyReplace) {
    lay({{"Kelto.exe", "old game"}, {"Kelto.new", "new game"}, {"notes.new", "notes"}}, {}, {});
    // Explicit modes keep the umask out of the result: Kelto.exe gets 0750 and both new files
    // 0600, so after the rename 0750 can have come only from the replaced file.
    fs::permissions(places.game / "Kelto.exe",
                    fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    fs::permissions(places.game / "Kelto.new", fs::perms::owner_read | fs::perms::owner_write);
    fs::permissions(places.game / "notes.new", fs::perms::owner_read | fs::perms::owner_write);

    EXPECT_EQ(runManifestEntry(entry("rename", "Kelto.new", "Kelto.exe"), places).kind,
              ManifestOutcome::Done);
    EXPECT_EQ(runManifestEntry(entry("move", "notes.new", "notes.txt"), places).kind, ManifestOutcome::Done);

    // Comparing the whole tree also proves that both source names are gone.
    EXPECT_EQ(readTree(places.game), (FileTree{{"Kelto.exe", "new game"}, {"notes.txt", "notes"}}));
    EXPECT_EQ(fs::status(places.game / "Kelto.exe").permissions(),
              fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    EXPECT_EQ(fs::status(places.game / "notes.txt").permissions(),
              fs::perms::owner_read | fs::perms::owner_write);
}

// A name counts by the path it leads to, with a backslash taken as a separator, so
// data/../games.xml matches and data/games.xml does not. Letter case matters for names and
// actions, and "add " with a trailing blank is an unknown action.
TEST(ManifestActionNames, GamesFileHoweverWrittenAndKnownActionsOnly) {
    for (const char* name : {"games.xml", "./games.xml", "data/../games.xml", ".\\games.xml"})
        EXPECT_TRUE(isGamesFileName(name)) << name;
    for (const char* name : {"data/games.xml", "games.xml.bak", "Games.xml", "games"})
        EXPECT_FALSE(isGamesFileName(name)) << name;
    for (const char* action : {"add", "patch", "diff", "remove", "delete", "move", "rename"})
        EXPECT_TRUE(isKnownManifestAction(action)) << action;
    for (const char* action : {"Add", "copy", "", "add "})
        EXPECT_FALSE(isKnownManifestAction(action)) << action;
}

} // namespace
} // namespace Dravik::Test
