#pragma once

#include "core/OrvaneRssItem.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

// Feeds and expectations shared by the reader's unit tests (text in memory) and integration tests (nginx).
namespace Dravik::Test {

inline std::string newsFeedPath(const std::string& name) {
    return std::string(DRAVIK_TEST_DATA_DIR) + "/news/" + name;
}

// The five fields of an item as read from the feed.
struct FeedItem {
    std::string title, link, description, category, pubDate;
};

inline std::vector<FeedItem> fieldsOf(const std::vector<OrvaneRssItem>& items) {
    std::vector<FeedItem> fields;
    for (const OrvaneRssItem& item : items)
        fields.push_back({item.getTitle(), item.getLink(), item.getDescription(), item.getCategoryText(),
                          item.getPubDate()});
    return fields;
}

inline bool operator==(const FeedItem& a, const FeedItem& b) {
    return a.title == b.title && a.link == b.link && a.description == b.description &&
           a.category == b.category && a.pubDate == b.pubDate;
}

inline void PrintTo(const FeedItem& item, std::ostream* out) {
    *out << "{" << item.title << " | " << item.link << " | " << item.description << " | " << item.category
         << " | " << item.pubDate << "}";
}

inline const FeedItem unknownItem{"??", "??", "??", "??", "??"};

inline std::vector<FeedItem> normalFeedItems() {
    return {{"Mise \xC3\xA0 jour 1.27 & \xC3\xA9v\xC3\xA9nements", "http://kelto.example/fr/news/27",
             "<p>Voir <a href='http://kelto.example/fr/patch/27'>ici</a> !</p>", "Kelto",
             "Mon, 05 Jan 2009 10:00:00 +0100"},
            {"Tournoi d'ar\xC3\xA8ne", "http://kelto.example/fr/news/26",
             "Le <b>tournoi</b> commence &eacute;ventuellement demain.", "Kelto Arena",
             "Sat, 03 Jan 2009 18:30:00 +0100"},
            {"Salon", "http://orvane.example/convention", "Rendez-vous au salon.", "Orvane Convention",
             "Thu, 01 Jan 2009 09:00:00 +0100"}};
}

inline std::vector<FeedItem> twoScriptsFeedItems() {
    return {{"Premier", "http://kelto.example/fr/news/2", "Un", "Kelto", "Tue, 06 Jan 2009 10:00:00 +0100"},
            {"Second", "http://kelto.example/fr/news/1", "Deux", "Miral", "Mon, 05 Jan 2009 10:00:00 +0100"}};
}

inline std::vector<FeedItem> imageSiblingFeedItems() {
    return {
        {"Seul", "http://kelto.example/fr/news/1", "Une news", "Kelto", "Mon, 05 Jan 2009 10:00:00 +0100"},
        unknownItem,
        {"Apres l'image", "http://kelto.example/fr/news/0", "Encore", "Support",
         "Sun, 04 Jan 2009 10:00:00 +0100"}};
}

inline std::vector<FeedItem> markupDescriptionFeedItems() {
    return {
        {"Balises", "http://kelto.example/fr/news/3", "??", "Orvane Web", "Mon, 05 Jan 2009 10:00:00 +0100"},
        {"??", "??", "Texte puis ", "??", "??"}};
}

// How many times `what` stands in `text`.
inline std::size_t count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// The reader's log lines about a feed.
inline const std::string repairLine =
    "Le flux Rss est mal format\xe9, rattrapage en cours, merci de le signaler\n";
inline const std::string loadError = "Impossible de charger le fichier\n";
inline const std::string malformed = "malformed xml\n";

// Each feed of tests/data/news with its items and the log lines reading it gives.
struct FeedCase {
    const char* fixture;
    std::vector<FeedItem> items;
    std::size_t repairLines;
    // An empty list is parsed again when asked for: its error lines come twice.
    std::size_t loadErrors;
    std::size_t malformedLines;
};

inline std::vector<FeedCase> feedCases() {
    return {
        {"normal.xml", normalFeedItems(), 0, 0, 0},
        {"two-scripts.xml", twoScriptsFeedItems(), 1, 0, 0},
        {"image-sibling.xml", imageSiblingFeedItems(), 0, 0, 0},
        {"markup-description.xml", markupDescriptionFeedItems(), 0, 0, 0},
        {"empty.xml", {}, 0, 2, 2},
        {"not-rss.xml", {}, 0, 0, 2},
    };
}

// A feed whose second item carries an opening script tag of scriptSize bytes (3 MiB: under the reader's
// cap) that is never closed: raw in the XML (the document is broken from there on) or inside a CDATA
// description (the document stays valid).
inline std::string hugeFeedWithUnclosedScript(bool insideCdata, std::size_t scriptSize = std::size_t(3)
                                                                                         << 20) {
    auto item = [](int n) {
        return "<item><title>News " + std::to_string(n) + "</title><link>http://kelto.example/" +
               std::to_string(n) + "</link><description>D" + std::to_string(n) +
               "</description><category>Kelto</category>" +
               "<pubDate>Mon, 05 Jan 2009 10:00:00 +0100</pubDate></item>\n";
    };
    std::string script = "<script type=\"text/javascript\">\n";
    const std::string line = "var x = a < b && c > d ? '<div>' : \"</span>\"; // ramble ramble\n";
    while (script.size() < scriptSize)
        script += line;
    std::string feed = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<rss version=\"2.0\"><channel>\n";
    feed += item(1);
    if (insideCdata)
        feed += "<item><title>News 2</title><description><![CDATA[" + script + "]]></description></item>\n";
    else
        feed += item(2) + script;
    feed += item(3);
    feed += "</channel></rss>\n";
    return feed;
}

} // namespace Dravik::Test
