// Extraction of a 7z archive's bytes into a folder. Every failure is an ErrorContainer (1, 4, code), and
// nothing is created, changed or removed outside the output folder: each path the driver writes through
// is checked before the call is made, and the folders around the output are checked after each run.
#include "FuzzSupport.h"

#include "events/ErrorContainer.h"
#include "system/ArchiveManager.h"

#include <cerrno>
#include <cstdarg>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using namespace Dravik;
namespace fs = std::filesystem;

namespace {

// Set while the driver runs: only then are its writes held to the output folder.
bool guarding = false;
fs::path guardedFolder;

std::string descriptorPath(int folder) {
    if (folder == AT_FDCWD)
        return fs::current_path().string();
    char target[4096];
    std::string link = "/proc/self/fd/" + std::to_string(folder);
    ssize_t length = ::readlink(link.c_str(), target, sizeof target - 1);
    if (length < 0)
        DravikFuzz::fail("cannot resolve a descriptor", link);
    return std::string(target, static_cast<std::size_t>(length));
}

void checkWrite(const char* call, int folder, const char* name) {
    if (!guarding)
        return;
    fs::path full = name[0] == '/' ? fs::path(name) : fs::path(descriptorPath(folder)) / name;
    fs::path normal = full.lexically_normal();
    fs::path relative = normal.lexically_relative(guardedFolder);
    if (relative.empty() || *relative.begin() == ".." || normal == guardedFolder)
        DravikFuzz::fail(call, "writes outside the output folder: " + full.string());
}

bool writes(int flags) {
    return (flags & (O_WRONLY | O_RDWR | O_CREAT | O_TRUNC)) != 0;
}

} // namespace

// Linked with --wrap for these calls: the library's own references come here first.
extern "C" {
int __real_open(const char* path, int flags, ...);
int __real_openat(int folder, const char* path, int flags, ...);
int __real_mkdirat(int folder, const char* path, mode_t mode);
int __real_unlinkat(int folder, const char* path, int flags);
int __real_renameat(int fromFolder, const char* from, int toFolder, const char* to);
int __real_symlinkat(const char* target, int folder, const char* path);

int __wrap_open(const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    mode_t mode = (flags & O_CREAT) ? static_cast<mode_t>(va_arg(arguments, int)) : 0;
    va_end(arguments);
    if (writes(flags))
        checkWrite("open", AT_FDCWD, path);
    return __real_open(path, flags, mode);
}

int __wrap_openat(int folder, const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    mode_t mode = (flags & O_CREAT) ? static_cast<mode_t>(va_arg(arguments, int)) : 0;
    va_end(arguments);
    if (writes(flags))
        checkWrite("openat", folder, path);
    return __real_openat(folder, path, flags, mode);
}

int __wrap_mkdirat(int folder, const char* path, mode_t mode) {
    checkWrite("mkdirat", folder, path);
    return __real_mkdirat(folder, path, mode);
}

int __wrap_unlinkat(int folder, const char* path, int flags) {
    checkWrite("unlinkat", folder, path);
    return __real_unlinkat(folder, path, flags);
}

int __wrap_renameat(int fromFolder, const char* from, int toFolder, const char* to) {
    checkWrite("renameat", fromFolder, from);
    checkWrite("renameat", toFolder, to);
    return __real_renameat(fromFolder, from, toFolder, to);
}

int __wrap_symlinkat(const char* target, int, const char* path) {
    DravikFuzz::fail("symlinkat", std::string("the driver made a link: ") + path + " -> " + target);
}
}

namespace {

// The box holds the output folder and nothing else; the output holds only plain files and folders.
void checkFolders(const fs::path& box, const fs::path& output) {
    for (const fs::directory_entry& entry : fs::directory_iterator(box))
        if (entry.path() != output)
            DravikFuzz::fail("something appeared beside the output folder", entry.path().string());
    for (auto it = fs::recursive_directory_iterator(output); it != fs::recursive_directory_iterator(); ++it) {
        fs::file_status status = it->symlink_status();
        if (status.type() != fs::file_type::regular && status.type() != fs::file_type::directory)
            DravikFuzz::fail("the output holds something else than files and folders", it->path().string());
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fs::path archive = DravikFuzz::writeInput("input.7z", data, size);
    const fs::path box = DravikFuzz::workFolder() / "box";
    const fs::path output = box / "out";
    fs::remove_all(box);
    fs::create_directories(output);
    guardedFolder = output;

    guarding = true;
    try {
        ArchiveManager::extract(archive, output);
    } catch (const ErrorContainer& error) {
        guarding = false;
        if (error.module != 1 || error.category != 4 || error.code < 1 || error.code > 19)
            DravikFuzz::fail("unexpected extraction failure", error.message);
    }
    guarding = false;
    checkFolders(box, output);
    return 0;
}
