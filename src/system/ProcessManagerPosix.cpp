#include "system/ProcessManager.h"

#include "core/Log.h"
#include "system/SpawnAttributesPosix.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

extern char** environ;

namespace Dravik {

namespace {

bool isExecutableFile(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// The program is looked up in the current folder first, then along PATH, like the Windows spawn does.
std::string resolveProgram(const std::string& name) {
    if (name.find('/') != std::string::npos || isExecutableFile(name))
        return name;
    const char* searchPath = std::getenv("PATH");
    if (searchPath == nullptr)
        return name;
    std::string folders(searchPath);
    size_t start = 0;
    while (start <= folders.size()) {
        size_t end = folders.find(':', start);
        if (end == std::string::npos)
            end = folders.size();
        std::string folder = folders.substr(start, end - start);
        if (folder.empty())
            folder = ".";
        std::string candidate = folder + "/" + name;
        if (isExecutableFile(candidate))
            return candidate;
        start = end + 1;
    }
    return name;
}

} // namespace

int ProcessManager::launch(const ProcessLaunchRequest& request) {
    LOG(INFO, "Process Launch\n");
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(request.executable.c_str()));
    for (const std::string& argument : request.arguments) {
        LOG(INFO, "%s", argument.c_str());
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);

    std::string program = resolveProgram(request.executable);
    if (program.find('/') == std::string::npos)
        program = "./" + program;

    // A new session: the started program outlives the launcher and gets no signal meant for it.
    SpawnAttributes attributes(true);
    pid_t pid = -1;
    int error = ::posix_spawn(&pid, program.c_str(), nullptr, attributes.get(), argv.data(), environ);
    int result = error == 0 ? static_cast<int>(pid) : -1;
    if (error != 0)
        LOG(ERROR, "Echec du lancement de %s : %s", request.executable.c_str(), std::strerror(error));
    if (request.onFinished != nullptr)
        request.onFinished(-1, result);
    return result;
}

} // namespace Dravik
