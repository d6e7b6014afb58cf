/*
 * Checks how a command line is cut into arguments, and that an unclosed quote is logged while the
 * arguments are still returned.
 */
#include "core/Log.h"
#include "stringHelper/StringHelper.h"
#include "support/Sandbox.h"

#include <gtest/gtest.h>

namespace Dravik {

using Test::readFile;

class SplitCommandLineTest : public Test::Sandbox {};

TEST_F(SplitCommandLineTest, SplitsAsTheLauncherReadsArguments) {
    struct Row {
        std::string text;
        std::vector<std::string> expected;
        bool quoteError;
    };
    // Only a space outside quotes separates; a tab does not. A leading or doubled space yields an
    // empty argument, a trailing one does not. Quotes vanish even inside a word, so x"y"z gives
    // xyz.
    const std::vector<Row> rows = {
        {"", {}, false},
        {"a b", {"a", "b"}, false},
        {"a  b", {"a", "", "b"}, false},
        {R"("C:\Program Files\Kelto\Dravik.exe" -r)", {R"(C:\Program Files\Kelto\Dravik.exe)", "-r"}, false},
        {"a ", {"a"}, false},
        {" a", {"", "a"}, false},
        {R"(a "b c)", {"a", "b c"}, true},
        {R"(x"y"z)", {"xyz"}, false},
        {"\" \"", {" "}, false},
        {"a\tb", {"a\tb"}, false},
        {"Kelto.exe", {"Kelto.exe"}, false},
    };
    for (const Row& row : rows) {
        // Emptied for each row, or an earlier row's error would count for this one.
        emptyLogFile();
        EXPECT_EQ(splitCommandLine(row.text), row.expected) << row.text;
        bool logged = readFile(logFileName).find("ERROR") != std::string::npos &&
                      readFile(logFileName).find("Erreur de syntaxe sur les parametres : pb de quotes") !=
                          std::string::npos;
        EXPECT_EQ(logged, row.quoteError) << row.text;
    }
}

} // namespace Dravik
