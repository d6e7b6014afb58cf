#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <sys/types.h>
#include <vector>

namespace Dravik::Test {

// Real launcher processes (a test_launcher build copied into a game folder as "Dravik.exe"), started with
// the test environment: the update server, a journal of their GUI events, a lock folder of the test, and
// optionally a pause point and a file-size limit. Every process still running is killed at destruction.
class LauncherProcesses {
public:
    LauncherProcesses(std::filesystem::path game, std::filesystem::path workFolder, std::string updateServer);
    ~LauncherProcesses();
    LauncherProcesses(const LauncherProcesses&) = delete;
    LauncherProcesses& operator=(const LauncherProcesses&) = delete;

    // Copies the launcher of that build ("0_72", "0_73") into the game folder.
    void install(const std::string& build) const;

    // Starts the game folder's launcher. `pauseAt` is "TYPE:N" (see TestLauncher); a non-zero
    // `fileSizeLimit` caps every file the process writes (RLIMIT_FSIZE, with SIGXFSZ ignored, so a write
    // past it fails like one on a full disk).
    pid_t start(const std::string& pauseAt = "", std::uint64_t fileSizeLimit = 0);

    // Exit code, or 128 + the signal that ended it.
    int waitForExit(pid_t pid);
    void kill(pid_t pid);
    // Kills and reaps every process still running (what destruction does).
    void killAll();

    std::string journal() const;
    // Waits until the journal holds `text`; false after `limit`.
    bool waitForJournal(const std::string& text, std::chrono::seconds limit = std::chrono::seconds(60)) const;
    void clearJournal() const;

private:
    std::filesystem::path game;
    std::filesystem::path work;
    std::filesystem::path journalPath;
    std::string server;
    std::vector<pid_t> children;
};

} // namespace Dravik::Test
