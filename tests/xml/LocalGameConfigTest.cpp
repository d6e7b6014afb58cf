/*
 * Writes a games.xml, loads it for the game kelto and compares the version, the path or the exact
 * error text. The loaded values and the last error live in one shared LocalGameConfig instance, so
 * they are read from there after the load and have to be dropped between tests.
 */
#include "xml/LocalGameConfig.h"

#include "support/Sandbox.h"

#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace Dravik {
namespace {

class LocalGameConfigTest : public Dravik::Test::Sandbox {
protected:
    // This override replaces the one in Sandbox, so the base version has to be called here or its
    // cleanup would not run.
    void TearDown() override {
        LocalGameConfig::destroy();
        Sandbox::TearDown();
    }

    bool loadText(const std::string& text) {
        Dravik::Test::writeFile("games.xml", text);
        return LocalGameConfig::instance().load("games.xml", "kelto");
    }
};

// Supplies a root that passes its own checks, so that a row built with it can only fail on the
// game entry inside.
std::string games(const std::string& inner) {
    return "<?xml version=\"1.0\"?>\n<GamesConfigurations version=\"1\">" + inner + "</GamesConfigurations>";
}

TEST_F(LocalGameConfigTest, EachFailureHasItsMessage) {
    struct Row {
        std::string document;
        const char* message;
    };
    // Tag names are compared with their case, so Kelto is no entry for kelto. A version that
    // starts with a child element is not valid, even when text such as 1.0 follows that child.
    const Row rows[] = {
        {"", "Unable to load XML file games.xml"},
        {"<GamesConfigurations version=\"1\"><kelto><version>1.0</ver", "Unable to load XML file games.xml"},
        {"<Games version=\"1\"><kelto><version>1</version><path>p</path></kelto></Games>",
         "Malformed XML : root is not a GamesConfigurations element"},
        {"<GamesConfigurations><kelto><version>1</version><path>p</path></kelto></GamesConfigurations>",
         "No version attribute for tag GamesConfigurations"},
        {games("<arena><version>1</version><path>p</path></arena>"), "No data for game kelto"},
        {games("<Kelto><version>1</version><path>p</path></Kelto>"), "No data for game kelto"},
        {games("<kelto><path>p</path></kelto>"), "No ELEMENT_VERSION element for the game"},
        {games("<kelto><version></version><path>p</path></kelto>"),
         "ELEMENT_VERSION element no valid for the game"},
        {games("<kelto><version><b/>1.0</version><path>p</path></kelto>"),
         "ELEMENT_VERSION element no valid for the game"},
        {games("<kelto><version>1.0</version></kelto>"), "No ELEMENT_PATH element for the game"},
        {games("<kelto><version>1.0</version><path/></kelto>"), "ELEMENT_PATH element no valid for the game"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.document);
        // A new instance for each row keeps the message of the row before from passing as the
        // message of this one.
        LocalGameConfig::destroy();
        EXPECT_FALSE(loadText(row.document));
        EXPECT_EQ(LocalGameConfig::instance().getErrorMessage(), row.message);
    }
}

TEST_F(LocalGameConfigTest, ReadsVersionAndPathOfTheGame) {
    // The arena entry comes first with other values, so taking the first game found would give 9
    // and a. The line breaks and spaces around 1.2.0 must be trimmed, and the unknown extra
    // element must do no harm.
    ASSERT_TRUE(loadText(games("<arena><version>9</version><path>a</path></arena>"
                               "<kelto>\n    <version>\n        1.2.0\n    </version>\n"
                               "    <path>C:\\Games\\Kelto</path><extra>x</extra>\n</kelto>")));
    EXPECT_EQ(LocalGameConfig::instance().getVersion(), "1.2.0");
    EXPECT_EQ(LocalGameConfig::instance().getPath(), fs::path("C:\\Games\\Kelto"));
}

TEST_F(LocalGameConfigTest, MissingPathKeepsTheVersionJustRead) {
    // The version is stored before the path is looked for. A false result therefore does not mean
    // that the getters are empty.
    EXPECT_FALSE(loadText(games("<kelto><version>2.5</version></kelto>")));
    EXPECT_EQ(LocalGameConfig::instance().getVersion(), "2.5");
}

TEST_F(LocalGameConfigTest, MissingFileNamesThePath) {
    EXPECT_FALSE(LocalGameConfig::instance().load(root / "nowhere" / "games.xml", "kelto"));
    EXPECT_EQ(LocalGameConfig::instance().getErrorMessage(),
              "Unable to load XML file " + (root / "nowhere" / "games.xml").string());
}

TEST_F(LocalGameConfigTest, RefusesHostileFilesWithoutCrashing) {
    std::string nested;
    for (int i = 0; i < 5000; ++i)
        nested += "<kelto>";
    std::string binary;
    // 7919 is odd, so the low byte runs through all 256 values before it repeats, starting 0, 239,
    // 222. The bytes are the same on every run.
    for (int i = 0; i < 4096; ++i)
        binary += static_cast<char>((i * 7919) & 0xff);
    const std::string documents[] = {nested, games(nested), binary, "\xef\xbb\xbf", "<<<>>>"};
    for (const std::string& document : documents) {
        EXPECT_FALSE(loadText(document));
        EXPECT_FALSE(LocalGameConfig::instance().getErrorMessage().empty());
    }

    // A folder named like the file is refused, not read.
    fs::remove("games.xml");
    fs::create_directory("games.xml");
    EXPECT_FALSE(LocalGameConfig::instance().load("games.xml", "kelto"));
    EXPECT_EQ(LocalGameConfig::instance().getErrorMessage(), "Unable to load XML file games.xml");
}

} // namespace
} // namespace Dravik
