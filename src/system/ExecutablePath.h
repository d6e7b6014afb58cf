#pragma once

#include <string>

namespace Dravik {

// Absolute path of the running program, as the operating system knows it; empty when unknown.
std::string runningExecutablePath();

} // namespace Dravik
