// End to end with the player's launcher: the real Dravik.exe, with its windows under the test's X server,
// updates a game folder of the oldest version through a release published by dravik-publish and served
// by nginx on the build's own update server address, then starts the game.
#include "support/PublishTool.h"
#include "support/Sandbox.h"
#include "support/ServerProcess.h"
#include "support/TestSigning.h"
#include "support/TestTools.h"
#include "support/UpdateServer.h"

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

// POSIX leaves the declaration of this variable to the program. runLauncher() copies the test's
// own environment from it.
extern char** environ;

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace Dravik::Test {
namespace {

// The default build's update, web and news server: the launcher cannot be told another one.
constexpr int buildPort = 8741;
// A shell script plays the game and writes its version into kelto-ran in its working directory, so
// the test can tell which version was started: "1.2" leaves the text "1.2\n".
std::string gameScript(const std::string& version) {
    return "#!/bin/sh\necho " + version + " > kelto-ran\n";
}

class DravikExeReleaseTest : public Sandbox {
protected:
    // A positive pid here means runLauncher() gave up before the launcher ended, so it is killed
    // and then collected. nginx has its configuration and logs under the sandbox root, so it stops
    // before the sandbox is torn down.
    void TearDown() override {
        if (launcher > 0) {
            ::kill(launcher, SIGKILL);
            ::waitpid(launcher, nullptr, 0);
        }
        nginx.stop();
        Sandbox::TearDown();
    }

    // nginx on 127.0.0.1:8741 serving `folder`; this test holds the port's CTest resource lock.
    bool serve(const fs::path& folder) {
        fs::path prefix = root / "nginx";
        // nginx's built-in temporary folders may not be writable for the user running the tests,
        // so each kind gets its own here. This loop also creates the prefix folder that the
        // configuration is written into.
        for (const char* sub : {"client_body", "proxy", "fastcgi", "uwsgi", "scgi"})
            fs::create_directories(prefix / sub);
        std::ofstream conf(prefix / "nginx.conf");
        // With no daemon and no master process, nginx stays one foreground process: the one
        // started is the one that serves and has to be stopped.
        conf << "daemon off;\nmaster_process off;\nworker_processes 1;\n"
             << "pid " << (prefix / "nginx.pid").string() << ";\n"
             << "error_log " << (prefix / "error.log").string() << " warn;\n"
             << "events { worker_connections 256; }\n"
             << "http {\n  access_log " << (prefix / "access.log").string() << ";\n";
        for (const char* sub : {"client_body", "proxy", "fastcgi", "uwsgi", "scgi"})
            conf << "  " << sub << "_temp_path " << (prefix / sub).string() << ";\n";
        // Paths under /misc/ answer 200 without needing a file. Everything else comes from
        // `folder`, and a missing file gives 404.
        conf << "  default_type application/octet-stream;\n  server {\n    listen 127.0.0.1:" << buildPort
             << ";\n    root " << folder.string() << ";\n    location / { }\n"
             << "    location /misc/ { return 200 \"ok\"; }\n  }\n}\n";
        // The stream is buffered: without closing it first, nginx could read a configuration that
        // is cut short.
        conf.close();
        return nginx.start({"nginx", "-p", prefix.string(), "-c", (prefix / "nginx.conf").string()},
                           prefix / "nginx.out") &&
               nginx.waitForPort(buildPort);
    }

    // Runs the game folder's Dravik.exe on the test's display; its exit status, or -1 past `limit`.
    int runLauncher(const fs::path& game, std::chrono::seconds limit) {
        fs::create_directories(root / "run");
        std::vector<std::string> variables;
        // The inherited XDG_RUNTIME_DIR is left out rather than overridden, because with two
        // entries of one name it depends on the reader which one counts.
        for (char** entry = environ; *entry != nullptr; ++entry)
            if (std::string(*entry).rfind("XDG_RUNTIME_DIR=", 0) != 0)
                variables.push_back(*entry);
        variables.push_back("XDG_RUNTIME_DIR=" + (root / "run").string());
        std::vector<char*> environment;
        // Pointers are taken only once `variables` is complete: a later push_back could move the
        // strings and leave them dangling.
        for (std::string& variable : variables)
            environment.push_back(variable.data());
        environment.push_back(nullptr);
        std::string program = (game / "Dravik.exe").string();
        char* argv[] = {program.data(), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Changes the folder in the child only, so the test process keeps its own working
        // directory.
        posix_spawn_file_actions_addchdir_np(&actions, game.c_str());
        int error = posix_spawn(&launcher, program.c_str(), &actions, nullptr, argv, environment.data());
        posix_spawn_file_actions_destroy(&actions);
        if (error != 0)
            return -1;
        auto end = std::chrono::steady_clock::now() + limit;
        for (;;) {
            int status = 0;
            // WNOHANG makes this return 0 while the launcher runs, so the loop can watch the time
            // limit between its 100 ms naps.
            pid_t ended = ::waitpid(launcher, &status, WNOHANG);
            if (ended == launcher) {
                // Once collected, the pid may be given to another process, so it is forgotten here
                // and TearDown() has nothing to kill.
                launcher = -1;
                // A death by signal is reported as a shell does, for example 128 + 11 = 139 for a
                // segmentation fault, so it can't pass for a clean exit with 0.
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            // On the time limit `launcher` keeps its pid, which is how TearDown() knows to end it.
            if (ended < 0 || std::chrono::steady_clock::now() > end)
                return -1;
            std::this_thread::sleep_for(100ms);
        }
    }

    ServerProcess nginx;
    pid_t launcher = -1;
};

TEST_F(DravikExeReleaseTest, DravikExeUpdatesAGameFolderToTheNewestPublishedVersionAndStartsTheGame) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr)
        << "the launcher's windows need an X server (run under xvfb-run)";
    std::string big = pseudoRandomBytes(300000, 31);
    const FileTree v10 = {{"Kelto.exe", gameScript("1.0")}, {"data/big.bin", big}, {"old.txt", "old\n"}};
    // From 1.0 to 1.1 one file goes, one appears and two change. 1.2 then changes the game again
    // and adds a map, so the update has to carry the effects of both steps.
    FileTree v11 = v10;
    // Swaps 1000 bytes for 1000 others, so the file stays 300000 bytes long and only its content
    // tells the versions apart. `v10` holds its own copy of the old bytes.
    big.replace(100000, 1000, pseudoRandomBytes(1000, 32));
    v11["data/big.bin"] = big;
    v11.erase("old.txt");
    v11["bin/helper"] = "#!/bin/sh\necho helper\n";
    v11["Kelto.exe"] = gameScript("1.1");
    FileTree v12 = v11;
    v12["Kelto.exe"] = gameScript("1.2");
    v12["maps/m.dat"] = pseudoRandomBytes(9000, 33);
    writeGameVersion(root / "versions/1.0", "1.0", v10, {"Kelto.exe"});
    writeGameVersion(root / "versions/1.1", "1.1", v11, {"Kelto.exe", "bin/helper"});
    writeGameVersion(root / "versions/1.2", "1.2", v12, {"Kelto.exe", "bin/helper"});

    // Signed as a publisher signs: the build's own root signs the key list that names the signing key.
    const KeyListPlan keys = keyListGivingEveryRole(buildRootKey(), testSigningKey());
    const std::string keysText = keyListText(keys);
    // The file and its signatures come from the same string, since a signature holds only for the
    // exact bytes signed.
    writeFile(root / "keys.xml", keysText);
    writeFile(root / "keys.xml.sig", keyListSignatures(keysText, keys.signers));
    PublishRun release =
        runPublish({"release", (root / "versions").string(), "-o", (root / "server").string(), "--url",
                    "http://127.0.0.1:" + std::to_string(buildPort), "--full", "1.2", "--key",
                    testSigningKey().string(), "--keys", (root / "keys.xml").string()});
    ASSERT_EQ(release.status, 0) << release.errors;
    ASSERT_TRUE(serve(root / "server"));

    fs::path game = root / "game";
    // The copy takes the permissions along, so the game folder starts as an installed 1.0 would.
    fs::copy(root / "versions/1.0", game, fs::copy_options::recursive);
    fs::copy_file(fs::path(DRAVIK_BIN_DIR) / "Dravik.exe", game / "Dravik.exe");

    EXPECT_EQ(runLauncher(game, 300s), 0) << readFile(game / "logs.log");
    // Comparing with the published 1.2 folder means old.txt must be gone and bin/helper and
    // maps/m.dat must be there.
    EXPECT_EQ(readTree(game, launcherFilesAndNewLauncher), readTree(root / "versions/1.2"));
    // Equal contents would not reveal a lost executable bit, so the modes are compared as well.
    EXPECT_EQ(readModes(game, launcherFilesAndNewLauncher), readModes(root / "versions/1.2"));
    // The game is a process of its own and may write its file after the launcher has ended, hence
    // the wait.
    EXPECT_TRUE(waitForFileText(game / "kelto-ran", "1.2\n"))
        << readFile(game / "kelto-ran") << readFile(game / "logs.log");
}

} // namespace
} // namespace Dravik::Test
