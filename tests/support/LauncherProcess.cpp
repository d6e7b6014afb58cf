/*
 * Runs real launcher programs as child processes and follows them through a journal file. start
 * records each pid in `children`, waitForExit reaps one and forgets it, and killAll, which the
 * destructor calls too, kills and reaps the rest. kill only sends the signal, so the process still
 * has to be collected by one of the other two.
 */
#include "support/LauncherProcess.h"

#include "support/Sandbox.h"

#include <algorithm>
#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// POSIX leaves the declaration of this variable to the program.
extern char** environ;

namespace fs = std::filesystem;

namespace Dravik::Test {

LauncherProcesses::LauncherProcesses(fs::path gameFolder, fs::path workFolder, std::string updateServer)
    : game(std::move(gameFolder)), work(std::move(workFolder)), journalPath(work / "journal.txt"),
      server(std::move(updateServer)) {
    fs::create_directories(work / "run");
}

LauncherProcesses::~LauncherProcesses() {
    killAll();
}

void LauncherProcesses::killAll() {
    for (pid_t pid : children) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
    children.clear();
}

void LauncherProcesses::install(const std::string& build) const {
    // start runs this one path whichever build is installed. Linux refuses to overwrite a program
    // that is being executed, so running launchers must end first.
    fs::copy_file(fs::path(DRAVIK_BIN_DIR) / ("test_launcher_" + build), game / "Dravik.exe",
                  fs::copy_options::overwrite_existing);
}

pid_t LauncherProcesses::start(const std::string& pauseAt, std::uint64_t fileSizeLimit) {
    // Everything the child needs is made before fork: it only sets its limits and runs the launcher.
    std::vector<std::string> variables;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        std::string variable = *entry;
        // Drops inherited values of the variables set below, so the child sees no settings from
        // the test's own surroundings. rfind with position 0 matches only at the beginning.
        if (variable.rfind("XDG_RUNTIME_DIR=", 0) != 0 && variable.rfind("DRAVIK_TEST_", 0) != 0)
            variables.push_back(variable);
    }
    variables.push_back("XDG_RUNTIME_DIR=" + (work / "run").string());
    variables.push_back("DRAVIK_TEST_UPDATE_SERVER=" + server);
    variables.push_back("DRAVIK_TEST_JOURNAL=" + journalPath.string());
    if (!pauseAt.empty())
        variables.push_back("DRAVIK_TEST_PAUSE_AT=" + pauseAt);
    // These pointers lead into the strings of `variables`, which must not change from here until
    // execve.
    std::vector<char*> environment;
    for (std::string& variable : variables)
        environment.push_back(variable.data());
    environment.push_back(nullptr);
    std::string program = (game / "Dravik.exe").string();
    char* argv[] = {program.data(), nullptr};
    rlimit limit{static_cast<rlim_t>(fileSizeLimit), static_cast<rlim_t>(fileSizeLimit)};

    pid_t pid = ::fork();
    if (pid == 0) {
        // 0 means no limit. With SIGXFSZ ignored, which lasts across execve, a write beyond the
        // limit fails with an error instead of killing the launcher.
        if (fileSizeLimit != 0) {
            ::signal(SIGXFSZ, SIG_IGN);
            ::setrlimit(RLIMIT_FSIZE, &limit);
        }
        ::execve(program.c_str(), argv, environment.data());
        ::_exit(127);
    }
    // A failed fork returns -1, which must stay out of the list: killAll would pass it to kill,
    // where -1 means every process that may be signalled.
    if (pid > 0)
        children.push_back(pid);
    return pid;
}

// Exit code 3 gives 3, death by SIGKILL gives 128 + 9 = 137, and a pid that cannot be waited for
// gives -1.
int LauncherProcesses::waitForExit(pid_t pid) {
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid)
        return -1;
    // A reaped pid may be given to another process, so killAll must not find it any more.
    children.erase(std::remove(children.begin(), children.end(), pid), children.end());
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

void LauncherProcesses::kill(pid_t pid) {
    ::kill(pid, SIGKILL);
}

std::string LauncherProcesses::journal() const {
    std::error_code error;
    return fs::exists(journalPath, error) ? readFile(journalPath) : "";
}

bool LauncherProcesses::waitForJournal(const std::string& text, std::chrono::seconds limit) const {
    auto end = std::chrono::steady_clock::now() + limit;
    // The whole journal is searched, so text from before the call counts unless clearJournal
    // removed it.
    while (journal().find(text) == std::string::npos) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

void LauncherProcesses::clearJournal() const {
    std::error_code error;
    fs::remove(journalPath, error);
}

} // namespace Dravik::Test
