#include "system/InstanceLock.h"

#include "BuildSettings.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace Dravik {

namespace {

std::string lockFileName() {
    return std::string(BuildSettings::instancePrefix) + "kelto.lock";
}

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

// The runtime folder is the session's own; it only has to be a folder we can create files in.
bool usableRuntimeFolder(const std::string& folder, std::string& why) {
    struct stat info {};
    if (folder.empty() || folder[0] != '/') {
        why = "XDG_RUNTIME_DIR absent";
        return false;
    }
    if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) ||
        ::access(folder.c_str(), W_OK | X_OK) != 0) {
        why = folder + " inutilisable";
        return false;
    }
    return true;
}

// A folder only this user can write: created 0700, and refused when it is a link, another user's, or
// writable by others (someone may have made it first).
bool usablePrivateFolder(const std::string& folder, std::string& why) {
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        why = folder + " : " + std::strerror(errno);
        return false;
    }
    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid() ||
        (info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        why = folder + " n'appartient pas a l'utilisateur seul";
        return false;
    }
    return true;
}

// The places to try, in order, each with the reason it was not used.
std::vector<std::string> lockFolders(std::string& refused) {
    std::vector<std::string> folders;
    std::string why;
    const std::string runtime = environment("XDG_RUNTIME_DIR");
    if (usableRuntimeFolder(runtime, why))
        folders.push_back(runtime);
    else
        refused += why + "; ";

    const std::string ownName =
        std::string(BuildSettings::instancePrefix) + "kelto." + std::to_string(::getuid());
    std::string temporary = environment("TMPDIR");
    if (temporary.empty() || temporary[0] != '/')
        temporary = "/tmp";
    if (usablePrivateFolder(temporary + "/" + ownName, why))
        folders.push_back(temporary + "/" + ownName);
    else
        refused += why + "; ";

    std::string cache = environment("XDG_CACHE_HOME");
    const std::string home = environment("HOME");
    if ((cache.empty() || cache[0] != '/') && !home.empty() && home[0] == '/') {
        cache = home + "/.cache";
        ::mkdir(cache.c_str(), 0700);
    }
    if (!cache.empty() && cache[0] == '/' && usablePrivateFolder(cache + "/" + ownName, why))
        folders.push_back(cache + "/" + ownName);
    else
        refused += (cache.empty() ? std::string("HOME absent") : why) + "; ";
    return folders;
}

// Opens the lock file of the first usable place; -1 (and `failure` set) when none can be opened.
int openLockFile(std::string& failure) {
    std::string refused;
    for (const std::string& folder : lockFolders(refused)) {
        const std::string path = folder + "/" + lockFileName();
        // Close-on-exec: the game and a new launcher must never inherit the lock. Links are not followed.
        int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd >= 0)
            return fd;
        refused += path + " : " + std::strerror(errno) + "; ";
    }
    failure = refused;
    return -1;
}

} // namespace

InstanceLock::InstanceLock() = default;

InstanceLock::~InstanceLock() {
    release();
}

std::string InstanceLock::lockPath() {
    std::string refused;
    std::vector<std::string> folders = lockFolders(refused);
    return folders.empty() ? "" : folders.front() + "/" + lockFileName();
}

bool InstanceLock::acquire(int attempts, int pauseMs) {
    if (held >= 0)
        return true;
    unavailable = false;
    failure.clear();
    for (int attempt = 1; attempt <= attempts; ++attempt) {
        int fd = openLockFile(failure);
        if (fd < 0) {
            // Waiting cannot help: no launcher could hold a lock that cannot be opened.
            unavailable = true;
            return false;
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            held = fd;
            return true;
        }
        ::close(fd);
        if (attempt < attempts)
            std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
    }
    return false;
}

void InstanceLock::release() {
    if (held < 0)
        return;
    const int descriptor = static_cast<int>(held);
    ::flock(descriptor, LOCK_UN);
    ::close(descriptor);
    held = -1;
}

bool InstanceLock::isHeld() const {
    return held >= 0;
}

} // namespace Dravik
