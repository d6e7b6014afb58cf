#include "xml/RSSHelper.h"

#include "support/Sandbox.h"
#include "xml/RSSHelperFeeds.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Dravik {

namespace {

std::size_t count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

const std::string repairLine = "Le flux Rss est mal format\xe9, rattrapage en cours, merci de le signaler\n";
const std::string loadError = "Impossible de charger le fichier\n";
const std::string malformed = "malformed xml\n";

} // namespace

class RSSHelperText : public Dravik::Test::Sandbox {
protected:
    std::vector<Dravik::Test::FeedItem> read(const std::string& fixture) {
        RSSHelper helper = RSSHelper::fromText(Dravik::Test::readFile(Dravik::Test::newsFeedPath(fixture)));
        return Dravik::Test::fieldsOf(helper.getItems());
    }
    std::string log() { return Dravik::Test::readFile("logs.log"); }
};

TEST_F(RSSHelperText, FeedsGiveTheirItemsInOrder) {
    struct Row {
        const char* fixture;
        std::vector<Dravik::Test::FeedItem> items;
        std::size_t repairLines;
        // An empty list is parsed again when asked for: its error lines come twice.
        std::size_t loadErrors;
        std::size_t malformedLines;
    };
    const Row rows[] = {
        {"normal.xml", Dravik::Test::normalFeedItems(), 0, 0, 0},
        {"two-scripts.xml", Dravik::Test::twoScriptsFeedItems(), 1, 0, 0},
        {"image-sibling.xml", Dravik::Test::imageSiblingFeedItems(), 0, 0, 0},
        {"markup-description.xml", Dravik::Test::markupDescriptionFeedItems(), 0, 0, 0},
        {"empty.xml", {}, 0, 2, 2},
        {"not-rss.xml", {}, 0, 0, 2},
    };
    for (const Row& row : rows) {
        std::filesystem::remove("logs.log");
        EXPECT_EQ(read(row.fixture), row.items) << row.fixture;
        const std::string text = log();
        EXPECT_EQ(count(text, repairLine), row.repairLines) << row.fixture;
        EXPECT_EQ(count(text, loadError), row.loadErrors) << row.fixture;
        EXPECT_EQ(count(text, malformed), row.malformedLines) << row.fixture;
        if (row.repairLines || row.loadErrors || row.malformedLines) {
            EXPECT_NE(text.find("(src/xml/RSSHelper.cpp:"), std::string::npos) << row.fixture;
        }
    }
}

TEST_F(RSSHelperText, RepairRemovesEachScriptBlockAndTheBlanksAfterIt) {
    RSSHelper helper =
        RSSHelper::fromText("<rss><channel><script>a<b</script>\n\t <item><title>T</title></item>"
                            "<script\nsrc='x'>\n</script  >  </channel></rss>");
    EXPECT_EQ(helper.getFeedText(), "<rss><channel><item><title>T</title></item></channel></rss>");
    ASSERT_EQ(helper.getItems().size(), 1u);
    EXPECT_EQ(helper.getItems()[0].getTitle(), "T");
}

TEST_F(RSSHelperText, RepairCopesWithAScriptBlockOfMegabytes) {
    std::string script = "<script>\n";
    while (script.size() < (std::size_t(4) << 20))
        script += "if (a < b && c) { s += '<p>'; }\r\n";
    script += "</script>\n";
    RSSHelper helper = RSSHelper::fromText("<rss><channel><item><title>1</title></item>" + script +
                                           "<item><title>2</title></item></channel></rss>");
    EXPECT_EQ(helper.getFeedText(), "<rss><channel><item><title>1</title></item><item><title>2</title></item>"
                                    "</channel></rss>");
    EXPECT_EQ(helper.getItems().size(), 2u);
    EXPECT_EQ(count(log(), repairLine), 1u);
}

TEST_F(RSSHelperText, BrokenDocumentKeepsTheItemsBeforeTheDamage) {
    // An unclosed element after the second item: the third cannot be reached.
    RSSHelper helper =
        RSSHelper::fromText("<rss><channel>\n<item><title>1</title></item>\n<item><title>2</title>"
                            "</item>\n<div>\n<item><title>3</title></item>\n</channel></rss>\n");
    const std::vector<OrvaneRssItem> items = helper.getItems();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].getTitle(), "1");
    EXPECT_EQ(items[1].getTitle(), "2");
    EXPECT_EQ(count(log(), loadError), 1u);

    // Nothing complete before the damage: nothing at all.
    RSSHelper none =
        RSSHelper::fromText("<rss><channel><item><title>1</title>\n<div></item></channel></rss>");
    EXPECT_TRUE(none.getItems().empty());
    EXPECT_NE(log().find(malformed), std::string::npos);
}

TEST_F(RSSHelperText, HugeFeedWithAnUnclosedScriptIsReadWhereTheXmlAllows) {
    RSSHelper valid = RSSHelper::fromText(Dravik::Test::hugeFeedWithUnclosedScript(true));
    std::vector<OrvaneRssItem> items = valid.getItems();
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].getTitle(), "News 1");
    EXPECT_EQ(items[1].getDescription().substr(0, 7), "<script");
    EXPECT_GT(items[1].getDescription().size(), std::size_t(10) << 20);
    EXPECT_EQ(items[2].getTitle(), "News 3");
    EXPECT_EQ(count(log(), repairLine), 0u) << "no closing tag, nothing to repair";

    RSSHelper broken = RSSHelper::fromText(Dravik::Test::hugeFeedWithUnclosedScript(false));
    items = broken.getItems();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].getTitle(), "News 1");
    EXPECT_EQ(items[1].getTitle(), "News 2");
    EXPECT_GE(count(log(), loadError), 1u);
}

} // namespace Dravik
