/*
 * Gathers helpers for tests that run programs and compare files. runTool is the base for signing
 * and for compiling a locale; readTree and writeTree carry folder contents as a map from relative
 * name to content, and the wait functions poll the disk for results of other processes.
 * DecimalCommaLocale changes the locale of the whole process, and at times its environment, until
 * it is destroyed, so it affects all code running meanwhile.
 */
#include "support/TestTools.h"

#include "support/Sandbox.h"

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <locale>
#include <spawn.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>
#include <zlib.h>

extern char** environ;

namespace fs = std::filesystem;

namespace Dravik::Test {

// Runs a program found through PATH and waits for it. Returns its exit code, or -1 when it could
// not be started or was ended by a signal. Standard output goes to the given file or is dropped,
// input is empty, and error output stays that of the test.
int runTool(const std::vector<std::string>& arguments, const fs::path& output) {
    std::vector<char*> argv;
    // The array borrows the strings of arguments and needs the closing null pointer; posix_spawnp
    // does not modify the text despite the non-const type.
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    std::string target = output.empty() ? std::string("/dev/null") : output.string();
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, target.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    pid_t pid = -1;
    int error = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0)
        return -1;
    int status = 0;
    // A signal can interrupt the wait while the child still runs, so only errors other than EINTR
    // give up.
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Returns the base64 signature on one line, or an empty string when openssl fails. It works
// through two files beside the input, named with .sig and .sig64 added, so existing files of those
// names are overwritten.
std::string signFile(const fs::path& privateKey, const fs::path& file) {
    fs::path signature = file;
    signature += ".sig";
    fs::path encoded = file;
    encoded += ".sig64";
    // -rawin hands openssl the message itself instead of a digest, as Ed25519 requires.
    if (runTool({"openssl", "pkeyutl", "-sign", "-inkey", privateKey.string(), "-rawin", "-in", file.string(),
                 "-out", signature.string()}) != 0)
        return "";
    if (runTool({"openssl", "base64", "-A", "-in", signature.string()}, encoded) != 0)
        return "";
    std::string text = readFile(encoded);
    fs::remove(signature);
    fs::remove(encoded);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text;
}

FileTree readTree(const fs::path& folder, const std::vector<std::string>& ignored) {
    FileTree tree;
    for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
        std::string name = fs::relative(it->path(), folder).generic_string();
        bool skip = false;
        for (const std::string& prefix : ignored)
            skip = skip || name == prefix || name.rfind(prefix + "/", 0) == 0;
        if (skip) {
            if (it->is_directory())
                it.disable_recursion_pending();
            continue;
        }
        // Only regular files are recorded, so an empty folder leaves no trace in the tree.
        if (it->is_regular_file())
            tree[name] = readFile(it->path());
    }
    return tree;
}

// Files on disk that the tree does not name are left in place.
void writeTree(const fs::path& folder, const FileTree& tree) {
    for (const auto& [name, content] : tree)
        writeFile(folder / name, content);
}

std::string crcText(const fs::path& file) {
    std::string content = readFile(file);
    uLong crc = crc32(0L, Z_NULL, 0);
    crc = crc32(crc, reinterpret_cast<const Bytef*>(content.data()), static_cast<uInt>(content.size()));
    char text[16];
    // Eight upper-case digits, padded with zeros: an empty file gives "00000000".
    std::snprintf(text, sizeof text, "%08lX", static_cast<unsigned long>(crc));
    return text;
}

bool waitForFile(const fs::path& file, std::chrono::seconds limit) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (!fs::exists(file)) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

bool waitForFileText(const fs::path& file, const std::string& text, std::chrono::seconds limit) {
    auto end = std::chrono::steady_clock::now() + limit;
    // The whole content must match, so a file still being written does not end the wait early.
    while (readFile(file) != text) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

const std::vector<std::string> launcherFiles = {"Dravik.exe",       "logs.log",  "dravik.xml",
                                                "dravik-trust.xml", "kelto-ran", "_dravik"};
const std::vector<std::string> launcherFilesAndNewLauncher = {"Dravik.exe",       "logs.log",    "dravik.xml",
                                                              "dravik-trust.xml", "kelto-ran",   "_dravik",
                                                              "_drk.exe",         "_drk.exe.crc"};

std::string logText() {
    return readFile("logs.log");
}

namespace {

// Sets both the C and the C++ locale, trying two spellings of the name. If the C++ library refuses
// it, the C locale goes back to "C" so that the two do not differ.
bool setFrench() {
    for (const char* name : {"fr_FR.UTF-8", "fr_FR.utf8"}) {
        if (std::setlocale(LC_ALL, name) != nullptr) {
            try {
                std::locale::global(std::locale(name));
            } catch (const std::exception&) {
                std::setlocale(LC_ALL, "C");
                return false;
            }
            return true;
        }
    }
    return false;
}

} // namespace

DecimalCommaLocale::DecimalCommaLocale() {
    active_ = setFrench();
    if (active_)
        return;
    // Compiled once per machine into a shared folder; a compiler that loses the race drops its copy.
    const fs::path cache = fs::temp_directory_path() / "dravik-locales";
    std::error_code error;
    fs::create_directories(cache, error);
    if (!fs::exists(cache / "fr_FR.UTF-8" / "LC_NUMERIC")) {
        // Building in a folder of its own inside the cache keeps half-written locales out of
        // sight, and the rename stays on one file system. mkdtemp replaces the X characters in
        // place, so pattern then holds the real path.
        std::string pattern = (cache / "build-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr)
            return;
        // localedef warns about the definitions and may exit 1 while still writing a usable locale.
        runTool({"localedef", "-i", "fr_FR", "-f", "UTF-8", (fs::path(pattern) / "fr_FR.UTF-8").string()});
        // If another process was first, the rename onto its filled folder fails; the error is
        // ignored and that process's locale is used.
        fs::rename(fs::path(pattern) / "fr_FR.UTF-8", cache / "fr_FR.UTF-8", error);
        fs::remove_all(pattern, error);
    }
    ::setenv("LOCPATH", cache.c_str(), 1);
    // Remembered so that the destructor unsets LOCPATH only when this object set it.
    changedPath = true;
    active_ = setFrench();
}

// Goes back to the classic "C" locale, not to whichever one was set before.
DecimalCommaLocale::~DecimalCommaLocale() {
    std::locale::global(std::locale::classic());
    std::setlocale(LC_ALL, "C");
    if (changedPath)
        ::unsetenv("LOCPATH");
}

} // namespace Dravik::Test
