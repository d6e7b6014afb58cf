/*
 * Checks the text values that go into two reports, one about the machine and one about a download.
 * The tests begin with the building blocks, percent encoding and number formatting, then compare
 * whole field lists built from a fixed hardware source or from a size and two clock times. Names,
 * order and already encoded values all count in those comparisons. The last test repeats the
 * number checks while the process runs under a decimal-comma locale, because that shared state
 * must not change what a report says.
 */
#include "net/Reports.h"

#include "system/IHardwareInformation.h"

#include "support/TestTools.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace Dravik {

namespace {

// Fixed values, each different, so a field that reads the wrong getter shows.
class FixedHardware : public IHardwareInformation {
public:
    std::int64_t getCpuFrequency() const override { return 3579545; }
    std::int32_t getCpuCount() const override { return 8; }
    std::uint64_t getMemorySize() const override { return 17179869184ull; }
    std::uint64_t getDiskSize() const override { return 500107862016ull; }
    std::string getOsVersion() const override { return "6.1.0."; }
    std::string getOsSubVersion() const override { return subVersion; }
    std::string getLocale() const override { return "fr"; }
    float getTimeZoneDifference() const override { return timeZone; }
    std::int32_t getScreenWidth() const override { return 1920; }
    std::int32_t getScreenHeight() const override { return 1080; }
    std::int32_t getScreenCount() const override { return 2; }
    std::string getGraphicsCard() const override { return card; }

    // The space and the ampersand make a missing encoding visible. Tests reassign timeZone to
    // reach negative and fractional offsets.
    std::string subVersion = "Service Pack 3";
    std::string card = "Radeon & Co";
    float timeZone = 1.0f;
};

TEST(PercentEncode, KeepsOnlyLettersDigitsSlashAndDot) {
    struct Row {
        std::string text, encoded;
    };
    // Each byte is encoded alone as % and two upper-case hexadecimal digits, so the pair C3 A9
    // becomes %C3%A9. Even - and _ are encoded. The row with a zero byte passes its length, 3,
    // because a string built from the bare literal would end at that byte.
    const Row rows[] = {
        {"", ""},
        {"Az09/.", "Az09/."},
        {"http://host/kelto_1.2.7z", "http%3A//host/kelto%5F1.2.7z"},
        {"a-b c&d=e+f%", "a%2Db%20c%26d%3De%2Bf%25"},
        {"~_!*'()", "%7E%5F%21%2A%27%28%29"},
        {std::string("\x00\x01\x7F", 3), "%00%01%7F"},
        {"\xC3\xA9\xFF", "%C3%A9%FF"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(percentEncode(row.text), row.encoded) << row.encoded;
}

TEST(ReportNumbers, ShortestGeneralForms) {
    struct FloatRow {
        float value;
        const char* text;
    };
    // One third has no exact float: nine significant digits show the stored value as 0.333333343.
    // Trailing zeros and a bare point go, so 1.0f gives 1.
    const FloatRow floats[] = {
        {1.0f, "1"},     {-5.0f, "-5"}, {5.5f, "5.5"},     {-3.5f, "-3.5"},
        {5.75f, "5.75"}, {0.0f, "0"},   {12.75f, "12.75"}, {1.0f / 3.0f, "0.333333343"}};
    for (const FloatRow& row : floats)
        EXPECT_EQ(formatFloat(row.value), row.text);

    struct DoubleRow {
        double value;
        const char* text;
    };
    // 9007199254740993 is 2^53 + 1, which a double cannot hold, so the literal is already
    // 9007199254740992 before formatting. The twenty-digit value has more digits than the
    // seventeen kept and therefore takes an exponent.
    const DoubleRow doubles[] = {{15728640.0, "15728640"},
                                 {0.0, "0"},
                                 {3221225472.0, "3221225472"},
                                 {9007199254740993.0, "9007199254740992"},
                                 {12345678901234567890.0, "1.2345678901234567e+19"},
                                 {0.5, "0.5"}};
    for (const DoubleRow& row : doubles)
        EXPECT_EQ(formatDouble(row.value), row.text);
}

TEST(HardwareReportFields, FifteenFieldsInOrderEachEncoded) {
    FixedHardware hardware;
    // 4000000000 would turn negative in a signed 32-bit integer, and the memory size, 2^34, would
    // become 0 in 32 bits, so a narrowed field fails the comparison.
    ReportFields fields = hardwareReportFields(hardware, 4000000000u);
    // The values of gamename and osname come from no getter of FixedHardware. Other checks read
    // this list by position, 9 being difftimezone, so a field inserted in the middle breaks them
    // too.
    const ReportFields expected = {
        {"gamename", "kelto"},
        {"cpufreq", "3579545"},
        {"cpucore", "8"},
        {"memory", "17179869184"},
        {"disksize", "500107862016"},
        {"osname", "WINDOWS"},
        {"osversion", "6.1.0."},
        {"ossubver", "Service%20Pack%203"},
        {"locale", "fr"},
        {"difftimezone", "1"},
        {"screenx", "1920"},
        {"screeny", "1080"},
        {"screenamount", "2"},
        {"graphiccard", "Radeon%20%26%20Co"},
        {"number", "4000000000"},
    };
    EXPECT_EQ(fields, expected);

    hardware.timeZone = -3.5f;
    // The minus sign is outside the kept characters, so a negative offset reaches the report as
    // %2D.
    EXPECT_EQ(hardwareReportFields(hardware, 1)[9].second, "%2D3.5");
}

TEST(DownloadReportFields, SizeDurationAndSpeed) {
    using namespace std::chrono;
    // Only the distance between the two times matters, so the test adds durations to one reading
    // and never waits.
    const ReportClock::time_point start = ReportClock::now();
    const std::string url = "http://127.0.0.1:8741/kelto_patch.7z";

    auto fields = downloadReportFields(url, 15728640.0, start, start + seconds(30));
    ASSERT_TRUE(fields.has_value());
    // The speed is bytes per second: 15728640 / 30 = 524288.
    const ReportFields expected = {{"url", "http%3A//127.0.0.1%3A8741/kelto%5Fpatch.7z"},
                                   {"size", "15728640"},
                                   {"duration", "30"},
                                   {"speed", "524288"}};
    EXPECT_EQ(*fields, expected);

    // Fractions of a second are dropped from the duration, the speed is truncated.
    fields = downloadReportFields(url, 1000.0, start, start + milliseconds(2999));
    ASSERT_TRUE(fields.has_value());
    // 2999 ms counts as 2 seconds, and the speed divides by that whole count: 1000 / 2 = 500,
    // where 2.999 s would give 333.
    EXPECT_EQ((*fields)[2].second, "2");
    EXPECT_EQ((*fields)[3].second, "500");
    fields = downloadReportFields(url, 1000.0, start, start + seconds(3));
    EXPECT_EQ((*fields)[3].second, "333");

    // Nothing to report: under one second, a time unknown, or a clock that went back.
    EXPECT_FALSE(downloadReportFields(url, 1000.0, start, start + milliseconds(999)));
    // Equal times would leave zero seconds to divide by.
    EXPECT_FALSE(downloadReportFields(url, 1000.0, start, start));
    EXPECT_FALSE(downloadReportFields(url, 1000.0, std::nullopt, start));
    EXPECT_FALSE(downloadReportFields(url, 1000.0, start, std::nullopt));
    EXPECT_FALSE(downloadReportFields(url, 1000.0, start, start - seconds(5)));
}

TEST(ReportNumbers, DecimalPointWhateverTheLocale) {
    // A GUI in French sets a decimal-comma locale for the whole process; the server still reads points.
    Dravik::Test::DecimalCommaLocale french;
    ASSERT_TRUE(french.active()) << "no French locale: scripts/install-deps.sh installs the locales package";
    char check[16];
    // snprintf follows the C locale, so "5,5" proves the comma is in force; without this check the
    // expectations below could pass under a point locale and prove nothing.
    std::snprintf(check, sizeof check, "%.1f", 5.5);
    ASSERT_STREQ(check, "5,5") << "the locale has no decimal comma";

    EXPECT_EQ(formatFloat(5.5f), "5.5");
    EXPECT_EQ(formatFloat(-3.5f), "-3.5");
    EXPECT_EQ(formatDouble(0.5), "0.5");
    EXPECT_EQ(formatDouble(12345678901234567890.0), "1.2345678901234567e+19");

    FixedHardware hardware;
    hardware.timeZone = 5.75f;
    ReportFields fields = hardwareReportFields(hardware, 1234567);
    EXPECT_EQ(fields[9], (std::pair<std::string, std::string>{"difftimezone", "5.75"}));
    // Whole numbers are checked as well, since a locale can also bring a thousands separator.
    EXPECT_EQ(fields[3].second, "17179869184");
    EXPECT_EQ(fields[14].second, "1234567");

    const ReportClock::time_point start = ReportClock::now();
    // The half byte forces a decimal point into the size, while the speed, 1572864.5 / 2 =
    // 786432.25, is cut to 786432.
    auto download = downloadReportFields("http://h/a.7z", 1572864.5, start, start + std::chrono::seconds(2));
    ASSERT_TRUE(download.has_value());
    EXPECT_EQ((*download)[1].second, "1572864.5");
    EXPECT_EQ((*download)[3].second, "786432");
}

} // namespace
} // namespace Dravik
