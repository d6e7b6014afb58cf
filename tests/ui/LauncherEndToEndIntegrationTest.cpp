// The real launcher, Dravik.exe, run in a game folder under the X server of the tests, against the update
// server at the build's address (127.0.0.1:8741, held through the "port8741" resource lock).
#include "support/Sandbox.h"
#include "support/ServerProcess.h"
#include "support/TestSigning.h"
#include "support/TestTools.h"
#include "support/UpdateServer.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace Dravik::Test {

namespace {

// The links in the feed below repeat this port as text, so the two have to change together.
constexpr int buildServerPort = 8741;

// The items carry an accented letter and an escaped ampersand for the launcher to read. The test
// itself checks only that the feed was fetched.
const std::string newsFeed = R"(<?xml version="1.0" encoding="UTF-8"?>
<rss version="2.0"><channel><title>Kelto</title>
<item><title>Patch 1.3 est arrivé</title><link>http://127.0.0.1:8741/news/13</link>
<pubDate>Thu, 05 Mar 2009 10:00:00 +0100</pubDate><category>Kelto</category>
<description>New maps &amp; a new arena.</description></item>
<item><title>Server maintenance</title><link>http://127.0.0.1:8741/news/12</link>
<pubDate>Mon, 02 Mar 2009 08:00:00 +0100</pubDate><category>Kelto</category>
<description>Short maintenance on Tuesday.</description></item>
</channel></rss>
)";

// nginx on the build's update server address, serving the same folder as the update server fixture.
class BuildAddressServer {
public:
    // Sets up and starts nginx in one go. `started` turns true only if every step succeeds, and
    // the caller has to check it, since a failure raises nothing here.
    explicit BuildAddressServer(const fs::path& root) {
        const fs::path& p = folder.path();
        for (const char* sub : {"client_body", "proxy", "fastcgi", "uwsgi", "scgi"})
            fs::create_directories(p / sub);
        // The log format keeps just method, address and status, giving lines such as "GET
        // /en/rss/news.xml 200" that the test can compare whole.
        std::string conf = "daemon off;\nmaster_process off;\nworker_processes 1;\npid " +
                           (p / "nginx.pid").string() + ";\nerror_log " + (p / "error.log").string() +
                           " warn;\nevents { worker_connections 64; }\nhttp {\n"
                           "  log_format dravik '$request_method $uri $status';\n"
                           "  access_log " +
                           (p / "access.log").string() + " dravik;\n";
        for (const char* sub : {"client_body", "proxy", "fastcgi", "uwsgi", "scgi"})
            conf += std::string("  ") + sub + "_temp_path " + (p / sub).string() + ";\n";
        conf += "  default_type application/octet-stream;\n  server {\n    listen 127.0.0.1:" +
                std::to_string(buildServerPort) + ";\n    root " + fs::absolute(root).string() +
                ";\n    location / { }\n    location /misc/ { return 200 \"ok\"; }\n  }\n}\n";
        writeFile(p / "nginx.conf", conf);
        // Another program on the port would answer too: the server is ours when it serves our marker.
        const std::string marker = "marker-" + std::to_string(::getpid()) + ".txt";
        // The process id in the name keeps a marker left by another run from being taken for this
        // one's.
        writeFile(root / marker, marker);
        // Each step runs only if the one before it succeeded. -e names the error log nginx uses
        // before it has read its configuration, when its built-in path may not be writable.
        started = process.start({"nginx", "-p", p.string() + "/", "-c", (p / "nginx.conf").string(), "-e",
                                 (p / "error.log").string()},
                                p / "nginx.out") &&
                  process.waitForPort(buildServerPort) &&
                  runProgram({"curl", "-sf", "-o", (p / "marker").string(),
                              "http://127.0.0.1:" + std::to_string(buildServerPort) + "/" + marker}) == 0 &&
                  readFile(p / "marker") == marker;
    }
    std::vector<std::string> requests() const {
        return readLogLines(folder.path() / "access.log", 0, std::chrono::seconds(2));
    }

    bool started = false;

private:
    // Members are destroyed in reverse order, so `process` goes first, while the folder with its
    // configuration and logs still exists.
    TempFolder folder{"dravik-e2e-nginx"};
    ServerProcess process;
};

// Runs a program in a folder with extra environment entries; its exit status, or -1 after the limit.
class Program {
public:
    // The strings and pointer arrays are finished before fork(), so the child only has to change
    // folder and execute. `environment` is filled before pointers into it are taken, because
    // growing it would invalidate them.
    Program(const fs::path& program, const fs::path& folder,
            const std::vector<std::string>& extraEnvironment) {
        for (char** entry = environ; *entry != nullptr; ++entry)
            environment.emplace_back(*entry);
        environment.insert(environment.end(), extraEnvironment.begin(), extraEnvironment.end());
        std::vector<char*> envp;
        for (std::string& entry : environment)
            envp.push_back(entry.data());
        envp.push_back(nullptr);
        std::string path = program.string();
        std::string directory = folder.string();
        char* argv[] = {path.data(), nullptr};
        child = ::fork();
        // The child leaves with _exit(), which skips the exit handlers and output buffers copied
        // from the test process. The codes follow the shell: 126 if the folder can't be entered,
        // 127 if the program can't be executed.
        if (child == 0) {
            if (::chdir(directory.c_str()) != 0)
                ::_exit(126);
            ::execve(path.c_str(), argv, envp.data());
            ::_exit(127);
        }
    }
    // Covers a test that stops at a failed assertion while the program still runs. After poll()
    // has collected it, the pid may belong to another process, so it is left alone.
    ~Program() {
        if (child > 0 && !exited) {
            ::kill(child, SIGKILL);
            ::waitpid(child, nullptr, 0);
        }
    }
    // The exit status once the program has ended; nothing while it runs.
    std::optional<int> poll() {
        int status = 0;
        // The system hands out an exit status only once, so it is kept for later calls.
        if (exited)
            return result;
        if (::waitpid(child, &status, WNOHANG) == child) {
            exited = true;
            // An end by signal becomes 128 plus its number, for example 134 for SIGABRT (6).
            result = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return result;
        }
        return std::nullopt;
    }

private:
    std::vector<std::string> environment;
    pid_t child = -1;
    bool exited = false;
    int result = -1;
};

// xwininfo prints a window's title in quotes followed by a colon and a parenthesis. Searching for
// all of that demands the whole title, so "Kelto news" does not count as "Kelto". A failed
// xwininfo run counts as no window.
bool windowTitled(const std::string& title, const fs::path& scratch) {
    if (runProgram({"xwininfo", "-root", "-tree"}, scratch) != 0)
        return false;
    return readFile(scratch).find("\"" + title + "\": (") != std::string::npos;
}

} // namespace

class LauncherEndToEnd : public Sandbox {};

// Everything is published before the launcher starts. The launcher is then watched from outside,
// through its window and exit status, and the folder, its log and the server's log are checked
// once it has ended.
TEST_F(LauncherEndToEnd, UpdatesTheGameThroughItsWindowAndStartsIt) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under xvfb-run";
    UpdateServer updates(root / "server");
    ASSERT_TRUE(updates.started());
    // The launcher of this build trusts the build's own root: it signs the key list.
    updates.publishKeyList(keyListGivingEveryRole(buildRootKey(), testSigningKey()));
    GameChain chain = publishGameChain(updates);
    writeFile(updates.folder() / "en" / "rss" / "news.xml", newsFeed);
    // Serves the folder that `updates` publishes into, at the one address the launcher asks.
    BuildAddressServer buildServer(updates.folder());
    ASSERT_TRUE(buildServer.started) << "port " << buildServerPort << " is taken by another program";

    const fs::path game = root / "game";
    writeTree(game, chain.v10);
    // Adds the execute bit the game needs to be started, and leaves its other permissions as they
    // are.
    fs::permissions(game / "Kelto.exe", fs::perms::owner_all, fs::perm_options::add);
    fs::copy_file(fs::path(DRAVIK_BIN_DIR) / "Dravik.exe", game / "Dravik.exe");
    // A private runtime folder: the single-instance lock of this run is its own.
    fs::create_directories(root / "run");
    // The XDG rules want a runtime folder open to its owner alone (mode 0700), so the bits that
    // the umask left for others are replaced, not added to.
    fs::permissions(root / "run", fs::perms::owner_all, fs::perm_options::replace);

    Program launcher(game / "Dravik.exe", game,
                     {"XDG_RUNTIME_DIR=" + (root / "run").string(), "LC_ALL=en_US.UTF-8"});
    bool windowSeen = false;
    std::optional<int> status;
    // 1800 rounds of 100 ms allow at least three minutes, and more while xwininfo runs take their
    // time. The loop ends as soon as there is an exit status.
    for (int i = 0; i < 1800 && !status; ++i) {
        // Looked for on each round until found once, because the window is gone again when the
        // launcher ends.
        if (!windowSeen)
            windowSeen = windowTitled("Kelto", root / "windows.txt");
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        status = launcher.poll();
    }
    // If the time ran out, this leaves the test and the destructor of `launcher` kills the
    // process.
    ASSERT_TRUE(status) << "the launcher did not end; its log:\n" << readFile(game / "logs.log");
    EXPECT_EQ(*status, 0) << readFile(game / "logs.log");
    EXPECT_TRUE(windowSeen) << "no window titled Kelto appeared";

    // Waited for, because the game runs on its own and may write its file after the launcher's
    // exit.
    EXPECT_TRUE(waitForFile(game / "kelto-ran")) << "the game was not started";
    EXPECT_EQ(readTree(game, launcherFiles), chain.v13);
    EXPECT_FALSE(fs::exists(game / "_dravik"));

    const std::string log = readFile(game / "logs.log");
    // These texts must match the launcher's log wording to the letter. Only their presence is
    // checked, not their order.
    EXPECT_NE(log.find("UI Compte a rebours"), std::string::npos)
        << "the game must start after the countdown";
    EXPECT_NE(log.find("Suppression de l'UI programmee"), std::string::npos);
    std::vector<std::string> requests = buildServer.requests();
    // The status is part of the line compared, so a request answered with 404 would not pass.
    EXPECT_NE(std::find(requests.begin(), requests.end(), "GET /en/rss/news.xml 200"), requests.end())
        << "the news feed was not read";
}

} // namespace Dravik::Test
