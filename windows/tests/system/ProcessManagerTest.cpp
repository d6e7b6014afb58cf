/*
 * Starts a real helper program through ProcessManager::launch, lets it write what it saw to a
 * file, and reads that file once the process has ended. The report holds lines marked "argv:",
 * "split:" and "module:", and each test filters out the kind it compares. Tests that pass a
 * callback share two globals, so they set the call count to zero before launching. Failed starts
 * are judged by the return value, the callback and the log.
 */
#include "system/ProcessManager.h"

#include "support/Sandbox.h"
#include "support/WindowsProcesses.h"
#include "system/WindowsText.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace Dravik {
namespace {

using Test::helperProgram;
using Test::NamedEvent;
using Test::narrow;
using Test::readFile;
using Test::readLog;
using Test::waitForProcessId;
using Test::writeFile;

// Gives the rest of each matching line, in order. A line that is only the prefix yields an empty
// string, so an empty argument keeps its place and the indexes used by the tests hold.
std::vector<std::string> linesStartingWith(const std::string& text, const std::string& prefix) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    std::string line;
    while (std::getline(stream, line))
        if (line.compare(0, prefix.size(), prefix) == 0)
            lines.push_back(line.substr(prefix.size()));
    return lines;
}

int lastResult = 0;
int finishedCalls = 0;
// Receives the process id after a successful start and -1 after a failed one. The requests here
// set no launch id, which is expected to arrive as -1.
void onFinished(int launchId, int result) {
    EXPECT_EQ(launchId, -1);
    lastResult = result;
    ++finishedCalls;
}

class ProcessManagerTest : public Test::Sandbox {
protected:
    // Starts the helper through the starter and waits for it; what it reported.
    std::string launchReport(const std::string& executable, const std::vector<std::string>& arguments) {
        ProcessLaunchRequest request;
        request.executable = executable;
        request.arguments = {"report", "report.txt"};
        request.arguments.insert(request.arguments.end(), arguments.begin(), arguments.end());
        int process = ProcessManager::launch(request);
        EXPECT_GT(process, 0);
        waitForProcessId(process);
        return readFile("report.txt");
    }
};

// Every argument reaches the program as it was given, whichever way the program reads its command line:
// the C runtime's rules, or the launcher's own splitting (for the arguments without double quotes).
TEST_F(ProcessManagerTest, ArgumentsArriveUnchanged) {
    const std::vector<std::string> arguments = {
        "--Dravik.exe", "two words",     "",          "C:\\Program Files\\Kelto\\",
        "a\\\\b",       "quote\"inside", "tab\there", "caf\xC3\xA9 \xE2\x9C\x93",
    };
    fs::copy_file(helperProgram(), "helper.exe");
    std::string report = launchReport("helper.exe", arguments);

    std::vector<std::string> argv = linesStartingWith(report, "argv:");
    // The three extra entries are the program name, "report" and "report.txt": eight arguments
    // make eleven lines, and arguments[0] is argv[3].
    ASSERT_EQ(argv.size(), arguments.size() + 3) << report;
    EXPECT_EQ(argv[0], "helper.exe") << "the program's own name is passed unchanged";
    for (std::size_t index = 0; index < arguments.size(); ++index)
        EXPECT_EQ(argv[index + 3], arguments[index]);

    std::vector<std::string> split = linesStartingWith(report, "split:");
    ASSERT_GE(split.size(), 5u) << report;
    // This list has no program name, so "report" and "report.txt" are entries 0 and 1 and the
    // first given argument is entry 2.
    EXPECT_EQ(split[2], "--Dravik.exe");
    EXPECT_EQ(split[3], "two words");
    EXPECT_EQ(split[4], "");
}

// The current folder comes first, then the folders of PATH; a name without extension also finds ".exe".
TEST_F(ProcessManagerTest, FindsTheProgramInTheCurrentFolderThenAlongThePath) {
    fs::create_directories("tools");
    fs::copy_file(helperProgram(), "tools/kelto-helper.exe");
    const std::wstring oldPath = _wgetenv(L"PATH") != nullptr ? _wgetenv(L"PATH") : L"";
    const std::wstring toolsFolder = fs::absolute("tools").wstring();
    // The right folder comes second and in quotes, so the search must go on after a miss and drop
    // the quotes.
    SetEnvironmentVariableW(L"PATH", (L"C:\\nowhere;\"" + toolsFolder + L"\";" + oldPath).c_str());

    std::string fromPath = launchReport("kelto-helper.exe", {});
    EXPECT_EQ(linesStartingWith(fromPath, "module:").at(0),
              narrow(fs::absolute("tools/kelto-helper.exe").wstring()));

    // Copied only after the first launch: had it been there from the start, the current folder
    // would have won and PATH gone untested.
    fs::copy_file(helperProgram(), "kelto-helper.exe");
    std::string fromHere = launchReport("kelto-helper", {});
    EXPECT_EQ(linesStartingWith(fromHere, "module:").at(0),
              narrow(fs::absolute("kelto-helper.exe").wstring()));

    SetEnvironmentVariableW(L"PATH", oldPath.c_str());
}

// The launcher goes on at once: the started program is still waiting when launch has returned.
TEST_F(ProcessManagerTest, DoesNotWaitForTheProgram) {
    NamedEvent release;
    ProcessLaunchRequest request;
    request.executable = narrow(helperProgram().wstring());
    request.arguments = {"wait-event", narrow(release.name()), "waited.txt"};
    request.onFinished = onFinished;
    finishedCalls = 0;
    int process = ProcessManager::launch(request);
    ASSERT_GT(process, 0);
    // The callback has already run while the helper still waits for its event, so it marks the end
    // of the start, not of the program.
    EXPECT_EQ(finishedCalls, 1);
    EXPECT_EQ(lastResult, process);
    release.set();
    waitForProcessId(process);
    EXPECT_EQ(readFile("waited.txt"), "released");
}

TEST_F(ProcessManagerTest, AFailedStartIsLoggedAndReportedAsMinusOne) {
    struct Row {
        std::string executable;
    };
    const Row rows[] = {{"missing.exe"}, {"missing"}, {"folder"}, {"not-a-program.exe"}, {"\xFF\xFE"}};
    fs::create_directories("folder");
    writeFile("not-a-program.exe", "text");
    for (const Row& row : rows) {
        // Emptied for each row: "missing" is a prefix of "missing.exe", so the first row's message
        // would otherwise satisfy the second row's search.
        writeFile("logs.log", "");
        ProcessLaunchRequest request;
        request.executable = row.executable;
        request.onFinished = onFinished;
        finishedCalls = 0;
        EXPECT_EQ(ProcessManager::launch(request), -1) << row.executable;
        EXPECT_EQ(finishedCalls, 1);
        EXPECT_EQ(lastResult, -1);
        std::string log = readLog();
        EXPECT_NE(log.find("Process Launch\n\n"), std::string::npos) << log;
        EXPECT_NE(log.find("Echec du lancement de " + row.executable), std::string::npos) << log;
    }
}

} // namespace
} // namespace Dravik
