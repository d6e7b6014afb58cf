#pragma once

#include <string>
#include <vector>

namespace Dravik {

// Splits a command line at blanks; double quotes group and are dropped. No escape character.
std::vector<std::string> splitCommandLine(const std::string& text);

} // namespace Dravik
