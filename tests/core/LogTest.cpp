/*
 * Writes real lines through the LOG macro and reads logFileName back to check the layout, the time
 * stamp, the length limit and the behaviour with several threads or a file that cannot be opened.
 * logLines splits the file for the tests that judge line by line, while the others search the raw
 * text. The source line number is matched only as digits, so editing the tests breaks nothing, but
 * the patterns contain this file's path and must follow it if it moves.
 */
#include "core/Log.h"
#include "support/Sandbox.h"

#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace Dravik {

using Test::readFile;

namespace {

std::vector<std::string> logLines() {
    std::vector<std::string> lines;
    // getline drops the line feed, so the one that ends the last line gives no extra empty entry
    // and the size equals the number of logged lines.
    std::istringstream in(readFile(logFileName));
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

} // namespace

class LogTest : public Test::Sandbox {};

TEST_F(LogTest, WritesTheFixedLineLayoutForEveryLevel) {
    LOG(ERROR, "Erreur %d", 1);
    LOG(WARN, "Attention");
    LOG(INFO, "Creation du repertoire %s", "./_dravik/");
    LOG(DEBUG, "Taux %.1f%%", 12.5);
    LOG(TRACE, "fin");

    // Level names of four letters carry a padding blank inside the group, so match[1] is "WARN ",
    // while match[2] is the month and match[3] the message.
    const std::regex layout(
        R"(^(ERROR|WARN |INFO |DEBUG|TRACE) \[\d{4}-(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|)"
        R"(Nov|Dec)-\d{2} \d{2}:\d{2}:\d{2}\] \(tests/core/LogTest\.cpp:\d+\) (.*)$)");
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"ERROR", "Erreur 1"},
        {"WARN ", "Attention"},
        {"INFO ", "Creation du repertoire ./_dravik/"},
        {"DEBUG", "Taux 12.5%"},
        {"TRACE", "fin"}};
    std::vector<std::string> lines = logLines();
    ASSERT_EQ(lines.size(), expected.size());
    for (size_t i = 0; i < lines.size(); ++i) {
        std::smatch match;
        ASSERT_TRUE(std::regex_match(lines[i], match, layout)) << lines[i];
        EXPECT_EQ(match[1], expected[i].first);
        EXPECT_EQ(match[3], expected[i].second);
        // Five characters of level and one blank put the bracket at index 6 whatever the level.
        EXPECT_EQ(lines[i][6], '[');
    }
}

TEST_F(LogTest, StampsTheLocalTime) {
    std::time_t before = std::time(nullptr);
    LOG(INFO, "maintenant");
    std::tm local{};
    localtime_r(&before, &local);
    char hour[8];
    std::strftime(hour, sizeof hour, "%H:%M", &local);
    std::string line = readFile(logFileName);
    // The minute may roll over between the two clock reads; the hour and minute almost always agree.
    if (line.find(std::string(" ") + hour + ":") == std::string::npos) {
        std::time_t after = std::time(nullptr);
        localtime_r(&after, &local);
        std::strftime(hour, sizeof hour, "%H:%M", &local);
    }
    EXPECT_NE(line.find(std::string(" ") + hour + ":"), std::string::npos) << line;
}

TEST_F(LogTest, CutsLongLinesAndKeepsTheLineFeed) {
    std::string longText(6000, 'x');
    LOG(INFO, "%s", longText.c_str());
    LOG(INFO, "suivante");
    std::string content = readFile(logFileName);
    size_t firstEnd = content.find('\n');
    ASSERT_NE(firstEnd, std::string::npos);
    // The cut line takes 4095 bytes with its line feed, so the 6000 letters are shortened but the
    // next line still starts on its own.
    EXPECT_EQ(firstEnd + 1, 4095u);
    EXPECT_NE(content.find("suivante", firstEnd), std::string::npos);
}

TEST_F(LogTest, LinesFromSeveralThreadsNeverMix) {
    constexpr int threadCount = 4;
    constexpr int linesPerThread = 300;
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t)
        threads.emplace_back([t] {
            // Each thread repeats its own letter at its own length; thread 2 writes 300 times c,
            // so a foreign letter or a lost piece shows below.
            std::string filler(200 + t * 50, static_cast<char>('a' + t));
            for (int i = 0; i < linesPerThread; ++i)
                LOG(DEBUG, "thread %d line %d %s", t, i, filler.c_str());
        });
    for (std::thread& thread : threads)
        thread.join();

    const std::regex layout(
        R"(^DEBUG \[[^\]]+\] \(tests/core/LogTest\.cpp:\d+\) thread (\d) line \d+ ([a-d]+)$)");
    std::vector<std::string> lines = logLines();
    ASSERT_EQ(lines.size(), static_cast<size_t>(threadCount * linesPerThread));
    for (const std::string& line : lines) {
        std::smatch match;
        ASSERT_TRUE(std::regex_match(line, match, layout)) << line.substr(0, 120);
        int t = std::stoi(match[1]);
        EXPECT_EQ(match[2].str(), std::string(200 + t * 50, static_cast<char>('a' + t)));
    }
}

TEST_F(LogTest, AFileThatCannotBeOpenedLosesTheLineQuietly) {
    // A folder in the file's place cannot be opened for appending, whatever the process's rights.
    std::filesystem::create_directory(logFileName);
    LOG(ERROR, "perdu");
    EXPECT_TRUE(std::filesystem::is_directory(logFileName));
    EXPECT_TRUE(std::filesystem::is_empty(logFileName));
}

TEST_F(LogTest, EmptyingLeavesAnEmptyFile) {
    LOG(INFO, "ancienne ligne");
    emptyLogFile();
    EXPECT_EQ(readFile(logFileName), "");
}

} // namespace Dravik
