#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace Dravik {

struct DeltaProgramResult {
    // Exit status; 128 + the signal number when the program was killed; -1 when it could not start.
    int status = -1;
    // What the program wrote to its standard error stream (the start of it when very long).
    std::string errorText;
    // The program's output could not be written to the output file (no room, no permission); the program
    // was then stopped. `outputErrorText` says why.
    bool outputFailed = false;
    std::string outputErrorText;
};

// Runs a program with the given argument vector (arguments[0] is the program, looked up along PATH),
// without a shell, and waits for it. Its standard input is empty. With an output path, what the program
// writes to its standard output is written to that file (created or truncated) by the caller's process,
// so a write the disk refuses is known as such; without one, its standard output is discarded.
DeltaProgramResult runDeltaProgram(const std::vector<std::string>& arguments,
                                   const std::filesystem::path& outputPath = {});

} // namespace Dravik
