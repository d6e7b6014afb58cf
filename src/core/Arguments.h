#pragma once

#include <deque>
#include <functional>
#include <optional>
#include <string>

namespace Dravik {

// What the launcher's arguments ask for: nothing, the replacement step with a target, or a bad line.
struct ArgumentsResult {
    bool invalid = false;
    std::optional<std::string> replacementTarget;
};

// Reads the arguments after the program name. `ownFileName` is the last element of the launcher's path;
// `fileExists` answers for a name relative to the working folder.
ArgumentsResult interpretArguments(std::deque<std::string> arguments, const std::string& ownFileName,
                                   const std::function<bool(const std::string&)>& fileExists);

} // namespace Dravik
