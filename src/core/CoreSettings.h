#pragma once

#include "BuildSettings.h"
#include "core/LaunchParameters.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace Dravik {

// What Core takes from outside: the settings of the build, and the seams through which the launcher's entry
// and test programs start the GUI thread, watch the single instance and measure free space.
struct CoreSettings {
    // Starts the GUI thread; the GUI answers later with EVT_UI_STARTED.
    using UIThreadStarter = std::function<void(const LaunchParameters&)>;
    // Called with true right after the single instance is acquired, with false right before it is released.
    using InstanceObserver = std::function<void(bool held)>;

    UIThreadStarter uiThreadStarter;
    InstanceObserver instanceObserver;
    // Single-instance attempts and the pause between them.
    int instanceAttempts = 21;
    int instancePauseMs = 5000;

    // Settings of the build; test programs that play a launcher of another build replace them.
    std::string launcherVersion = BuildSettings::version;
    std::string updateServer = BuildSettings::updateServer;
    std::string webServer = BuildSettings::webServer;
    // The news feed's address; empty reads the game's feed in the display language.
    std::string newsAddress;
    // The publisher's public keys (base64, comma-separated): they sign launchers and patch configurations.
    // Without any, updates are taken unverified as the documents describe them.
    std::string launcherPublicKey = BuildSettings::launcherPublicKey;

    // Bytes available on the volume of the working folder; empty asks the system. A negative value means
    // unknown (the query failed): no space warning is given then.
    std::function<std::int64_t()> freeSpaceProbe;
    // Pause before each extraction attempt after the first.
    int extractionPauseMs = 500;
    // The update check's documents (configuration and what proves it) must have come by then, counted from
    // the start of the check: a dead server ends the check instead of holding the player.
    std::chrono::milliseconds updateCheckDeadline{45000};
};

} // namespace Dravik
