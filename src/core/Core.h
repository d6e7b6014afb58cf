#pragma once

#include "core/LaunchParameters.h"
#include "core/Singleton.h"
#include "events/EventHandler.h"

#include <functional>
#include <memory>
#include <string>

namespace Dravik {

class InstanceLock;
class UICore;

// The central controller: owns the run from start-up to exit. All of its work runs on the main thread.
class Core : public EventHandler, public Singleton<Core> {
public:
    // Starts the GUI thread; the GUI answers later with EVT_UI_STARTED.
    using UIThreadStarter = std::function<void(const LaunchParameters&)>;

    // Process exit code: 0 after a normal run or a successful replacement step, 1 otherwise.
    int start(const LaunchParameters& parameters);

    void setUIThreadStarter(UIThreadStarter starter) { uiThreadStarter = std::move(starter); }
    // Single-instance attempts and the pause between them (21 and 5 s for players; tests shorten them).
    void setInstanceAttempts(int attempts, int pauseMs);

    void releaseInstanceMutex();

    int getStep() const { return step; }
    const std::string& getExecutablePath() const { return executablePath; }
    const std::string& getWorkingFolder() const { return workingFolder; }

protected:
    void handleEvent(EventPtr event) override;
    void onStop() override;

private:
    friend class Singleton<Core>;
    Core();
    ~Core() override;

    bool fixPaths();
    int runReplacementStep(const std::string& target);
    void loadOptions();
    void startDownloadManager();
    void stopDownloadManager();

    // Sends an event to the GUI, if one has announced itself.
    void postToUI(EventPtr event);

    int step = 0;
    LaunchParameters launchParameters;
    int remoteConfigAttempts = 0;
    std::string executablePath;
    std::string workingFolder;
    std::unique_ptr<InstanceLock> instanceMutex;
    int instanceAttempts = 21;
    int instancePauseMs = 5000;
    UIThreadStarter uiThreadStarter;
    UICore* ui = nullptr;
};

} // namespace Dravik
