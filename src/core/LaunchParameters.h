#pragma once

namespace Dravik {

// What the process entry hands over. Call type 1 is the Windows entry; 0 the console entry
// (argument count and vector), the only form built on POSIX systems.
struct LaunchParameters {
    int callType = 0;
    int argumentCount = 0;
    char** argumentVector = nullptr;
    const char* commandLine = nullptr;
    int showCommand = 0;
};

} // namespace Dravik
