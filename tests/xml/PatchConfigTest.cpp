/*
 * Parses update documents from strings into the shared PatchConfig instance and reads the results
 * back from it. The root carries the values of the launcher; the elements inside give the game
 * version, an optional report number and the files with their paths. Faults in these fail the
 * parse with an exact message, while the values of signed documents are merely reported as absent.
 * Parsing adds to the files already held, so the instance is destroyed after each test and, in the
 * table tests, before each row.
 */
#include "xml/PatchConfig.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace Dravik {
namespace {

class PatchConfigTest : public ::testing::Test {
protected:
    void TearDown() override { PatchConfig::destroy(); }
    // Asks for the instance on each call instead of keeping a reference, because the tests destroy
    // it midway and a kept reference would then point to a dead object.
    PatchConfig& config() { return PatchConfig::instance(); }
};

// Holds all the root attributes that a parse needs. Of the platform attributes it has only win,
// and that one is required here: a row below with just mac and nux is refused.
const std::string rootOpen = "<Dravik version=\"0.72\" path=\"http://h/launcher/\" win=\"Dravik.exe\">";

std::string document(const std::string& inner) {
    return "<?xml version=\"1.0\"?>\n" + rootOpen + inner + "</Dravik>";
}

// A report must consist of digits only, so -0 and 0x10 are refused although both could be read as
// numbers. 99999999999 is all digits but lies beyond a 32-bit integer, and it is refused rather
// than cut down.
TEST_F(PatchConfigTest, EachFailureHasItsMessage) {
    struct Row {
        std::string text;
        std::string message;
    };
    const Row rows[] = {
        {"<Other version=\"1\"/>", "Malformed XML : root is not Dravik element"},
        {"<Dravik path=\"p\" win=\"w\"><version>1</version></Dravik>", "No version attribute for tag Dravik"},
        {"<Dravik version=\"1\" win=\"w\"><version>1</version></Dravik>", "No path attribute for tag Dravik"},
        {"<Dravik version=\"1\" path=\"p\" mac=\"m\" nux=\"n\"><version>1</version></Dravik>",
         "No platform specific (win, mac, nux) attribute for tag Dravik"},
        {document(""), "No version number for the game"},
        {document("<Version>1</Version>"), "No version number for the game"},
        {document("<version/>"), "Version number for the game is NULL"},
        {document("<version>1.1</version><report></report>"), "Report number is NULL"},
        {document("<version>1.1</version><report>12a</report>"), "Report number is not a number : 12a"},
        {document("<version>1.1</version><report>0x10</report>"), "Report number is not a number : 0x10"},
        {document("<version>1.1</version><report>-3</report>"), "Report number is not a number : -3"},
        {document("<version>1.1</version><report>-0</report>"), "Report number is not a number : -0"},
        {document("<version>1.1</version><report>99999999999</report>"),
         "Report number is not a number : 99999999999"},
        {document("<version>1.1</version><file><path>a.7z</path></file>"),
         "No patch file type attribute (full or patch)"},
        {document("<version>1.1</version><file type=\"Patch\"><path>a.7z</path></file>"),
         "Unknow file type : Patch"},
        {document("<version>1.1</version><file type=\"\"><path>a.7z</path></file>"), "Unknow file type : "},
        {document("<version>1.1</version><file type=\"full\"></file>"), "No path specified for a file"},
        {document("<version>1.1</version><file type=\"full\"><Path>a.7z</Path></file>"),
         "No path specified for a file"},
        {document("<version>1.1</version><file type=\"full\"><path/></file>"), "Invalid file path : "},
        {document("<version>1.1</version><file type=\"full\"><path>http://h/dir/</path></file>"),
         "Invalid file path : http://h/dir/"},
        {document("<version>1.1</version><file type=\"full\"><path>http://h/..</path></file>"),
         "Invalid file path : http://h/.."},
        {document("<version>1.1</version><file type=\"full\"><path>.</path></file>"),
         "Invalid file path : ."},
        {document("<version>1.1</version><file type=\"full\"><path>a\\..</path></file>"),
         "Invalid file path : a\\.."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        PatchConfig::destroy();
        EXPECT_FALSE(config().parse(row.text));
        EXPECT_EQ(config().getErrorMessage(), row.message);
    }
}

TEST_F(PatchConfigTest, ParseErrorCarriesTheParserDescription) {
    // The three texts are empty, lack the closing root tag, or close the wrong tag. A braced list
    // in a range loop needs elements of one type, hence the explicit std::string around the
    // literals.
    for (const std::string& text :
         {std::string(), rootOpen + "<version>1</version>", std::string("<a></b>")}) {
        PatchConfig::destroy();
        EXPECT_FALSE(config().parse(text));
        const std::string message = config().getErrorMessage();
        EXPECT_EQ(message.rfind("Unable to parse XML data ", 0), 0u) << message;
        // Being longer than the fixed start proves that some description follows, without tying
        // the test to its wording.
        EXPECT_GT(message.size(), std::string("Unable to parse XML data ").size()) << message;
    }
}

TEST_F(PatchConfigTest, ReadsACompleteDocument) {
    // The unknown element between report and file must be skipped, and the spaces around 1.3.0
    // trimmed. One file may list several paths, which keep their order.
    ASSERT_TRUE(
        config().parse(document("<version> 1.3.0 </version><report>7</report><other/>"
                                "<file type=\"patch\"><path crc=\"1A2b\">http://h/p/k_1.7z</path>"
                                "<path>http://mirror/p/k_1.7z</path></file>"
                                "<file type=\"full\"><path crc=\"ffffffff\">http://h/full.7z</path></file>")))
        << config().getErrorMessage();
    EXPECT_EQ(config().getLauncherVersion(), "0.72");
    EXPECT_EQ(config().getLauncherPath(), "http://h/launcher/Dravik.exe");
    EXPECT_EQ(config().getGameVersion(), "1.3.0");
    EXPECT_EQ(config().getReportNumber(), 7);
    // The root has no signature here. That reads as an empty string and is no failure.
    EXPECT_EQ(config().getLauncherSignature(), "");

    auto files = config().getFiles();
    ASSERT_EQ(files.size(), 2u);
    EXPECT_TRUE(files[0]->isPatch);
    ASSERT_EQ(files[0]->paths.size(), 2u);
    EXPECT_EQ(files[0]->paths.front()->path, "http://h/p/k_1.7z");
    EXPECT_EQ(files[0]->paths.front()->crc, "1A2b");
    EXPECT_EQ(files[0]->paths.back()->path, "http://mirror/p/k_1.7z");
    // A path without a crc reads as eight zeros. One that is given stays text exactly as written,
    // with its letter case and without padding.
    EXPECT_EQ(files[0]->paths.back()->crc, "00000000");
    EXPECT_FALSE(files[1]->isPatch);
    EXPECT_EQ(files[1]->paths.front()->crc, "ffffffff");
}

// The values of signed updates are read as written and never fail a parse: a launcher without a key
// takes the document as documented, and one with a key refuses what it cannot use.
TEST_F(PatchConfigTest, ReadsTheSignedValuesWithoutFailingOnThem) {
    // These are 64 hexadecimal digits in mixed case, to show that a well-formed hash comes back in
    // lower case.
    const std::string hash = "0123456789ABCDEFabcdef0123456789abcdef0123456789abcdef0123456789";
    struct Row {
        std::string attributes;
        std::string sha256;
        std::int64_t size;
    };
    // A size must be digits from end to end, otherwise it reads -1; 0 is a real size and stays
    // apart from that. 9223372036854775807 is the largest signed 64-bit value, and one more gives
    // -1 instead of wrapping round. A sha256 of the wrong length or with other letters is kept
    // unchanged, so ABC is not put into lower case.
    const std::vector<Row> rows = {
        {"", "", -1},
        {" sha256=\"" + hash + "\" size=\"4096\"",
         "0123456789abcdefabcdef0123456789abcdef0123456789abcdef0123456789", 4096},
        {" size=\"0\"", "", 0},
        {" size=\"9223372036854775807\"", "", 9223372036854775807},
        {" size=\"9223372036854775808\"", "", -1},
        {" size=\"-5\"", "", -1},
        {" size=\"12 \"", "", -1},
        {" size=\"\"", "", -1},
        {" sha256=\"ABC\"", "ABC", -1},
        {" sha256=\"" + std::string(64, 'Z') + "\"", std::string(64, 'Z'), -1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.attributes);
        PatchConfig::destroy();
        // The word "soon" is no date, yet the parse succeeds: expires is passed on as plain text,
        // and judging it is left to the caller.
        ASSERT_TRUE(config().parse(
            "<Dravik version=\"0.72\" path=\"p/\" win=\"w\" expires=\"soon\"><version>1</version>"
            "<file type=\"patch\"><path crc=\"1\"" +
            row.attributes + ">http://h/a.7z</path></file></Dravik>"))
            << config().getErrorMessage();
        // The reference leads to data of the current instance, so it may only be used until the
        // next row destroys that.
        const auto& path = *config().getFiles().front()->paths.front();
        EXPECT_EQ(path.sha256, row.sha256);
        EXPECT_EQ(path.size, row.size);
        EXPECT_EQ(path.path, "http://h/a.7z");
        EXPECT_EQ(path.crc, "1");
        EXPECT_EQ(config().getExpires(), "soon");
    }
    PatchConfig::destroy();
    ASSERT_TRUE(config().parse(document("<version>1</version>")));
    EXPECT_EQ(config().getExpires(), "");
}

// The binding and ordering values of a signed document: absent, they read as "not said" (the signed checks
// refuse that), never as a value.
TEST_F(PatchConfigTest, ReadsWhatASignedDocumentIsForWithoutFailingOnIt) {
    const std::string hash = std::string(64, 'A');
    struct Row {
        std::string attributes;
        // Optional because an absent attribute and an empty one differ: no installed attribute
        // gives nullopt, while installed="" gives an empty string. For rollback and the hash,
        // absent simply reads as empty.
        std::optional<std::string> installed;
        std::int64_t publication;
        std::string rollback;
        std::int64_t launcherSize;
        std::string launcherSha256;
    };
    // The number rule is the same as for file sizes: a plus sign or a trailing space makes the
    // value -1. On the root, size and sha256 belong to the launcher, and the hash is put into
    // lower case here too.
    const std::vector<Row> rows = {
        {"", std::nullopt, -1, "", -1, ""},
        {" installed=\"1.3\" publication=\"1797555330\" rollback=\"game\" size=\"90\" sha256=\"" + hash +
             "\"",
         "1.3", 1797555330, "game", 90, std::string(64, 'a')},
        {" installed=\"\"", "", -1, "", -1, ""},
        {" publication=\"+7\"", std::nullopt, -1, "", -1, ""},
        {" publication=\"7 \"", std::nullopt, -1, "", -1, ""},
        {" size=\"ninety\"", std::nullopt, -1, "", -1, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.attributes);
        PatchConfig::destroy();
        // The attributes are pasted straight after win="w", so each row has to begin with a space
        // to stay well-formed XML.
        ASSERT_TRUE(config().parse("<Dravik version=\"0.72\" path=\"p/\" win=\"w\"" + row.attributes +
                                   "><version>1</version></Dravik>"))
            << config().getErrorMessage();
        EXPECT_EQ(config().getInstalledVersion(), row.installed);
        EXPECT_EQ(config().getPublication(), row.publication);
        EXPECT_EQ(config().getRollback(), row.rollback);
        EXPECT_EQ(config().getLauncherSize(), row.launcherSize);
        EXPECT_EQ(config().getLauncherSha256(), row.launcherSha256);
    }
}

TEST_F(PatchConfigTest, MissingReportIsNoFailure) {
    ASSERT_TRUE(config().parse(document("<version>1.1</version>")));
    EXPECT_EQ(config().getReportNumber(), 0);
    // The message is set although the parse returned true. Callers must therefore judge success by
    // the return value and not by whether there is a message.
    EXPECT_EQ(config().getErrorMessage(), "No report request in this patch");
    EXPECT_TRUE(config().getFiles().empty());
}

TEST_F(PatchConfigTest, LauncherPathJoinsWithoutSeparator) {
    ASSERT_TRUE(config().parse("<Dravik version=\"0.73\" path=\"http://h/launcher\" win=\"Dravik.exe\" "
                               "signature=\"c2ln\"><version>1</version></Dravik>"));
    // The two attributes are joined as they are, with no slash put between them. A document whose
    // path is a folder has to end it with a slash itself, as rootOpen does.
    EXPECT_EQ(config().getLauncherPath(), "http://h/launcherDravik.exe");
    EXPECT_EQ(config().getLauncherSignature(), "c2ln");
}

TEST_F(PatchConfigTest, FilesAccumulateUntilCleared) {
    const std::string text = document("<version>1.1</version><file type=\"full\"><path>a.7z</path></file>");
    ASSERT_TRUE(config().parse(text));
    // The second parse of the same text appends its file to the first, giving two entries. Whoever
    // parses again on the same instance has to clear the files first, or old ones stay in the
    // list.
    ASSERT_TRUE(config().parse(text));
    EXPECT_EQ(config().getFiles().size(), 2u);
    config().clearFiles();
    EXPECT_TRUE(config().getFiles().empty());
}

TEST_F(PatchConfigTest, FailureKeepsWhatWasReadBefore) {
    // Values are stored as they are read, and the first fault ends the parse without undoing them.
    // Here the version, the report and the first file are in place when the second file fails for
    // lack of a path.
    EXPECT_FALSE(
        config().parse(document("<version>2.0</version><report>3</report>"
                                "<file type=\"full\"><path>a.7z</path></file>"
                                "<file type=\"full\"/><file type=\"patch\"><path>c.7z</path></file>")));
    EXPECT_EQ(config().getErrorMessage(), "No path specified for a file");
    EXPECT_EQ(config().getGameVersion(), "2.0");
    EXPECT_EQ(config().getReportNumber(), 3);
    // The file without a path stays in the list; the one after it is never read.
    ASSERT_EQ(config().getFiles().size(), 2u);
    // The entry joins the list before its paths are read. After a failed parse, its paths must be
    // checked for emptiness before front() is used on them.
    EXPECT_TRUE(config().getFiles()[1]->paths.empty());
}

TEST_F(PatchConfigTest, RefusesHostileTextsWithoutCrashing) {
    std::string nested;
    for (int i = 0; i < 5000; ++i)
        nested += "<version>";
    std::string binary;
    for (int i = 0; i < 4096; ++i)
        binary += static_cast<char>((i * 7919 + 13) & 0xff);
    const std::string full = document("<version>1.1</version><file type=\"full\"><path>a.7z</path></file>");
    // The last text has a zero byte inside the tag name. Its length of 22 must be given, because a
    // string built from the bare literal would end at that byte and hold only "<Dravik".
    const std::string texts[] = {nested, rootOpen + nested, binary, full.substr(0, full.size() / 2),
                                 std::string("<Dravik\0 version=\"1\"/>", 22)};
    for (const std::string& text : texts) {
        PatchConfig::destroy();
        EXPECT_FALSE(config().parse(text));
        // The texts break in different ways, so only the presence of a message is checked and not
        // its wording.
        EXPECT_FALSE(config().getErrorMessage().empty());
    }
}

} // namespace
} // namespace Dravik
