#include "core/OrvaneRssItem.h"

#include "core/Localise.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Dravik {

namespace {

OrvaneRssItem withCategory(const std::string& category) {
    OrvaneRssItem item;
    item.setCategory(category);
    return item;
}

OrvaneRssItem withPubDate(const std::string& pubDate) {
    OrvaneRssItem item;
    item.setPubDate(pubDate);
    return item;
}

OrvaneRssItem withDescription(const std::string& description) {
    OrvaneRssItem item;
    item.setDescription(description);
    return item;
}

} // namespace

TEST(OrvaneRssItem, CategoryPicksTheFirstMatchingPatternIgnoringCase) {
    struct Row {
        const char* category;
        int number;
    };
    const Row rows[] = {
        {"Kelto Arena", 3},
        {"kelto-arena", 3},
        {"KELTO", 1},
        {"Miral et Kelto", 2},
        {"Orvane Web", 5},
        {"orvane-web", 5},
        {"??", 0},
        {"", 0},
        {"Manga Kelto", 11},
        {"manga-kelto tome 3", 11},
        {"Orvane Editions", 7},
        {"orvane games", 6},
        {"Orvane Convention", 4},
        {"Orvane Events", 8},
        {"Orvane", 0},
        {"Support", 9},
        {"Zantorel", 10},
        {"MIRAL", 2},
        // "kelto arena" is tried before "kelto", "miral" before everything.
        {"News Kelto Arena", 3},
        {"Kelto et Miral", 2},
        {"Keltoarena", 1},
        // Only the listed patterns count: the support category loses to any game name.
        {"Support Kelto", 1},
        {"Autre chose", 0},
    };
    for (const Row& row : rows)
        EXPECT_EQ(withCategory(row.category).getCategory(), row.number) << row.category;
}

TEST(OrvaneRssItem, DateReadsTheRssFormAndIgnoresTheZone) {
    using namespace std::chrono;
    const auto date = withPubDate("Mon, 05 Jan 2009 10:00:00 +0100").getDate();
    ASSERT_TRUE(date.has_value());
    EXPECT_EQ(*date, local_days(2009y / January / 5) + 10h);

    const auto otherZone = withPubDate("Mon, 05 Jan 2009 10:00:00 GMT").getDate();
    ASSERT_TRUE(otherZone.has_value());
    EXPECT_EQ(*otherZone, *date);

    const auto late = withPubDate("Thu, 31 Dec 2015 23:59:59 -0800").getDate();
    ASSERT_TRUE(late.has_value());
    EXPECT_EQ(*late, local_days(2015y / December / 31) + 23h + 59min + 59s);
}

TEST(OrvaneRssItem, DateThatDoesNotFitIsInvalid) {
    const char* const texts[] = {
        "??",
        "",
        "2009-01-05T10:00:00Z",            // ISO form
        "05 Jan 2009 10:00:00 +0100",      // no weekday
        "Mon 05 Jan 2009 10:00:00 +0100",  // no comma
        "Lun, 05 jan 2009 10:00:00 +0100", // French names
        "Mon, 05 Jan 09 10:00:00 +0100",   // two-digit year
        "Mon, 31 Feb 2009 10:00:00 +0100", // no such day
        "Mon, 05 Jan 2009 25:00:00 +0100",
        "Mon, 05 Jan 2009 10:00", // no seconds
    };
    for (const char* text : texts) {
        const OrvaneRssItem item = withPubDate(text);
        EXPECT_FALSE(item.getDate().has_value()) << text;
        EXPECT_EQ(item.getDateText("%1%/%2%/%3%"), "??") << text;
    }
}

TEST(OrvaneRssItem, DateTextInTheDisplayLanguage) {
    struct Row {
        int language;
        const char* pubDate;
        const char* text;
    };
    const Row rows[] = {
        {0, "Mon, 05 Jan 2009 10:00:00 +0100", "5/1/2009"},
        {3, "Mon, 05 Jan 2009 10:00:00 +0100", "5.1.2009"},
        {5, "Mon, 05 Jan 2009 10:00:00 +0100", "5-1-2009"},
        {1, "Thu, 5 Mar 2009 08:15:00 GMT", "5/3/2009"},
        {3, "Sat, 12 Dec 2015 00:00:00 +0000", "12.12.2015"},
        {6, "Sat, 12 Dec 2015 00:00:00 +0000", "12-12-2015"},
        {3, "Lun, 05 jan 2009 10:00:00 +0100", "??"},
    };
    for (const Row& row : rows) {
        setLanguageIndex(row.language);
        EXPECT_EQ(withPubDate(row.pubDate).getDateText(localise(datePattern)), row.text)
            << row.language << " " << row.pubDate;
    }
    setLanguageIndex(0);
}

TEST(OrvaneRssItem, DateTextFillsThePatternWithoutLeadingZeros) {
    struct Row {
        const char* pubDate;
        const char* pattern;
        const char* text;
    };
    const Row rows[] = {
        {"Mon, 05 Jan 2009 10:00:00 +0100", "%1%/%2%/%3%", "5/1/2009"}, // English, French
        {"Mon, 05 Jan 2009 10:00:00 +0100", "%1%.%2%.%3%", "5.1.2009"}, // German
        {"Mon, 05 Jan 2009 10:00:00 +0100", "%1%-%2%-%3%", "5-1-2009"}, // Dutch, Portuguese
        {"Thu, 5 Mar 2009 08:15:00 GMT", "%1%/%2%/%3%", "5/3/2009"},
        {"Sat, 12 Dec 2015 00:00:00 +0000", "%1%.%2%.%3%", "12.12.2015"},
        {"Sat, 12 Dec 2015 00:00:00 +0000", "%3%-%2%-%1%", "2015-12-12"},
        // A translation that leaves a number out still shows the others.
        {"Sat, 12 Dec 2015 00:00:00 +0000", "%2%/%3%", "12/2015"},
        // A broken pattern shows "??" rather than a half-filled date.
        {"Sat, 12 Dec 2015 00:00:00 +0000", "%999999999999999999999909 MT", "??"},
        {"Sat, 12 Dec 2015 00:00:00 +0000", "%1$.99999999999d", "??"},
        {"Sat, 12 Dec 2015 00:00:00 +0000", "%e90%4% 00psqit2%b", "??"},
        {"Sat, 12 Dec 2015 00:00:00 +0000", "%1%/%2%/%3% 1234", "12/12/2015 1234"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(withPubDate(row.pubDate).getDateText(row.pattern), row.text)
            << row.pubDate << " " << row.pattern;
}

TEST(OrvaneRssItem, LinkedDescriptionKeepsHttpAnchorsAsMarkupAndDropsOtherTags) {
    struct Row {
        const char* description;
        const char* linked;
    };
    const Row rows[] = {
        {"Voir <a href='http://kelto.example/news/12'>ici</a> !",
         "Voir [[[http://kelto.example/news/12||ici]]] !"},
        {"Voir <a href=\"http://kelto.example/a\">ici</a> !", "Voir [[[http://kelto.example/a||ici]]] !"},
        {"<A HREF=\"http://x.example/\" > \n le site\r\n </A >", "[[[http://x.example/||le site]]]"},
        {"<a  href='http://a.example/'>un</a> et <a href='http://b.example/'>deux</a>",
         "[[[http://a.example/||un]]] et [[[http://b.example/||deux]]]"},
        // Anchor text spread over lines, with markup inside it.
        {"<a href='http://a.example/'>un\n<b>gras</b>\ntexte</a>",
         "[[[http://a.example/||un\ngras\ntexte]]]"},
        // Not http, or not quoted: only the tags go.
        {"<a href='https://s.example/'>sur</a>", "sur"},
        {"<a href=http://n.example/>nu</a>", "nu"},
        {"<a href='ftp://f.example/'>ftp</a>", "ftp"},
        {"<p>Un <b>gros</b> patch<br/></p>", "Un gros patch"},
        {"a < b", "a < b"},
        {"x <i>y</i> a < b", "x y a < b"},
        {"Plain text", "Plain text"},
        {"", ""},
    };
    for (const Row& row : rows)
        EXPECT_EQ(withDescription(row.description).getLinkedDescription(), row.linked) << row.description;
}

TEST(OrvaneRssItem, SummaryIsOneLineOfAtMost45BytesWithDotsOnlyWhenCut) {
    const std::string sixty = "0123456789\n0123456789012345678901234567890123456789012345678";
    ASSERT_EQ(sixty.size(), 60u);
    struct Row {
        std::string description;
        std::string argument;
        std::string summary;
    };
    const Row rows[] = {
        {"Voir <a href='http://kelto.example/news/12'>ici</a> !", "", "Voir ici !"},
        {"Voir <a href=\"http://kelto.example/news/12\">ici</a> !", "", "Voir ici !"},
        {sixty, "", "0123456789 0123456789012345678901234567890123..."},
        {"un\r\ndeux", "", "un  deux"},
        {"a < b", "", "a < b"},
        {"", "", ""},
        {std::string(45, 'x'), "", std::string(45, 'x')},
        {std::string(46, 'x'), "", std::string(45, 'x') + "..."},
        // The caller's text (the decoded linked description) is used when given.
        {"ignored", "Patch [[[http://k.example/||1.2]]] disponible", "Patch 1.2 disponible"},
    };
    for (const Row& row : rows) {
        const std::string summary = withDescription(row.description).getSummary(row.argument);
        EXPECT_EQ(summary, row.summary) << row.description;
        EXPECT_LE(summary.size(), 48u);
    }
}

TEST(OrvaneRssItem, SummaryNeverCutsAUtf8Character) {
    // 44 ASCII bytes then "é": the cut at 45 bytes would fall inside it.
    const std::string text = std::string(44, 'x') + "\xC3\xA9" + "fin";
    EXPECT_EQ(withDescription(text).getSummary(""), std::string(44, 'x') + "...");
    // 43 ASCII bytes then "€" (three bytes).
    const std::string euro = std::string(43, 'x') + "\xE2\x82\xAC" + "fin";
    EXPECT_EQ(withDescription(euro).getSummary(""), std::string(43, 'x') + "...");
    // A character that ends exactly at the cut stays whole.
    const std::string whole = std::string(43, 'x') + "\xC3\xA9" + "fin";
    EXPECT_EQ(withDescription(whole).getSummary(""), whole.substr(0, 45) + "...");
}

TEST(OrvaneRssItem, LongDescriptionIsConvertedWithoutExhaustingTheEngine) {
    // A megabyte of anchor text: the engine must neither overflow nor give up the conversion.
    const std::string body(1 << 20, 'k');
    const OrvaneRssItem item = withDescription("<a href='http://big.example/'>" + body + "</a>");
    EXPECT_EQ(item.getLinkedDescription(), "[[[http://big.example/||" + body + "]]]");
    EXPECT_EQ(item.getSummary(""), std::string(45, 'k') + "...");
}

namespace {

// The links a reader of the markup finds, the way the summary reads them: "[[[" address "||" text "]]]".
std::vector<std::string> linkAddresses(const std::string& linked) {
    std::vector<std::string> addresses;
    for (std::size_t open = linked.find("[[["); open != std::string::npos;
         open = linked.find("[[[", open + 1)) {
        const std::size_t middle = linked.find("||", open + 3);
        if (middle == std::string::npos || linked.find("]]]", middle + 2) == std::string::npos)
            break;
        addresses.push_back(linked.substr(open + 3, middle - open - 3));
    }
    return addresses;
}

} // namespace

TEST(OrvaneRssItem, MarkersWrittenByTheFeedNeverMakeALink) {
    struct Row {
        const char* description;
        const char* linked;
        std::vector<std::string> links;
    };
    const Row rows[] = {
        // A second link forged inside the anchor text.
        {"<a href='http://k.example/'>x]]][[[javascript:alert(1)||y</a>",
         "[[[http://k.example/||x] ] ][ [ [javascript:alert(1)| |y]]]",
         {"http://k.example/"}},
        // Markers written as plain text, with no anchor at all.
        {"Voir [[[javascript:alert(1)||ici]]] !", "Voir [ [ [javascript:alert(1)| |ici] ] ] !", {}},
        // Bars in the address stay in the address.
        {"<a href=\"http://a.example/x||javascript:alert(1)\">t</a>",
         "[[[http://a.example/x%7C%7Cjavascript:alert(1)||t]]]",
         {"http://a.example/x%7C%7Cjavascript:alert(1)"}},
        // Brackets next to a real link do not lengthen its markers.
        {"[<a href='http://a.example/'>|t]</a>]",
         "[ [[[http://a.example/|| |t] ]]] ]",
         {"http://a.example/"}},
        // Markers pieced together from text the tags separated.
        {"[<b>[</b>[javascript:x|<i>|</i>y]<br>]]", "[ [ [javascript:x| |y] ] ]", {}},
        // The private bytes the conversion works with are not taken from the feed.
        {"\x01javascript:x\x02y\x03", "javascript:xy", {}},
        {"a | b [c] d", "a | b [c] d", {}},
    };
    for (const Row& row : rows) {
        const OrvaneRssItem item = withDescription(row.description);
        const std::string linked = item.getLinkedDescription();
        EXPECT_EQ(linked, row.linked) << row.description;
        EXPECT_EQ(linkAddresses(linked), row.links) << row.description;
    }
}

TEST(OrvaneRssItem, UnclosedAnchorsKeepTodaysResults) {
    // Many anchors that are never closed: none is converted, the tags go, and each anchor costs one look.
    std::string description;
    std::string text;
    for (int n = 0; n < 20000; ++n) {
        description += "<a href='http://kelto.example/news/12'>voir la suite " + std::to_string(n) + " ";
        text += "voir la suite " + std::to_string(n) + " ";
    }
    // Compared whole without printing: a failure would print megabytes.
    EXPECT_TRUE(withDescription(description).getLinkedDescription() == text);
    // The same anchors closed only at the very end: the first one runs to the closing tag.
    EXPECT_TRUE(withDescription(description + "fin</a>").getLinkedDescription() ==
                "[[[http://kelto.example/news/12||" + text + "fin]]]");
    // Summaries of text full of unfinished link markup.
    std::string markup;
    for (int n = 0; n < 20000; ++n)
        markup += "[[[http://k.example/||";
    EXPECT_TRUE(withDescription("").getSummary(markup) == markup.substr(0, 45) + "...");
}

TEST(OrvaneRssItem, FieldsTheFeedDidNotGiveHoldQuestionMarks) {
    const OrvaneRssItem item;
    EXPECT_EQ(item.getTitle(), "??");
    EXPECT_EQ(item.getLink(), "??");
    EXPECT_EQ(item.getCategory(), 0);
    EXPECT_FALSE(item.getDate().has_value());
    EXPECT_EQ(item.getLinkedDescription(), "??");
}

} // namespace Dravik
