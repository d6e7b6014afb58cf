#pragma once

// Windows only: a process receives its arguments as one command line, which the program splits itself.

#include <string>
#include <string_view>
#include <vector>

namespace Dravik {

// The raw command line the Windows entry hands over: the text after the program's name (UTF-8), which
// splitCommandLine then splits.
std::string rawCommandLineArguments();

// The text after the program's name in a full command line, found as the C runtime finds it: the name runs
// to the first blank or control character outside double quotes, and those that follow it are skipped.
std::string textAfterProgramName(std::string_view commandLine);

// A command line that gives a started program exactly these arguments (the program first) under the C
// runtime's rules; an argument is quoted only when it needs to be. Arguments without double quotes read
// back the same through splitCommandLine too, unless one holding a blank ends with a backslash.
std::string buildCommandLine(const std::vector<std::string>& arguments);

} // namespace Dravik
