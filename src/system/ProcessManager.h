#pragma once

#include <string>
#include <vector>

namespace Dravik {

// One program to start. onFinished, when set, is called with (launch id, start result).
struct ProcessLaunchRequest {
    std::string executable;
    std::vector<std::string> arguments;
    void (*onFinished)(int launchId, int result) = nullptr;
};

class ProcessManager {
public:
    // Starts the program without waiting: current folder first, then PATH, no shell, in a new session
    // so it outlives the launcher. Returns the process id, or -1 when the start failed. Never throws.
    static int launch(const ProcessLaunchRequest& request);
};

} // namespace Dravik
