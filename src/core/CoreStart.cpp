/*
 * Brings the launcher process from its entry to its event loop. It acquires the single instance,
 * settles the executable path and the working folder, and reads the arguments. It then either
 * carries out the replacement step of a self-update, or loads the options and runs the session.
 * The log is emptied only once the instance is held and the folder is set, and an early return
 * after the acquisition first gives the instance back.
 */
#include "core/Arguments.h"
#include "core/Core.h"
#include "core/GameFiles.h"
#include "core/Log.h"
#include "core/Options.h"
#include "net/Downloader.h"
#include "system/ExecutablePath.h"
#include "system/InstanceLock.h"

#include <chrono>
#include <deque>
#include <filesystem>
#include <iostream>
#include <thread>

namespace fs = std::filesystem;

namespace Dravik {

int Core::start(const LaunchParameters& parameters) {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));

    // With the default 21 attempts and 5000 ms between them, a second launcher can wait about 100
    // seconds (20 pauses) for the first one to let go.
    if (!instanceMutex->acquire(settings.instanceAttempts, settings.instancePauseMs)) {
        if (instanceMutex->cannotOpen()) {
            // Said at once, where the player and the log can see it; the log of a running launcher stays.
            const std::string text =
                "Impossible d'ouvrir le verrou d'instance unique : " + instanceMutex->failureText();
            std::cerr << text << std::endl;
            if (fixPaths())
                LOG(ERROR, "%s", text.c_str());
        }
        return 1;
    }
    if (settings.instanceObserver)
        settings.instanceObserver(true);

    step = CoreStep::Starting;
    launchParameters = parameters;
    configAttempts = 0;

    if (!fixPaths()) {
        releaseInstanceMutex();
        return 1;
    }
    emptyLogFile();

    std::deque<std::string> arguments;
    for (int i = 1; i < parameters.argumentCount; ++i)
        arguments.emplace_back(parameters.argumentVector[i]);
    std::string ownFileName = fs::path(executablePath).filename().string();
    // The file test sees relative names from the folder fixPaths has just made current, so it
    // cannot move above that call. A query that fails counts as a missing file instead of
    // throwing.
    ArgumentsResult request =
        interpretArguments(std::move(arguments), ownFileName, [](const std::string& name) {
            std::error_code error;
            return fs::exists(name, error);
        });
    if (request.invalid) {
        releaseInstanceMutex();
        return 1;
    }
    if (request.replacementTarget) {
        // On success replaceLauncher has already released the instance, before launching the
        // target; the release below serves its failure returns and otherwise does nothing.
        int result = runReplacementStep(*request.replacementTarget);
        releaseInstanceMutex();
        return result;
    }

    step = CoreStep::LoadingOptions;
    loadOptions();
    step = CoreStep::Running;

    runSession();
    return 0;
}

void Core::runSession() {
    if (settings.uiThreadStarter)
        settings.uiThreadStarter(launchParameters);
    startDownloadManager();
    if (!isRunning())
        run(100);
}

// The launcher's own path comes from the running module, never from the first argument.
bool Core::fixPaths() {
    try {
        // A path given through setExecutablePath is kept as long as the file exists; otherwise the
        // running module is asked.
        if (executablePath.empty() || !fs::exists(executablePath)) {
            std::string path = runningExecutablePath();
            if (path.empty())
                throw fs::filesystem_error("cannot read the path of the running module",
                                           std::make_error_code(std::errc::no_such_file_or_directory));
            executablePath = fs::absolute(fs::path(path)).lexically_normal().string();
        }
        fs::path folder = fs::absolute(fs::path(executablePath).parent_path());
        workingFolder = folder.string();
        // Relative names used later, such as the download folder and the new launcher's file,
        // resolve against this folder.
        fs::current_path(folder);
    } catch (const fs::filesystem_error& error) {
        std::cerr << "Exception : " << error.what() << std::endl;
        return false;
    }
    return true;
}

// Several paths may release in turn, so a call without the instance held does nothing and the
// observer hears false once per acquisition.
void Core::releaseInstanceMutex() {
    if (!instanceMutex || !instanceMutex->isHeld())
        return;
    if (settings.instanceObserver)
        settings.instanceObserver(false);
    instanceMutex->release();
}

void Core::setExecutablePath(const std::string& path) {
    executablePath = fs::absolute(fs::path(path)).lexically_normal().string();
    workingFolder = fs::path(executablePath).parent_path().string();
}

void Core::loadOptions() {
    Options::instance().setFilePath(GameFiles::optionsFile);
    Options::instance().load();
}

void Core::startDownloadManager() {
    Downloader::instance().start(this);
}

// At exit: the manager's loop ends, running transfers are aborted and every thread is joined before
// the manager is deleted.
void Core::stopDownloadManager() {
    if (Downloader::exists()) {
        Downloader::instance().stop();
        Downloader::destroy();
    }
}

} // namespace Dravik
