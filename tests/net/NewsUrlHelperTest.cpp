/*
 * Checks which news feed address belongs to a game id and a language. The expected addresses are
 * put together by three small helpers, one for each site, from the hosts in BuildSettings. The
 * language is either passed as an index or taken from the display language, and an unknown index
 * must give the English feed and a log entry.
 */
#include "net/NewsUrlHelper.h"

#include "BuildSettings.h"
#include "core/Localise.h"
#include "support/Sandbox.h"

#include <gtest/gtest.h>

#include <string>

namespace Dravik {

namespace {

std::string kelto(const std::string& code) {
    return std::string("http://") + BuildSettings::newsHostKelto + "/" + code + "/rss/news.xml";
}
std::string arena(const std::string& code) {
    return std::string("http://") + BuildSettings::newsHostArena + "/" + code + "/rss/rss.php";
}
std::string miral(const std::string& code) {
    return std::string("http://") + BuildSettings::newsHostMiral + "/" + code + "/rss/rss.xml";
}

} // namespace

TEST(NewsUrlHelper, AddressFollowsTheGameFamilyAndTheLanguage) {
    struct Row {
        const char* gameId;
        int language;
        std::string address;
    };
    // The indexes 0 to 6 stand for en, fr, es, de, it, nl and pt. An id that belongs to no family
    // gives an empty address, whatever the language. "keltoarena" also begins with "kelto", so
    // matching by prefix would send it to the wrong site.
    const Row rows[] = {
        {"kelto", 0, kelto("en")},
        {"kelto", 1, kelto("fr")},
        {"kelto", 2, kelto("es")},
        {"kelto", 3, kelto("de")},
        {"kelto", 4, kelto("it")},
        {"kelto", 5, kelto("nl")},
        {"kelto", 6, kelto("pt")},
        {"kelto2", 3, kelto("de")},
        {"keltoBeta", 6, kelto("pt")},
        // The arena and Miral sites exist in English, French and German only.
        {"keltoarena", 0, arena("en")},
        {"keltoarena", 1, arena("fr")},
        {"keltoarena", 2, arena("en")},
        {"keltoarena", 3, arena("de")},
        {"keltoarena", 4, arena("en")},
        {"keltoarena", 5, arena("en")},
        {"keltoarena", 6, arena("en")},
        {"miral", 0, miral("en")},
        {"miral", 1, miral("fr")},
        {"miral", 2, miral("en")},
        {"miral", 3, miral("de")},
        {"miral", 4, miral("en")},
        {"miral", 5, miral("en")},
        {"miral", 6, miral("en")},
        {"miralClosed", 1, miral("fr")},
        // Game ids are compared exactly.
        {"Kelto", 1, ""},
        {"keltobeta", 1, ""},
        {"kelto-arena", 0, ""},
        {"", 0, ""},
        {"zantorel", 1, ""},
    };
    for (const Row& row : rows)
        EXPECT_EQ(NewsUrlHelper::getNewsUrl(row.gameId, row.language), row.address)
            << row.gameId << " " << row.language;
}

TEST(NewsUrlHelper, DisplayLanguageChoosesTheFeed) {
    struct Row {
        int language;
        const char* gameId;
        std::string address;
    };
    // Index 2 appears with two families: Spanish for kelto, but English for miral, which has no
    // Spanish site.
    const Row rows[] = {
        {1, "kelto", kelto("fr")},      {2, "miral", miral("en")}, {2, "kelto", kelto("es")},
        {3, "keltoarena", arena("de")}, {0, "miral", miral("en")},
    };
    for (const Row& row : rows) {
        setLanguageIndex(row.language);
        EXPECT_EQ(NewsUrlHelper::getNewsUrl(row.gameId), row.address) << row.gameId << " " << row.language;
    }
    // The display language is global and would otherwise carry over into later tests.
    setLanguageIndex(0);
}

using NewsUrlHelperLog = Test::Sandbox;

TEST_F(NewsUrlHelperLog, UnknownLanguageFallsBackToEnglishAndSaysSo) {
    // 7 lies just past the last known index, -1 just below the first.
    for (int language : {7, -1, 42}) {
        EXPECT_EQ(NewsUrlHelper::getNewsUrl("kelto", language), kelto("en")) << language;
        EXPECT_EQ(NewsUrlHelper::getNewsUrl("miral", language), miral("en")) << language;
    }
    const std::string log = Dravik::Test::readFile("logs.log");
    EXPECT_NE(log.find("INFO  "), std::string::npos);
    // The search ends at the colon, so the test does not depend on the line number that follows
    // it.
    EXPECT_NE(log.find("(src/net/NewsUrlHelper.cpp:"), std::string::npos);
    EXPECT_NE(log.find("Unknown requested news langage - set to english.\n"), std::string::npos);

    // Entries from the loop above must not count; 6 is the highest index that is still known.
    std::filesystem::remove("logs.log");
    NewsUrlHelper::getNewsUrl("kelto", 6);
    EXPECT_FALSE(std::filesystem::exists("logs.log")) << "a known language logs nothing";
}

} // namespace Dravik
