// The installation's journal on disk: what a later run takes from it, and what it refuses to take.
#include "core/InstallJournal.h"

#include "support/Sandbox.h"

namespace fs = std::filesystem;

namespace Dravik::Test {
namespace {

using InstallJournalTest = Sandbox;

// The first journal is destroyed before the second opens the same path, so whatever the second
// knows comes from the file.
TEST_F(InstallJournalTest, ALaterRunGoesOnFromWhatTheJournalSays) {
    {
        InstallJournal journal("journal");
        // Without a file there is nothing to resume, but the call still sets up a journal for this
        // pair of versions: the later run is accepted with the same pair.
        EXPECT_FALSE(journal.resume("1.0", "1.1"));
        journal.markInstalled("archive-10-0000ABCD");
        journal.enterEntry("manifest-aa", 3);
    }
    InstallJournal later("journal");
    ASSERT_TRUE(later.resume("1.0", "1.1"));
    EXPECT_TRUE(later.isFrom("1.0"));
    EXPECT_TRUE(later.isInstalled("archive-10-0000ABCD"));
    EXPECT_FALSE(later.isInstalled("manifest-aa"));
    EXPECT_EQ(later.nextEntry("manifest-aa"), 3u);
    // An archive the journal does not mention starts at its first entry, 0.
    EXPECT_EQ(later.nextEntry("manifest-bb"), 0u);

    // Done with that archive: it is installed, and no entry of it is under way any more.
    later.markInstalled("manifest-aa");
    // Opened while the second journal still exists, so markInstalled must have written its change
    // at once and not on destruction.
    InstallJournal third("journal");
    ASSERT_TRUE(third.resume("1.0", "1.1"));
    EXPECT_TRUE(third.isInstalled("manifest-aa"));
    EXPECT_EQ(third.nextEntry("manifest-aa"), 0u);
}

// A journal of another installation, or one that cannot be read, must not let a run skip anything.
TEST_F(InstallJournalTest, OnlyTheJournalOfThisInstallationIsTaken) {
    const std::string sound =
        "dravik-install-journal 1\nfrom 1.0\nto 1.1\ninstalled archive-1-1\nentry m 2\n";
    struct Row {
        const char* name;
        std::string text;
        std::string from;
        std::string to;
        bool taken;
    };
    // Words are separated by spaces, so a space inside a version is written %20 and the percent
    // sign itself %25: "1.0%20b" reads as "1.0 b" and "1%25" as "1%". The damaged texts differ
    // from a good journal in one point each.
    const std::vector<Row> rows = {
        {"this installation", sound, "1.0", "1.1", true},
        {"from another version", sound, "0.9", "1.1", false},
        {"to another version", sound, "1.0", "1.2", false},
        {"versions with odd bytes, written escaped",
         "dravik-install-journal 1\nfrom 1.0%20b\nto 1%25\nentry m 2\n", "1.0 b", "1%", true},
        {"an unknown header", "journal 2\nfrom 1.0\nto 1.1\n", "1.0", "1.1", false},
        {"an unknown line", sound + "skip everything\n", "1.0", "1.1", false},
        {"an entry without its number", "dravik-install-journal 1\nfrom 1.0\nto 1.1\nentry m\n", "1.0", "1.1",
         false},
        {"a word too many", "dravik-install-journal 1\nfrom 1.0 1.1\nto 1.1\n", "1.0", "1.1", false},
        {"empty", "", "1.0", "1.1", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        writeFile("journal", row.text);
        InstallJournal journal("journal");
        EXPECT_EQ(journal.resume(row.from, row.to), row.taken);
        // A refused journal is refused whole: the sound text says entry 2 for "m", yet with other
        // versions or an unknown line the answer is 0.
        EXPECT_EQ(journal.nextEntry("m"), row.taken ? 2u : 0u);
    }
    fs::remove("journal");
    // With no file and no call of resume, the journal belongs to no version.
    EXPECT_FALSE(InstallJournal("journal").isFrom("1.0"));
}

TEST_F(InstallJournalTest, ArchivesAreKnownByTheirBytesAndManifestsByTheirText) {
    writeFile("a.7z", "archive bytes");
    writeFile("b.7z", "archive bytes");
    // As long as the other two, 13 bytes, so the size alone cannot tell it apart.
    writeFile("c.7z", "other bytes!!");
    EXPECT_EQ(InstallJournal::archiveIdentity("a.7z"), InstallJournal::archiveIdentity("b.7z"));
    EXPECT_NE(InstallJournal::archiveIdentity("a.7z"), InstallJournal::archiveIdentity("c.7z"));
    // A file that cannot be read has the empty identity, which callers must not take for a real
    // one.
    EXPECT_EQ(InstallJournal::archiveIdentity("missing.7z"), "");
    writeFile("m1.xml", "<modifications/>");
    // One line break more is already another manifest; the text is not normalised first.
    writeFile("m2.xml", "<modifications/>\n");
    EXPECT_NE(InstallJournal::manifestIdentity("m1.xml"), InstallJournal::manifestIdentity("m2.xml"));
    EXPECT_EQ(InstallJournal::manifestIdentity("missing.xml"), "");
}

} // namespace
} // namespace Dravik::Test
