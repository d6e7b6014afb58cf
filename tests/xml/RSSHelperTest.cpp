/*
 * Exercises the reader on text in memory, without a server. Each test passes a string to
 * RSSHelper::fromText, then checks the items, the text left after repair or capping, or the
 * messages in logs.log. Some texts are stored feeds, others are built in the test so that the
 * damage falls at a chosen place or the size reaches megabytes. Tests that loop over rows remove
 * logs.log before each row, because the counts cover the whole file.
 */
#include "xml/RSSHelper.h"

#include "support/Sandbox.h"
#include "xml/RSSHelperFeeds.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace Dravik {

namespace {

using Test::count;
using Test::loadError;
using Test::malformed;
using Test::repairLine;

} // namespace

class RSSHelperText : public Dravik::Test::Sandbox {
protected:
    // The helper lives only for this call. fieldsOf copies the strings into new items, so the
    // result stays valid after the helper is gone.
    std::vector<Dravik::Test::FeedItem> read(const std::string& fixture) {
        RSSHelper helper = RSSHelper::fromText(Dravik::Test::readFile(Dravik::Test::newsFeedPath(fixture)));
        return Dravik::Test::fieldsOf(helper.getItems());
    }
    std::string log() { return Dravik::Test::readFile("logs.log"); }
};

TEST_F(RSSHelperText, FeedsGiveTheirItemsInOrder) {
    for (const Dravik::Test::FeedCase& row : Dravik::Test::feedCases()) {
        std::filesystem::remove("logs.log");
        EXPECT_EQ(read(row.fixture), row.items) << row.fixture;
        const std::string text = log();
        EXPECT_EQ(count(text, repairLine), row.repairLines) << row.fixture;
        EXPECT_EQ(count(text, loadError), row.loadErrors) << row.fixture;
        EXPECT_EQ(count(text, malformed), row.malformedLines) << row.fixture;
        // A row that expects none of these messages has no line whose source could be checked.
        if (row.repairLines || row.loadErrors || row.malformedLines) {
            EXPECT_NE(text.find("(src/xml/RSSHelper.cpp:"), std::string::npos) << row.fixture;
        }
    }
}

// Case is ignored on purpose: an upper-case block breaks the XML just the same.
TEST_F(RSSHelperText, RepairRemovesEachScriptBlockAndTheBlanksAfterIt) {
    // Three blocks, each with its own difficulty: a bare < in the content, a newline inside the
    // opening tag with spaces before the closing >, and mixed case. The newline, tab and space
    // after the first block go with it, so the item ends up directly after the channel tag.
    RSSHelper helper =
        RSSHelper::fromText("<rss><channel><script>a<b</script>\n\t <item><title>T</title></item>"
                            "<script\nsrc='x'>\n</script  >  <SCRIPT>x</Script></channel></rss>");
    EXPECT_EQ(helper.getFeedText(), "<rss><channel><item><title>T</title></item></channel></rss>");
    ASSERT_EQ(helper.getItems().size(), 1u);
    EXPECT_EQ(helper.getItems()[0].getTitle(), "T");
}

TEST_F(RSSHelperText, RepairCopesWithAScriptBlockOfMegabytes) {
    std::string script = "<script>\n";
    // The bare < and && are not allowed in XML text, so the second item can be read only if the
    // whole block is gone.
    while (script.size() < (std::size_t(3) << 20))
        script += "if (a < b && c) { s += '<p>'; }\r\n";
    script += "</script>\n";
    RSSHelper helper = RSSHelper::fromText("<rss><channel><item><title>1</title></item>" + script +
                                           "<item><title>2</title></item></channel></rss>");
    EXPECT_EQ(helper.getFeedText(), "<rss><channel><item><title>1</title></item><item><title>2</title></item>"
                                    "</channel></rss>");
    EXPECT_EQ(helper.getItems().size(), 2u);
    EXPECT_EQ(count(log(), repairLine), 1u);
}

TEST_F(RSSHelperText, BrokenDocumentKeepsEveryCompleteItemBeforeTheDamage) {
    const std::string head =
        "<?xml version=\"1.0\"?>\n<rss version=\"2.0\">\n<channel>\n<title>Kelto</title>\n";
    const std::string one = "<item><title>1</title><description>Un</description></item>\n";
    const std::string two = "<item><title>2</title><description>Deux</description></item>\n";
    const std::string three = "<item><title>3</title><description>Trois</description></item>\n";
    // With the newlines gone, the items and the damage share a single line, so anything that told
    // them apart by line number alone would fail these rows.
    auto oneLine = [](std::string text) {
        std::erase(text, '\n');
        return text;
    };
    std::string manyItems = head;
    std::vector<std::string> manyTitles;
    // Titles run from 0 to 499, so a lost, repeated or misplaced item shows up in the comparison.
    for (int n = 0; n < 500; ++n) {
        manyItems += "<item><title>" + std::to_string(n) + "</title></item>\n";
        manyTitles.push_back(std::to_string(n));
    }
    struct Row {
        const char* what;
        std::string feed;
        std::vector<std::string> titles;
    };
    // The cuts are counted in characters. The first 20 of the third item end in the middle of its
    // closing title tag. Taking 8 off the head removes "/title>" and the newline, so the text
    // stops right after a <. Dropping the last character of the second item removes only its
    // newline, so the item is still complete.
    const Row rows[] = {
        {"one-line feed damaged after two items",
         oneLine(head + one + two + "<div>" + three + "</channel></rss>"),
         {"1", "2"}},
        {"multi-line feed damaged after two items",
         head + one + two + "<div>\n" + three + "</channel></rss>\n",
         {"1", "2"}},
        {"cut inside the third item", head + one + two + three.substr(0, 20), {"1", "2"}},
        {"cut just after the second item", head + one + two.substr(0, two.size() - 1), {"1", "2"}},
        {"one-line feed cut just after the second item", oneLine(head + one + two), {"1", "2"}},
        {"cut between items", head + one + two + "\n  ", {"1", "2"}},
        {"cut inside the channel's header", head.substr(0, head.size() - 8), {}},
        {"damage inside the first item", head + "<item><title>1</title>\n<div></item>\n" + two, {}},
        {"many items, then damage", manyItems + "<p>", manyTitles},
    };
    for (const Row& row : rows) {
        std::filesystem::remove("logs.log");
        RSSHelper helper = RSSHelper::fromText(row.feed);
        std::vector<std::string> titles;
        for (const OrvaneRssItem& item : helper.getItems())
            titles.push_back(item.getTitle());
        EXPECT_EQ(titles, row.titles) << row.what;
        const std::string text = log();
        // Every row is a broken document, so each must report the load error, even when all its
        // items were recovered.
        EXPECT_GE(count(text, loadError), 1u) << row.what;
        // Checked in both directions: the malformed message must appear when no item was recovered
        // and must be absent as soon as one was.
        EXPECT_EQ(count(text, malformed) > 0, titles.empty()) << row.what;
    }
}

TEST_F(RSSHelperText, FeedOverTheCapIsCutWithAWarning) {
    // 6 MiB: the first item, then a second item whose description goes past the cap.
    const std::string feed = Dravik::Test::hugeFeedWithUnclosedScript(true, std::size_t(6) << 20);
    RSSHelper helper = RSSHelper::fromText(feed);
    // 4 << 20 is 4194304, the number the warning below gives. The text is cut at exactly that
    // byte, in the middle of the second item, with no attempt to end on a whole tag.
    EXPECT_EQ(helper.getFeedText(), feed.substr(0, std::size_t(4) << 20));
    const std::vector<OrvaneRssItem> items = helper.getItems();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].getTitle(), "News 1");
    const std::string warning = "Flux Rss trop long, seuls ses 4194304 premiers octets sont lus\n";
    EXPECT_EQ(count(log(), warning), 1u) << log();
    // These are the first characters of the whole log, so the warning has to come before the load
    // error that the cut document causes.
    EXPECT_EQ(log().substr(0, 6), "WARN  ");
}

TEST_F(RSSHelperText, ManyUnclosedTagsKeepTodaysResults) {
    // Tens of thousands of opening tags with no closing one: nothing to repair, the items before them
    // are read, and the reader gets there in one pass over the text.
    std::string feed = "<rss><channel>\n<item><title>1</title></item>\n<item><title>2</title></item>\n";
    // Each line is 78 bytes, so 40000 of them make 3120000 bytes, below the cap, and the text can
    // be compared with the whole feed. A search for a closing tag that started afresh at every
    // opening would read the rest of the text 40000 times.
    for (int n = 0; n < 40000; ++n)
        feed += "<script type=\"text/javascript\" src=\"http://ads.example/pub.js\">var a = b < c;\n";
    feed += "</channel></rss>\n";
    RSSHelper helper = RSSHelper::fromText(feed);
    EXPECT_EQ(helper.getFeedText(), feed);
    ASSERT_EQ(helper.getItems().size(), 2u);
    EXPECT_EQ(count(log(), repairLine), 0u);

    // A closed block after many unclosed openings: the first opening runs to it, as the shortest match does.
    RSSHelper closed = RSSHelper::fromText("<rss><channel><script>a<script>b<SCRIPT>c</Script\n>\n"
                                           "<item><title>1</title></item></channel></rss>");
    // Everything from the first opening tag to the only closing one is removed, the two inner
    // openings included, along with the newline after it.
    EXPECT_EQ(closed.getFeedText(), "<rss><channel><item><title>1</title></item></channel></rss>");
}

TEST_F(RSSHelperText, HugeFeedWithAnUnclosedScriptIsReadWhereTheXmlAllows) {
    RSSHelper valid = RSSHelper::fromText(Dravik::Test::hugeFeedWithUnclosedScript(true));
    std::vector<OrvaneRssItem> items = valid.getItems();
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].getTitle(), "News 1");
    // The CDATA content comes back as plain text with the tag still in it, and the next check
    // shows that the megabytes after it were kept too.
    EXPECT_EQ(items[1].getDescription().substr(0, 7), "<script");
    EXPECT_GT(items[1].getDescription().size(), std::size_t(3) << 20);
    EXPECT_EQ(items[2].getTitle(), "News 3");
    EXPECT_EQ(count(log(), repairLine), 0u) << "no closing tag, nothing to repair";

    RSSHelper broken = RSSHelper::fromText(Dravik::Test::hugeFeedWithUnclosedScript(false));
    items = broken.getItems();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].getTitle(), "News 1");
    EXPECT_EQ(items[1].getTitle(), "News 2");
    // The log still holds what the first reader wrote, so this counts over both readers.
    EXPECT_GE(count(log(), loadError), 1u);
}

} // namespace Dravik
