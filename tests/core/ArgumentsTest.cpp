/*
 * Runs interpretArguments over a table of command lines and compares the replacement target and
 * the invalid flag it returns. The launcher's own name is an input too: "rescue" gives
 * "Dravik.exe" under "_drk.exe" but nothing under "Dravik.exe". No process or real file is
 * involved, since the existence check is a lookup in a fixed set of names.
 */
#include "core/Arguments.h"
#include "support/Sandbox.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>

namespace Dravik {

class ArgumentsTest : public Test::Sandbox {};

TEST_F(ArgumentsTest, ChoosesTheReplacementTarget) {
    struct Row {
        std::deque<std::string> arguments;
        std::string ownName;
        bool invalid;
        std::optional<std::string> target;
    };
    const std::set<std::string> existing = {"Dravik.exe", "Launcher.exe"};
    // "--Missing.exe" is not in the set, so the target falls back to "Dravik.exe", while
    // "Other.exe" after "-r" is taken without being there.
    const std::vector<Row> rows = {
        {{}, "Dravik.exe", false, std::nullopt},
        {{"--Launcher.exe"}, "_drk.exe", false, "Launcher.exe"},
        {{"--Missing.exe"}, "_drk.exe", false, "Dravik.exe"},
        {{"--"}, "_drk.exe", false, "Dravik.exe"},
        {{"--rename", "Other.exe"}, "Dravik.exe", false, "Other.exe"},
        {{"-r", "Other.exe"}, "Dravik.exe", false, "Other.exe"},
        {{"--rename"}, "Dravik.exe", true, std::nullopt},
        {{"-r"}, "Dravik.exe", true, std::nullopt},
        {{"--Launcher.exe", "--rename"}, "_drk.exe", true, std::nullopt},
        {{" "}, "_drk.exe", false, std::nullopt},
        {{"rescue"}, "_drk.exe", false, "Dravik.exe"},
        {{""}, "_drk.exe", false, "Dravik.exe"},
        {{"rescue"}, "Dravik.exe", false, std::nullopt},
        {{"rescue"}, "_drk.exe.bak", false, std::nullopt},
        // Once a target is set, other arguments are ignored, but "--x" and "-r" still override it.
        {{"--Launcher.exe", "rescue"}, "_drk.exe", false, "Launcher.exe"},
        {{"-r", "A.exe", "--Launcher.exe"}, "Dravik.exe", false, "Launcher.exe"},
        {{"--Launcher.exe", "-r", "B.exe"}, "Dravik.exe", false, "B.exe"},
        {{"-r", "--rename"}, "Dravik.exe", false, "--rename"},
    };
    for (const Row& row : rows) {
        std::string description;
        // The brackets keep an empty argument, "[]", apart from a blank one, "[ ]", in a failure
        // message.
        for (const std::string& argument : row.arguments)
            description += "[" + argument + "]";
        ArgumentsResult result = interpretArguments(
            row.arguments, row.ownName, [&](const std::string& name) { return existing.count(name) > 0; });
        EXPECT_EQ(result.invalid, row.invalid) << description;
        EXPECT_EQ(result.replacementTarget, row.target) << description;
    }
}

} // namespace Dravik
