#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace Dravik::Test {

// Runs a program (arguments[0] looked up along PATH) without a shell and waits for it. Its standard
// output goes to `output` when given. Returns the exit status, or -1 when it could not run.
int runTool(const std::vector<std::string>& arguments, const std::filesystem::path& output = {});

// Base64 of the Ed25519 signature of a file's bytes by a private key in PEM form (made with openssl).
std::string signFile(const std::filesystem::path& privateKey, const std::filesystem::path& file);

// A folder tree as relative path -> content; compared file for file.
using FileTree = std::map<std::string, std::string>;
FileTree readTree(const std::filesystem::path& folder, const std::vector<std::string>& ignored = {});
void writeTree(const std::filesystem::path& folder, const FileTree& tree);

// CRC-32 of a file as the update documents write it: eight upper-case hexadecimal digits.
std::string crcText(const std::filesystem::path& file);

// Waits until the file exists (a started program writes it); false after `limit`.
bool waitForFile(const std::filesystem::path& file, std::chrono::seconds limit = std::chrono::seconds(20));

// Waits until the file holds exactly `text` (a started program may be between creating and writing it);
// false after `limit`.
bool waitForFileText(const std::filesystem::path& file, const std::string& text,
                     std::chrono::seconds limit = std::chrono::seconds(20));

// Files of the game folder that are the launcher's own, not the game's: compared trees leave them out.
extern const std::vector<std::string> launcherFiles;
// The same and the downloaded launcher of a self-update, for runs that may leave it.
extern const std::vector<std::string> launcherFilesAndNewLauncher;

// The whole log of the current folder.
std::string logText();

// Switches the C library and the C++ global locale to French (decimal comma) for its lifetime, as a GUI
// in French does, and back to the classic locale after. The locale is compiled into a private folder
// (shared by the tests of the machine) when the system has not generated it. active() is false when
// neither works.
class DecimalCommaLocale {
public:
    DecimalCommaLocale();
    ~DecimalCommaLocale();
    DecimalCommaLocale(const DecimalCommaLocale&) = delete;
    DecimalCommaLocale& operator=(const DecimalCommaLocale&) = delete;
    bool active() const { return active_; }

private:
    bool active_ = false;
    bool changedPath = false;
};

} // namespace Dravik::Test
