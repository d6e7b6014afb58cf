/*
 * Checks how command lines are built, cut after the program name and split into arguments.
 * Expected values come from fixed tables, from CommandLineToArgvW as an independent reader, and
 * from a helper process that writes what it received to a report file. The last needs the sandbox,
 * because the helper writes into the current folder it inherits from the test.
 */
#include "stringHelper/WindowsCommandLine.h"

#include "stringHelper/StringHelper.h"
#include "support/Sandbox.h"
#include "support/WindowsProcesses.h"
#include "system/WindowsText.h"

#include <gtest/gtest.h>
#include <windows.h>
// Needs the declarations of windows.h first.
#include <shellapi.h>

#include <sstream>
#include <string>
#include <vector>

namespace Dravik {
namespace {

using Test::ChildProcess;
using Test::helperProgram;
using Test::readFile;

TEST(TextAfterProgramName, SkipsTheNameAsTheRuntimeDoes) {
    struct Row {
        std::string line;
        std::string arguments;
    };
    // Quotes toggle, they do not end the name: in C:\"Program Files"\Kelto\Dravik.exe the quoted
    // blank is part of it, and in "Dravik.exe"-r the -r still belongs to the name, which leaves no
    // arguments. Blanks right after the name are dropped, while later ones, even at the end, are
    // kept.
    const Row rows[] = {
        {R"("C:\Program Files\Kelto\Dravik.exe" --Dravik.exe)", "--Dravik.exe"},
        {R"(C:\"Program Files"\Kelto\Dravik.exe -r x)", "-r x"},
        {"Dravik.exe   -r  x", "-r  x"},
        {"Dravik.exe\t\ta ", "a "},
        {"Dravik.exe", ""},
        {"Dravik.exe   ", ""},
        {R"("Dravik.exe"-r)", ""},
        {R"("Dravik.exe" "" b)", R"("" b)"},
        {R"("unterminated name)", ""},
        {"", ""},
    };
    for (const Row& row : rows)
        EXPECT_EQ(textAfterProgramName(row.line), row.arguments) << row.line;
}

// The system's own reading of a command line is the judge.
TEST(BuildCommandLine, TheSystemReadsBackEveryArgument) {
    const std::vector<std::vector<std::string>> rows = {
        {"Kelto.exe"},
        {"_drk.exe", "--Dravik.exe"},
        {"C:\\Program Files\\Kelto\\Kelto.exe", "two words", "", "x"},
        {"p.exe", "trailing\\", "trailing space\\", "a\\\\b", "a\\\"b", "\"", "\\\\\"", "tab\there",
         "new\nline"},
        {"p.exe", "caf\xC3\xA9", "\xE6\x95\xB0\xE6\x8D\xAE \xE2\x9C\x93"},
    };
    for (const std::vector<std::string>& arguments : rows) {
        const std::string line = buildCommandLine(arguments);
        int count = 0;
        wchar_t** read = CommandLineToArgvW(utf16FromUtf8(line)->c_str(), &count);
        ASSERT_NE(read, nullptr);
        std::vector<std::string> back;
        // The array and its strings are one allocation, so each argument is converted into a
        // string of its own before the single LocalFree.
        for (int index = 0; index < count; ++index)
            back.push_back(utf8FromUtf16(read[index]));
        LocalFree(read);
        EXPECT_EQ(back, arguments) << line;
    }
    EXPECT_EQ(buildCommandLine({"_drk.exe", "--Dravik.exe"}), "_drk.exe --Dravik.exe")
        << "quoted only when needed";
}

class RawCommandLineTest : public Test::Sandbox {};

// What a started process finds as its raw command line, and how the launcher splits it.
TEST_F(RawCommandLineTest, AProcessReadsTheTextAfterItsName) {
    const std::wstring program = helperProgram().wstring();
    ChildProcess child(program, L"\"" + program + L"\"   report report.txt  a  \"b c\" --Dravik.exe");
    ASSERT_TRUE(child.started());
    ASSERT_EQ(child.wait(), 0u);

    std::istringstream report(readFile("report.txt"));
    std::string line;
    std::string raw;
    std::vector<std::string> split;
    while (std::getline(report, line)) {
        // rfind from position 0 is a prefix test; the module: and argv: lines of the report match
        // neither branch and are skipped.
        if (line.rfind("raw:", 0) == 0)
            raw = line.substr(4);
        else if (line.rfind("split:", 0) == 0)
            split.push_back(line.substr(6));
    }
    EXPECT_EQ(raw, "report report.txt  a  \"b c\" --Dravik.exe");
    // Each blank separates, so the two blanks after report.txt enclose an empty argument, as do
    // the two after a. The quoted blank in "b c" does not split.
    EXPECT_EQ(split, (std::vector<std::string>{"report", "report.txt", "", "a", "", "b c", "--Dravik.exe"}));
    EXPECT_EQ(splitCommandLine(raw), split);
}

} // namespace
} // namespace Dravik
