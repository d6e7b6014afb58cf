/*
 * Checks that a program finds its own file, both for the running test program and for a copy of
 * the helper started from another folder. The copy writes its path to a report file, which the
 * test reads once the process has ended.
 */
#include "system/ExecutablePath.h"

#include "support/Sandbox.h"
#include "support/WindowsProcesses.h"
#include "system/DefaultGameFolder.h"
#include "system/WindowsText.h"

#include <gtest/gtest.h>

#include <string>

namespace fs = std::filesystem;

namespace Dravik {
namespace {

using Test::ChildProcess;
using Test::helperProgram;
using Test::readFile;

class ExecutablePathTest : public Test::Sandbox {
protected:
    // Where the helper, copied into `folder` and run from there, says it runs.
    std::string reportedPath(const fs::path& folder) {
        fs::create_directories(folder);
        const fs::path copy = fs::absolute(folder) / "Dravik.exe";
        fs::copy_file(helperProgram(), copy);
        ChildProcess child({copy.wstring(), L"report", fs::absolute("report.txt").wstring()});
        EXPECT_TRUE(child.started());
        EXPECT_EQ(child.wait(), 0u);
        std::string report = readFile("report.txt");
        std::size_t end = report.find('\n');
        // The first line of the report is "module:" and the path; 7 is the length of that prefix,
        // and the cut stops before the line feed.
        return report.substr(7, end - 7);
    }
};

TEST_F(ExecutablePathTest, TheRunningProgramsOwnFile) {
    const fs::path self = fs::path(*utf16FromUtf8(runningExecutablePath()));
    EXPECT_TRUE(self.is_absolute());
    // Tied to the name the test program is built under, so renaming that target means changing
    // this line.
    EXPECT_EQ(self.filename().wstring(), L"windows_unit_system.exe");
    EXPECT_TRUE(fs::is_regular_file(self));
}

// A folder name outside the code page comes back as UTF-8, whole.
TEST_F(ExecutablePathTest, FolderNamesOutsideTheCodePage) {
    const fs::path folder = fs::path(u8"Jeux Zo\u00EB \u6570\u636E \u2713");
    // Both sides are UTF-8, so a character lost through the code page would show as a difference.
    EXPECT_EQ(reportedPath(folder), utf8FromUtf16((fs::absolute(folder) / "Dravik.exe").wstring()));
}

TEST(DefaultGameFolder, ProgramFiles) {
    EXPECT_EQ(defaultGameFolder(), "C:\\Program Files\\Kelto");
}

} // namespace
} // namespace Dravik
