/*
 * Checks how the launcher picks its language and writes texts, sizes, speeds and dates in it. The
 * language is one index for the whole process, set directly or by detectLanguage from a
 * replaceable source; localise uses it to choose a part of a "|" text, and the formatters to
 * choose units and decimal sign. Tests therefore set the index before they format, and the fixture
 * puts it back afterwards. Most cases are tables of input and exact expected text, padding
 * included.
 */
#include "core/Localise.h"

#include "support/TestTools.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace Dravik {
namespace {

class LocaliseTest : public ::testing::Test {
protected:
    // Source and index outlive a test. Some sources also capture the test's local variables by
    // reference, so they must not stay installed once it has ended.
    void TearDown() override {
        setSystemLanguageSource(nullptr);
        setLanguageIndex(0);
    }
};

// The order is that of the parts in a localised text: English is part 0, Portuguese part 6.
enum Language { English, French, Spanish, German, Italian, Dutch, Portuguese };

TEST_F(LocaliseTest, PicksThePartOfTheLanguage) {
    const char* options = "Options...|Options...|Opciones...|Optionen...|Opzioni...|Opties|Opções...";
    const char* installing = "Installing |Installation de |Instalar |Installation von |Installazione|Aan het "
                             "installeren|Instalando";
    struct Row {
        int language;
        const char* text;
        const char* expected;
    };
    // A text with too few parts falls back to the first: German is 3, so "one|two|three" gives
    // "one". A part that exists but is empty stays empty, as in "a||c" for French, and parts
    // beyond the seventh are never chosen.
    const Row rows[] = {
        {English, options, "Options..."},
        {Dutch, options, "Opties"},
        {Portuguese, options, "Opções..."},
        {French, installing, "Installation de "},
        {German, installing, "Installation von "},
        {German, "one|two|three", "one"},
        {Spanish, "one|two|three", "three"},
        {Italian, "no separator", "no separator"},
        {French, "a||c", ""},
        {French, "|b", "b"},
        {English, "", ""},
        {Portuguese, "0|1|2|3|4|5|6|7", "6"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        setLanguageIndex(row.language);
        EXPECT_EQ(localise(row.text), row.expected);
    }
}

TEST_F(LocaliseTest, LanguageFollowsTheCanonicalName) {
    struct Row {
        const char* name;
        int language;
    };
    // Only language, underscore and country together count, in either case: "PT_pt" is Portuguese,
    // while "fr" alone or "de_DE.UTF-8" with its suffix gives English.
    const Row rows[] = {{"fr_FR", French},        {"fr_BE", French},     {"es_ES", Spanish},
                        {"de_DE", German},        {"it_IT", Italian},    {"nl_NL", Dutch},
                        {"pt_BR", Portuguese},    {"PT_pt", Portuguese}, {"en_US", English},
                        {"fr", English},          {"pt", English},       {"sr_RS@latin", English},
                        {"de_DE.UTF-8", English}, {"ja_JP", English},    {"", English}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(languageIndexForName(row.name), row.language);
        setSystemLanguageSource([&row] { return std::optional<std::string>(row.name); });
        // Starting from French shows that an unknown name such as "ja_JP" sets English and does
        // not merely leave the index alone.
        setLanguageIndex(French);
        detectLanguage();
        EXPECT_EQ(getLanguageIndex(), row.language);
    }

    // No language found, or no source installed yet: English.
    setSystemLanguageSource([] { return std::optional<std::string>(); });
    setLanguageIndex(German);
    detectLanguage();
    EXPECT_EQ(getLanguageIndex(), English);
    setSystemLanguageSource(nullptr);
    setLanguageIndex(German);
    detectLanguage();
    EXPECT_EQ(getLanguageIndex(), English);
}

// The GUI's source asks the toolkit, which only the GUI thread may do: the name it read there while
// detecting is the one every other thread gets (the statistics report reads it on Core's thread).
TEST_F(LocaliseTest, SystemLanguageIsReadOnceOnTheDetectingThread) {
    std::mutex mutex;
    std::vector<std::thread::id> readers;
    // Each call of the source notes its thread, so the list at the end shows both how often it was
    // asked and from where.
    setSystemLanguageSource([&] {
        std::lock_guard lock(mutex);
        readers.push_back(std::this_thread::get_id());
        return std::optional<std::string>("fr_FR");
    });
    std::thread::id guiThread;
    std::thread gui([&] {
        guiThread = std::this_thread::get_id();
        detectLanguage();
    });
    // Joined before the second thread starts, so the name has been read by the time that thread
    // asks for it.
    gui.join();
    std::optional<std::string> seen;
    // Asked twice, to show that neither the first nor a repeated question reaches the source
    // again.
    std::thread core([&] {
        seen = systemLanguageName();
        seen = systemLanguageName();
    });
    core.join();
    EXPECT_EQ(seen, std::optional<std::string>("fr_FR"));
    EXPECT_EQ(getLanguageIndex(), French);
    std::lock_guard lock(mutex);
    // Exactly one reading, on the detecting thread; a second entry of either thread would fail.
    EXPECT_EQ(readers, std::vector<std::thread::id>{guiThread});
}

TEST_F(LocaliseTest, SizesAndSpeedsInEnglish) {
    struct Row {
        double value;
        const char* size;
        const char* speed;
    };
    // Sizes have four significant digits, padded to four places; speeds have three, padded to two.
    // The unit is chosen before rounding: 1023.99 stays in bytes and shows as "1024 B", or "1020
    // B/s" with three digits. 100000 / 1024 = 97.656 gives "97.66 kB" and "97.7 kB/s". Beyond TB
    // the division goes on without a unit name, so 2^70 still shows as 1.
    const Row rows[] = {
        {0, "   0 B", " 0 B/s"},
        {5, "   5 B", " 5 B/s"},
        // Three digits for a speed: what rounds to 1000 or more is written out, never "1e+03".
        {999.4, "999.4 B", "999 B/s"},
        {999.5, "999.5 B", "1000 B/s"},
        {1000, "1000 B", "1000 B/s"},
        {1023.99, "1024 B", "1020 B/s"},
        {1023 * 1024.0, "1023 kB", "1020 kB/s"},
        {1023.99 * 1024 * 1024, "1024 MB", "1020 MB/s"},
        {0.00001, "0.00001 B", "0.00001 B/s"},
        {1024, "   1 kB", " 1 kB/s"},
        {1536, " 1.5 kB", "1.5 kB/s"},
        {100000, "97.66 kB", "97.7 kB/s"},
        {123456789, "117.7 MB", "118 MB/s"},
        {3.5 * 1024 * 1024 * 1024, " 3.5 GB", "3.5 GB/s"},
        {std::pow(2.0, 40), "   1 TB", " 1 TB/s"},
        {std::pow(2.0, 50), "   1 nounit", " 1 nounit"},
        {std::pow(2.0, 70), "   1 nounit", " 1 nounit"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.value);
        EXPECT_EQ(formatSize(row.value), row.size);
        EXPECT_EQ(formatSpeed(row.value), row.speed);
    }
    // Inside a sentence nothing is aligned.
    EXPECT_EQ(formatSizeInText(1536), "1.5 kB");
    EXPECT_EQ(formatSizeInText(5), "5 B");
    EXPECT_EQ(formatSizeInText(123456789), "117.7 MB");
}

// Bytes as each language writes them (never the bit's "b"), with its decimal sign.
TEST_F(LocaliseTest, UnitsAndDecimalSignFollowTheLanguage) {
    struct Row {
        int language;
        double value;
        const char* size;
        const char* speed;
    };
    // 40714 / 1024 = 39.759, so "39,76" as a size and "39,8" as a speed. Spanish spells out
    // "bytes" but keeps "kB" above that, and "nounit" is neither translated nor followed by "/s".
    const Row rows[] = {
        {French, 0, "   0 o", " 0 o/s"},
        {French, 40714, "39,76 ko", "39,8 ko/s"},
        {Spanish, 0, "   0 bytes", " 0 bytes/s"},
        {Spanish, 1536, " 1,5 kB", "1,5 kB/s"},
        {German, 5, "   5 B", " 5 B/s"},
        {German, 1024, "   1 kB", " 1 kB/s"},
        {German, 40714, "39,76 kB", "39,8 kB/s"},
        {Italian, 1048576, "   1 MB", " 1 MB/s"},
        {Italian, 12, "  12 B", "12 B/s"},
        {Dutch, 1073741824, "   1 GB", " 1 GB/s"},
        {Dutch, 123456789, "117,7 MB", "118 MB/s"},
        {Portuguese, 0, "   0 B", " 0 B/s"},
        {Portuguese, 3.5 * 1024 * 1024 * 1024, " 3,5 GB", "3,5 GB/s"},
        {English, 40714, "39.76 kB", "39.8 kB/s"},
        {French, std::pow(2.0, 40), "   1 To", " 1 To/s"},
        {German, std::pow(2.0, 40), "   1 TB", " 1 TB/s"},
        {Spanish, std::pow(2.0, 50), "   1 nounit", " 1 nounit"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.size);
        setLanguageIndex(row.language);
        EXPECT_EQ(formatSize(row.value), row.size);
        EXPECT_EQ(formatSpeed(row.value), row.speed);
    }
}

// The window's language decides the decimal sign, not the C library's locale (which the toolkit may set).
TEST_F(LocaliseTest, DecimalSignIsTheLanguagesInAnyLocale) {
    // While this object lives, the C library itself writes a decimal comma, so English sizes keep
    // their point only if the formatter does not rely on that locale.
    Dravik::Test::DecimalCommaLocale french;
    ASSERT_TRUE(french.active()) << "no French locale: scripts/install-deps.sh installs the locales package";
    setLanguageIndex(English);
    EXPECT_EQ(formatSize(1536), " 1.5 kB");
    EXPECT_EQ(formatSpeed(100000), "97.7 kB/s");
    setLanguageIndex(French);
    EXPECT_EQ(formatSize(1536), " 1,5 ko");
    EXPECT_EQ(formatSize(123456789), "117,7 Mo");
    EXPECT_EQ(formatSpeed(100000), "97,7 ko/s");
    // Rounded to 1020 the number has no decimals, and no sign for thousands may appear either.
    EXPECT_EQ(formatSpeed(1023.99), "1020 o/s");
}

// Infinity stays infinite however often it is divided by 1024, so scaling it must not wait for a
// small value; the result keeps the unit "B". NaN is padded to four places like any size.
TEST_F(LocaliseTest, InfiniteSpeedStillFormats) {
    const double infinite = std::numeric_limits<double>::infinity();
    EXPECT_EQ(formatSpeed(infinite), "inf B/s");
    EXPECT_EQ(formatSize(std::nan("")), " nan B");
}

TEST_F(LocaliseTest, DatePatternFillsDayMonthYear) {
    struct Row {
        int language;
        const char* expected;
    };
    // Day and month are written without a leading zero, and the sign between the numbers comes
    // from the language's own pattern.
    const Row rows[] = {{English, "5/3/2009"}, {French, "5/3/2009"},     {German, "5.3.2009"},
                        {Dutch, "5-3-2009"},   {Portuguese, "5-3-2009"}, {Italian, "5/3/2009"}};
    for (const Row& row : rows) {
        setLanguageIndex(row.language);
        EXPECT_EQ(fillDatePattern(localise(datePattern), 5, 3, 2009), row.expected);
    }
    setLanguageIndex(German);
    EXPECT_EQ(fillDatePattern(localise(datePattern), 31, 12, 1999), "31.12.1999");
}

TEST_F(LocaliseTest, DatePatternTakesOnlyTheThreeNumbersAndPercentSigns) {
    struct Row {
        const char* pattern;
        std::optional<std::string> expected;
    };
    // "%1%", "%2%" and "%3%" are day, month and year, in any order and not all required; "%%" is a
    // percent sign. Anything else after a percent sign gives no date at all: printf forms, a
    // number without its closing sign, or the single sign left over in "%3%%". The long row of
    // digits would not fit a 64-bit integer and must be refused like the others.
    const Row rows[] = {
        {"%3%-%2%-%1%", "1999-12-31"},
        {"%2%/%3%", "12/1999"}, // a number left out
        {"le %1% (100%%)", "le 31 (100%)"},
        {"", ""},
        {"%4%", std::nullopt},
        {"%1", std::nullopt},
        {"%s", std::nullopt},
        {"%1$d", std::nullopt},
        {"%999999999999999999999909 MT", std::nullopt},
        {"%1%/%2%/%3%%", std::nullopt},
    };
    for (const Row& row : rows)
        EXPECT_EQ(fillDatePattern(row.pattern, 31, 12, 1999), row.expected) << row.pattern;
}

} // namespace
} // namespace Dravik
