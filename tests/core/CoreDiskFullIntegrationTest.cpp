// A real launcher process whose disk takes no more bytes while it downloads (a file-size limit on the
// process), then a run with room.
#include "events/EventType.h"
#include "support/CoreFixture.h"
#include "support/Sandbox.h"
#include "support/TestTools.h"
#include "support/UpdateServer.h"

#include <csignal>
#include <fstream>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

extern char** environ;

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace Dravik::Test {
namespace {

const fs::path binFolder = DRAVIK_BIN_DIR;
const std::vector<std::string> ownFiles = {"Dravik.exe", "logs.log", "dravik.xml",
                                           "kelto-ran",  "_dravik",  "_drk.exe"};

class CoreDiskFullIntegrationTest : public Sandbox {
protected:
    void SetUp() override {
        Sandbox::SetUp();
        game = root / "game";
        fs::create_directories(game);
        fs::create_directories(root / "run");
        server = std::make_unique<UpdateServer>(root / "server");
        ASSERT_TRUE(server->started());
        journalPath = root / "journal.txt";
    }

    void TearDown() override {
        for (pid_t pid : children)
            if (::waitpid(pid, nullptr, WNOHANG) == 0) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, nullptr, 0);
            }
        server.reset();
        Sandbox::TearDown();
    }

    // Starts the game folder's launcher; with a limit, no file it writes may grow past that many bytes
    // (writes past it fail instead of ending the process).
    pid_t startLauncher(std::int64_t fileSizeLimit = 0) {
        std::vector<std::string> variables;
        for (char** entry = environ; *entry != nullptr; ++entry) {
            std::string variable = *entry;
            if (variable.rfind("XDG_RUNTIME_DIR=", 0) != 0 && variable.rfind("DRAVIK_TEST_", 0) != 0)
                variables.push_back(variable);
        }
        variables.push_back("XDG_RUNTIME_DIR=" + (root / "run").string());
        variables.push_back("DRAVIK_TEST_UPDATE_SERVER=" + server->address());
        variables.push_back("DRAVIK_TEST_JOURNAL=" + journalPath.string());
        std::vector<char*> environment;
        for (std::string& variable : variables)
            environment.push_back(variable.data());
        environment.push_back(nullptr);

        std::vector<std::string> arguments;
        if (fileSizeLimit > 0) {
            std::string limit = std::to_string(fileSizeLimit);
            arguments = {"/usr/bin/prlimit", "--fsize=" + limit + ":" + limit};
        }
        arguments.push_back((game / "Dravik.exe").string());
        std::vector<char*> argv;
        for (std::string& argument : arguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        // An ignored signal stays ignored in the started program.
        auto previous = std::signal(SIGXFSZ, fileSizeLimit > 0 ? SIG_IGN : SIG_DFL);
        pid_t pid = -1;
        EXPECT_EQ(posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environment.data()), 0);
        std::signal(SIGXFSZ, previous);
        children.push_back(pid);
        return pid;
    }

    static int waitForExit(pid_t pid) {
        int status = 0;
        if (::waitpid(pid, &status, 0) != pid)
            return -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    bool waitForJournal(const std::string& text, std::chrono::seconds limit = 60s) {
        auto end = std::chrono::steady_clock::now() + limit;
        while (readFile(journalPath).find(text) == std::string::npos) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            std::this_thread::sleep_for(50ms);
        }
        return true;
    }

    fs::path game;
    fs::path journalPath;
    std::unique_ptr<UpdateServer> server;
    std::vector<pid_t> children;
};

TEST_F(CoreDiskFullIntegrationTest, ADownloadThatHitsAFullDiskIsShownAndTheNextRunFinishes) {
    ASSERT_TRUE(fs::exists("/usr/bin/prlimit"));
    fs::copy_file(binFolder / "test_launcher_0_72", game / "Dravik.exe");
    FileTree v10 = version10();
    writeTree(game, v10);
    fs::permissions(game / "Kelto.exe", fs::perms::owner_all, fs::perm_options::add);
    // 1.1: an archive without manifest, far larger than the limit of the first run.
    FileTree v11 = v10;
    v11["games.xml"] = CoreFixture::gamesFileText("1.1");
    v11["data/big.dat"] = pseudoRandomBytes(3 * 1000 * 1000, 7);
    PublishedFile archive = server->publishArchive(
        "kelto_1.0-1.1.7z", {{"games.xml", v11["games.xml"]}, {"data/big.dat", v11["data/big.dat"]}});
    server->publishConfig("1.0", "0.72", "1.1", {archive});
    server->publishConfig("1.1", "0.72", "1.1", {});

    pid_t first = startLauncher(1000 * 1000);
    ASSERT_TRUE(waitForJournal("event ACCESS_DENIED")) << readFile(journalPath);
    ::kill(first, SIGKILL);
    waitForExit(first);
    const std::string journal = readFile(journalPath);
    EXPECT_NE(journal.find("event ERROR_DETAILS 20105"), std::string::npos) << journal;
    // The short archive was never taken for a whole one.
    EXPECT_EQ(journal.find("INSTALLING_FILE"), std::string::npos) << journal;
    const fs::path partial = game / "_dravik" / archive.name;
    EXPECT_NE(readFile(game / "logs.log").find("Ecriture impossible : " + partial.string()),
              std::string::npos);
    EXPECT_LE(fs::file_size(partial), 1000u * 1000u);
    EXPECT_EQ(readTree(game, ownFiles), v10);

    EXPECT_EQ(waitForExit(startLauncher()), 0) << readFile(journalPath);
    EXPECT_EQ(readTree(game, ownFiles), v11);
    EXPECT_TRUE(waitForFile(game / "kelto-ran"));
}

} // namespace
} // namespace Dravik::Test
