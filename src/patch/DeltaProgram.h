#pragma once

#include <string>
#include <vector>

namespace Dravik {

struct DeltaProgramResult {
    // Exit status; 128 + the signal number when the program was killed; -1 when it could not start.
    int status = -1;
    // What the program wrote to its standard error stream (the start of it when very long).
    std::string errorText;
};

// Runs a program with the given argument vector (arguments[0] is the program, looked up along PATH),
// without a shell, and waits for it. Its standard input and output are empty.
DeltaProgramResult runDeltaProgram(const std::vector<std::string>& arguments);

} // namespace Dravik
