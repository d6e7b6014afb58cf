/*
 * Checks how a manifest of file actions becomes a list of entries, and which error a faulty one
 * throws. The constructor of Manifest does the reading, so failures arrive as a thrown
 * ErrorContainer; two helpers catch it and return it as a value, whose module, category, code and
 * message are then compared. Tests of good manifests construct the object directly, where an
 * unexpected throw fails the test.
 */
#include "xml/Manifest.h"

#include "events/ErrorContainer.h"
#include "support/Sandbox.h"

#include <filesystem>
#include <string>
#include <tuple>

namespace fs = std::filesystem;

namespace Dravik {
namespace {

class ManifestTest : public Dravik::Test::Sandbox {
protected:
    // Reads a manifest and returns the error it throws, or (0, 0, 0) when it reads.
    static ErrorContainer readError(const fs::path& path) {
        try {
            // The object is built only to run its constructor and is gone at the end of the block.
            Manifest manifest(path);
        } catch (const ErrorContainer& error) {
            return error;
        }
        // Each failing case expects module 5, so a manifest that reads by mistake cannot match
        // with this zero error.
        return ErrorContainer(0, 0, 0);
    }

    static ErrorContainer readErrorOf(const std::string& text) {
        Dravik::Test::writeFile("manifest.xml", text);
        return readError("manifest.xml");
    }
};

// Adds the root element that the reader accepts, so that only the entries inside can cause an
// error.
std::string manifest(const std::string& files) {
    return "<?xml version=\"1.0\"?>\n<modifications>" + files + "</modifications>";
}

TEST_F(ManifestTest, ReadsEveryActionInOrder) {
    // This manifest comes from the test data folder, and its entries must stay in the order of the
    // table below. Within this test the local variable hides the helper function of the same name.
    Manifest manifest(fs::path(DRAVIK_TEST_DATA_DIR) / "xml" / "manifest.xml");
    struct Row {
        const char* action;
        const char* nameFrom;
        const char* nameTo;
        std::uint32_t crc;
    };
    // For remove and delete, one name fills both nameFrom and nameTo, and the crc stays 0. Actions
    // are kept as spelled: "Add" is expected as an entry with empty names, not as an add.
    // 4294967295 is 0xffffffff, the largest value that fits the 32-bit crc.
    const Row expected[] = {
        {"add", "data/new.pak", "data/new.pak", 0xCBF43926u},
        {"add", "build/Kelto.exe", "Kelto.exe", 0x0BADF00Du},
        {"patch", "deltas/data.pak.vcdiff", "data/data.pak", 4294967295u},
        {"diff", "deltas/ui.vcdiff", "ui/ui.pak", 0x1A2Bu},
        {"remove", "data/old.pak", "data/old.pak", 0},
        {"delete", "cache", "cache", 0},
        {"move", "maps/a.map", "maps/b.map", 0},
        {"rename", "Readme.txt", "README.txt", 0},
        {"Add", "", "", 0},
        {"add", "games.xml", "games.xml", 0},
    };
    auto entries = manifest.getEntries();
    // Stops the test on a different count, because the loop below uses the same index for both
    // lists.
    ASSERT_EQ(entries.size(), std::size(expected));
    EXPECT_EQ(manifest.size(), std::size(expected));
    for (std::size_t i = 0; i < entries.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(entries[i].action, expected[i].action);
        EXPECT_EQ(entries[i].nameFrom, expected[i].nameFrom);
        EXPECT_EQ(entries[i].nameTo, expected[i].nameTo);
        EXPECT_EQ(entries[i].crc, expected[i].crc);
    }
}

// The category tells what is wrong: 4 the root, 5 the action, 6 the source name, 7 the target
// name, 8 the name of a removal, 9 the crc, 10 a refused name. For 6 and 7 the code tells the kind
// of action: 0 for add, 1 for patch and diff, 2 for move and rename. The other categories use code
// 0.
TEST_F(ManifestTest, EachFailureHasItsCodeAndMessage) {
    struct Row {
        std::string text;
        int category, code;
        std::string message;
    };
    // A name is refused when it is absolute, climbs out of the game folder or ends up at that
    // folder itself. For d/../../x the steps are into d, back out, then one above the start;
    // data/.. returns exactly to the start. Backslashes separate parts just as slashes do, so
    // a\..\..\b is refused too. Both the source and the target name are checked, and the message
    // repeats the name as written.
    const Row rows[] = {
        {"<manifest><file action=\"add\" name=\"a\" crc=\"1\"/></manifest>", 4, 0,
         "Malformed manifest XML : root is not a ELEMENT_ROOT element"},
        {manifest("<file name=\"a\" crc=\"1\"/>"), 5, 0, "No attribute for tag ELEMENT_FILE"},
        {manifest("<file action=\"add\" nameTo=\"a\" crc=\"1\"/>"), 6, 0,
         "No attribute for tag Name or NameFrom"},
        {manifest("<file action=\"add\" nameFrom=\"a\" crc=\"1\"/>"), 7, 0, "No attribute for tag NameTo"},
        {manifest("<file action=\"patch\" name=\"a\" nameTo=\"a\" crc=\"1\"/>"), 6, 1,
         "No attribute for tag NameFrom"},
        {manifest("<file action=\"diff\" nameFrom=\"a\" crc=\"1\"/>"), 7, 1, "No attribute for tag NameTo"},
        {manifest("<file action=\"move\" nameTo=\"a\"/>"), 6, 2, "No attribute for tag NameFrom"},
        {manifest("<file action=\"rename\" name=\"a\" nameFrom=\"a\"/>"), 7, 2,
         "No attribute for tag NameTo"},
        {manifest("<file action=\"remove\" nameFrom=\"a\" nameTo=\"a\"/>"), 8, 0,
         "Tag ATTRIBUTE_NAME is needed with action remove"},
        {manifest("<file action=\"delete\"/>"), 8, 0, "Tag ATTRIBUTE_NAME is needed with action remove"},
        {manifest("<file action=\"add\" name=\"a\"/>"), 9, 0,
         "No ATTRIBUTE_CRC attribute for tag ELEMENT_ROOT"},
        {manifest("<file action=\"patch\" nameFrom=\"a\" nameTo=\"b\"/>"), 9, 0,
         "No ATTRIBUTE_CRC attribute for tag ELEMENT_ROOT"},
        {manifest("<file action=\"add\" name=\"../Kelto.exe\" crc=\"1\"/>"), 10, 0,
         "Unsafe file name in manifest : ../Kelto.exe"},
        {manifest("<file action=\"add\" nameFrom=\"a\" nameTo=\"/etc/passwd\" crc=\"1\"/>"), 10, 0,
         "Unsafe file name in manifest : /etc/passwd"},
        {manifest("<file action=\"patch\" nameFrom=\"d/../../x\" nameTo=\"b\" crc=\"1\"/>"), 10, 0,
         "Unsafe file name in manifest : d/../../x"},
        {manifest("<file action=\"remove\" name=\"data/..\"/>"), 10, 0,
         "Unsafe file name in manifest : data/.."},
        {manifest("<file action=\"move\" nameFrom=\"a\" nameTo=\"C:\\Windows\\x\"/>"), 10, 0,
         "Unsafe file name in manifest : C:\\Windows\\x"},
        {manifest("<file action=\"rename\" nameFrom=\"a\\..\\..\\b\" nameTo=\"c\"/>"), 10, 0,
         "Unsafe file name in manifest : a\\..\\..\\b"},
        {manifest("<file action=\"delete\" name=\"\\\\server\\share\"/>"), 10, 0,
         "Unsafe file name in manifest : \\\\server\\share"},
        // Names that mean the game folder itself.
        {manifest("<file action=\"remove\" name=\"\"/>"), 10, 0, "Unsafe file name in manifest : "},
        {manifest("<file action=\"delete\" name=\".\"/>"), 10, 0, "Unsafe file name in manifest : ."},
        {manifest("<file action=\"add\" nameFrom=\"a\" nameTo=\"./\" crc=\"1\"/>"), 10, 0,
         "Unsafe file name in manifest : ./"},
        {manifest("<file action=\"move\" nameFrom=\".\\\" nameTo=\"b\"/>"), 10, 0,
         "Unsafe file name in manifest : .\\"},
        {manifest("<file action=\"patch\" nameFrom=\"d\" nameTo=\"././\" crc=\"1\"/>"), 10, 0,
         "Unsafe file name in manifest : ././"},
        // The first bad entry decides, even after good ones.
        {manifest("<file action=\"add\" name=\"a\" crc=\"1\"/><file action=\"add\" name=\"b\"/>"), 9, 0,
         "No ATTRIBUTE_CRC attribute for tag ELEMENT_ROOT"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        ErrorContainer error = readErrorOf(row.text);
        EXPECT_EQ(std::tie(error.module, error.category, error.code),
                  std::make_tuple(5, row.category, row.code));
        EXPECT_EQ(error.message, row.message);
    }
}

TEST_F(ManifestTest, MissingFileAndUnreadableFile) {
    ErrorContainer missing = readError("manifest.xml");
    EXPECT_EQ(std::tie(missing.module, missing.category, missing.code), std::make_tuple(5, 1, 0));
    EXPECT_EQ(missing.message, "XML file doesn't exist");

    // A folder does exist under that name, so the error moves on from category 1, not found, to
    // category 2, not loadable.
    fs::create_directory("folder.xml");
    ErrorContainer folder = readError("folder.xml");
    EXPECT_EQ(std::tie(folder.module, folder.category, folder.code), std::make_tuple(5, 2, 0));
    // Searching backwards from position 0 can only match at the start, so a result of 0 means that
    // the message begins with this text. What follows it is left open.
    EXPECT_EQ(folder.message.rfind("Unable to load XML file ", 0), 0u);
}

TEST_F(ManifestTest, ReadsNamesThatOnlyLookOdd) {
    // Two dots are refused only as a whole part of a path. Here the parts are a..b, ..c and d..,
    // which are plain names. Likewise ./x names a file inside the folder, whereas ./ alone would
    // name the folder itself.
    Dravik::Test::writeFile("manifest.xml", manifest("<file action=\"add\" name=\"a..b/..c/d..\" crc=\"1\"/>"
                                                     "<file action=\"remove\" name=\"./x\"/>"));
    Manifest names("manifest.xml");
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names.getEntries()[0].nameTo, "a..b/..c/d..");
}

TEST_F(ManifestTest, AddPrefersNameOverNameFromAndNameTo) {
    // The three names differ, so the result shows which attribute won. The crc is read as
    // hexadecimal without a prefix: f gives 15.
    Dravik::Test::writeFile(
        "manifest.xml", manifest("<file action=\"add\" name=\"n\" nameFrom=\"f\" nameTo=\"t\" crc=\"f\"/>"));
    Manifest read("manifest.xml");
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read.getEntries()[0].nameFrom, "n");
    EXPECT_EQ(read.getEntries()[0].nameTo, "n");
    EXPECT_EQ(read.getEntries()[0].crc, 15u);
}

TEST_F(ManifestTest, RootWithoutFilesIsEmpty) {
    // Elements other than file are skipped even when they carry an action, and so is loose text. A
    // manifest with nothing to do is valid.
    Dravik::Test::writeFile("manifest.xml", manifest("<other action=\"add\"/>text"));
    EXPECT_EQ(Manifest("manifest.xml").size(), 0u);
}

TEST_F(ManifestTest, RefusesHostileFilesWithoutCrashing) {
    std::string nested = "<modifications>";
    for (int i = 0; i < 5000; ++i)
        nested += "<file action=\"add\">";
    std::string binary;
    for (int i = 0; i < 4096; ++i)
        binary += static_cast<char>((i * 7919 + 5) & 0xff);
    const std::string full = manifest("<file action=\"add\" name=\"a\" crc=\"1\"/>");
    // The fourth text loses its last five characters and ends in "</modificat". Its one entry is
    // complete, yet the whole document must be refused, so that a manifest cut short is not taken
    // for a full one.
    const std::string texts[] = {"", nested, binary, full.substr(0, full.size() - 5), "\xef\xbb\xbf"};
    for (const std::string& text : texts) {
        ErrorContainer error = readErrorOf(text);
        // All of these files exist, even the empty one, so they give category 2 and not category
        // 1.
        EXPECT_EQ(std::tie(error.module, error.category, error.code), std::make_tuple(5, 2, 0));
        EXPECT_EQ(error.message.rfind("Unable to load XML file ", 0), 0u) << error.message;
    }
}

} // namespace
} // namespace Dravik
