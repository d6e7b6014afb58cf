/*
 * Exercises start-up with real processes: most tests fork a sandboxed copy of the launcher and
 * judge it by its exit code, its log and the lock files it leaves, while the last two start
 * programs from the test process itself. The fixture points XDG_RUNTIME_DIR at the sandbox, and
 * forked launchers inherit that, so a lock taken by the test and one wanted by a launcher meet in
 * the same folder. Each pid from startLauncher has to be passed to waitExit, which collects the
 * child and turns its status into a number.
 */
#include "BuildSettings.h"
#include "core/Log.h"
#include "support/Sandbox.h"
#include "system/InstanceLock.h"
#include "system/ProcessManager.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace Dravik {

using Test::readFile;
using Test::writeFile;

namespace {

// Runs a copy of the launcher in the sandbox, with the sandbox as its lock folder.
class StartupTest : public Test::Sandbox {
protected:
    void SetUp() override {
        // The base set-up runs first because the lines below already use root.
        Sandbox::SetUp();
        // Copied into a string because setenv may invalidate the pointer getenv returned. An unset
        // variable and an empty one are both kept as "", so TearDown unsets it in either case.
        previousRuntimeDir = std::getenv("XDG_RUNTIME_DIR") ? std::getenv("XDG_RUNTIME_DIR") : "";
        ::setenv("XDG_RUNTIME_DIR", root.c_str(), 1);
        // The windowless launcher: start-up is tested here, the windows have their own tests.
        fs::copy_file(fs::path(DRAVIK_BIN_DIR) / "test_launcher_0_72", root / "Dravik.exe");
    }
    void TearDown() override {
        if (previousRuntimeDir.empty())
            ::unsetenv("XDG_RUNTIME_DIR");
        else
            ::setenv("XDG_RUNTIME_DIR", previousRuntimeDir.c_str(), 1);
        Sandbox::TearDown();
    }

    // Starts the launcher from another folder, so only its own path can lead it to its working folder.
    // `environment` sets (or, with an empty value, removes) variables; `errors` receives its error stream.
    pid_t startLauncher(const std::vector<std::string>& arguments,
                        const std::map<std::string, std::string>& environment = {},
                        const fs::path& errors = {}) {
        // Only the parent returns from here. The child either becomes the launcher through execv
        // or leaves with _exit(127), which skips the test program's exit handlers and keeps a
        // second copy of the test run from going on.
        pid_t pid = ::fork();
        if (pid == 0) {
            // These changes happen after the fork, so they reach this launcher only and the test
            // process keeps its own environment.
            for (const auto& [name, value] : environment) {
                if (value.empty())
                    ::unsetenv(name.c_str());
                else
                    ::setenv(name.c_str(), value.c_str(), 1);
            }
            if (!errors.empty()) {
                // Opened before the change to "/", so a relative path would still resolve from the
                // test's folder. O_TRUNC drops what an earlier launcher wrote, and descriptor 2
                // stays redirected across execv.
                int fd = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
                ::dup2(fd, 2);
            }
            ::chdir("/");
            std::vector<char*> argv;
            std::string program = (root / "Dravik.exe").string();
            argv.push_back(program.data());
            for (const std::string& argument : arguments)
                argv.push_back(const_cast<char*>(argument.c_str()));
            // execv finds the end of the arguments by this null pointer.
            argv.push_back(nullptr);
            ::execv(program.c_str(), argv.data());
            ::_exit(127);
        }
        return pid;
    }

    // Blocks until the child ends. A child killed by a signal gives -1, and 127 is what
    // startLauncher's child returns when execv fails, so neither can pass for the 0 or 1 the tests
    // expect.
    static int waitExit(pid_t pid) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    std::string previousRuntimeDir;
};

} // namespace

TEST_F(StartupTest, RenameWithoutTargetExitsWithOneAndLogsOnlyThisRun) {
    writeFile(root / "logs.log", "a line of an earlier run\n");
    EXPECT_EQ(waitExit(startLauncher({"--rename"})), 1);
    std::string log = readFile(root / "logs.log");
    EXPECT_EQ(log.find("earlier run"), std::string::npos);
    EXPECT_NE(log.find("Element parametre Windows --rename"), std::string::npos);
    // One newline in the whole log means one entry: the earlier line is gone and nothing follows
    // the message about the argument.
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
}

TEST_F(StartupTest, NormalRunWithoutWindowEndsWithZero) {
    EXPECT_EQ(waitExit(startLauncher({})), 0);
    std::string log = readFile(root / "logs.log");
    EXPECT_NE(log.find("Free System Mutex"), std::string::npos) << log;
}

TEST_F(StartupTest, SecondLauncherWaitsForTheLockAndStartsOnceItIsFree) {
    InstanceLock first;
    ASSERT_TRUE(first.acquire(1, 0));
    pid_t second = startLauncher({});
    // The waiting launcher has not emptied or written its log: it has not started.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_FALSE(fs::exists(root / "logs.log"));
    int status = 0;
    // With WNOHANG, 0 means the child is still running. It is not collected by this call, so
    // waitExit can still fetch its exit code after the release.
    EXPECT_EQ(::waitpid(second, &status, WNOHANG), 0) << "the second launcher did not wait";
    first.release();
    EXPECT_EQ(waitExit(second), 0);
    EXPECT_NE(readFile(root / "logs.log").find("Free System Mutex"), std::string::npos);
}

// An unusable runtime folder once meant 100 s of waiting and a silent exit; a folder another user made
// first blocked every start.
TEST_F(StartupTest, UnusableLockFoldersFallBackToPrivateOnesOrEndAtOnceWithAMessage) {
    // The private folder carries the user id: for uid 1000 its name ends in "kelto.1000".
    const std::string ownName =
        std::string(BuildSettings::instancePrefix) + "kelto." + std::to_string(::getuid());
    const std::string lockName = std::string(BuildSettings::instancePrefix) + "kelto.lock";
    writeFile(root / "a-file", "not a folder");
    fs::create_directories(root / "tmp");
    fs::create_directories(root / "squatted" / ownName);
    // The folder still belongs to the user running the test; its mode, open to everyone, is what
    // marks it as unfit.
    fs::permissions(root / "squatted" / ownName, fs::perms::all);
    fs::create_directories(root / "home");
    struct Row {
        const char* name;
        std::string runtime, temporary, home;
        int exitCode;
        fs::path lockFile; // where the lock must have been taken
    };
    // Each row spoils more of the candidates. In the third, the runtime folder is missing and the
    // one under "squatted" is unfit, so the lock lands in home/.cache. In the last, HOME is a
    // plain file that cannot hold a .cache folder, so the launcher must end with 1 and lockFile
    // stays unused.
    const std::vector<Row> rows = {
        {"runtime folder missing", (root / "missing").string(), (root / "tmp").string(),
         (root / "home").string(), 0, root / "tmp" / ownName / lockName},
        {"runtime folder is a file", (root / "a-file").string(), (root / "tmp").string(),
         (root / "home").string(), 0, root / "tmp" / ownName / lockName},
        {"temporary folder taken by someone else", (root / "missing").string(), (root / "squatted").string(),
         (root / "home").string(), 0, root / "home" / ".cache" / ownName / lockName},
        {"nothing usable",
         (root / "missing").string(),
         (root / "squatted").string(),
         (root / "a-file").string(),
         1,
         {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Without this, a log left by the previous row could satisfy the checks of this one.
        fs::remove(root / "logs.log");
        const fs::path errors = root / "errors.txt";
        // The empty XDG_CACHE_HOME removes the variable, so a value from the tester's own session
        // cannot replace HOME/.cache.
        pid_t pid = startLauncher({},
                                  {{"XDG_RUNTIME_DIR", row.runtime},
                                   {"TMPDIR", row.temporary},
                                   {"HOME", row.home},
                                   {"XDG_CACHE_HOME", ""}},
                                  errors);
        EXPECT_EQ(waitExit(pid), row.exitCode);
        const std::string log = fs::exists(root / "logs.log") ? readFile(root / "logs.log") : "";
        if (row.exitCode == 0) {
            EXPECT_TRUE(fs::exists(row.lockFile)) << row.lockFile;
            // Exactly 0700 is required. The second row also meets the folder the first one left in
            // "tmp", so reusing an own folder is covered too.
            EXPECT_EQ(fs::status(row.lockFile.parent_path()).permissions(), fs::perms::owner_all);
            EXPECT_NE(log.find("Free System Mutex"), std::string::npos) << log;
        } else {
            EXPECT_NE(readFile(errors).find("Impossible d'ouvrir le verrou d'instance unique"),
                      std::string::npos);
            EXPECT_NE(log.find("Impossible d'ouvrir le verrou d'instance unique"), std::string::npos) << log;
        }
    }
}

TEST_F(StartupTest, AStartedProgramDoesNotHoldTheLock) {
    InstanceLock lock;
    ASSERT_TRUE(lock.acquire(1, 0));
    // exec replaces the shell with sleep under the same pid, so the SIGKILL below ends the
    // sleeping process itself. Thirty seconds keep it alive while the lock is tried again.
    writeFile(root / "Kelto.exe", "#!/bin/sh\nexec sleep 30\n");
    fs::permissions(root / "Kelto.exe", fs::perms::owner_all);

    ProcessLaunchRequest request;
    request.executable = "Kelto.exe";
    int pid = ProcessManager::launch(request);
    ASSERT_GT(pid, 0);
    lock.release();

    // Taken while the started program still runs, which is the point: once it had ended, an
    // inherited lock would be gone as well.
    InstanceLock next;
    EXPECT_TRUE(next.acquire(1, 0)) << "the started program inherited the lock";
    // It runs in a session of its own, so it outlives a launcher that ends.
    EXPECT_EQ(::getsid(pid), pid);
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    std::string log = readFile(logFileName);
    EXPECT_NE(log.find("Process Launch\n\n"), std::string::npos) << log;
}

TEST_F(StartupTest, ProcessStarterSearchesTheCurrentFolderThenThePath) {
    writeFile(root / "recorder", "#!/bin/sh\necho \"$@\" > started.txt\n");
    fs::permissions(root / "recorder", fs::perms::owner_all);
    ProcessLaunchRequest request;
    request.executable = "recorder";
    request.arguments = {"one", "two words"};
    int pid = ProcessManager::launch(request);
    ASSERT_GT(pid, 0);
    ::waitpid(pid, nullptr, 0);
    // The script writes to a relative path, so finding the file in root also shows which folder
    // the program ran in. Waiting for the pid first ensures the file is complete.
    EXPECT_EQ(readFile(root / "started.txt"), "one two words\n");

    // The sandbox has no file of this name, so it can only be found through PATH.
    request.executable = "true";
    request.arguments = {};
    pid = ProcessManager::launch(request);
    ASSERT_GT(pid, 0);
    ::waitpid(pid, nullptr, 0);

    // A program found nowhere must be reported as -1 by launch itself, and there is then no child
    // to wait for.
    request.executable = "no-such-program-here";
    EXPECT_EQ(ProcessManager::launch(request), -1);
}

} // namespace Dravik
