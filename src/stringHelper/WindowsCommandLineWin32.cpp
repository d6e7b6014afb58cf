/*
 * Converts between argument lists and the single command line Windows passes to a process: one way
 * quotes and joins arguments, the other drops the program's name from the line received.
 */
#include "stringHelper/WindowsCommandLine.h"

#include "system/WindowsText.h"

#include <windows.h>

namespace Dravik {

namespace {

// The C runtime's rules: backslashes are literal except before a double quote, where each pair gives one
// and an odd one escapes the quote.
void appendQuoted(std::string& line, const std::string& argument) {
    if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string::npos) {
        line += argument;
        return;
    }
    line += '"';
    std::size_t backslashes = 0;
    for (char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        if (c == '"') {
            // Each pending backslash is doubled and one more escapes the quote: a\"b becomes
            // a\\\"b.
            line.append(backslashes * 2 + 1, '\\');
        } else {
            line.append(backslashes, '\\');
        }
        backslashes = 0;
        line += c;
    }
    // The closing quote follows, so trailing backslashes are doubled or they would escape it.
    line.append(backslashes * 2, '\\');
    line += '"';
}

} // namespace

std::string textAfterProgramName(std::string_view commandLine) {
    std::size_t position = 0;
    bool inQuotes = false;
    // Blanks inside quotes belong to the name: "C:\my app\x.exe" -a leaves -a.
    while (position < commandLine.size() &&
           (static_cast<unsigned char>(commandLine[position]) > ' ' || inQuotes)) {
        if (commandLine[position] == '"')
            inQuotes = !inQuotes;
        ++position;
    }
    while (position < commandLine.size() && static_cast<unsigned char>(commandLine[position]) <= ' ')
        ++position;
    return std::string(commandLine.substr(position));
}

std::string rawCommandLineArguments() {
    return textAfterProgramName(utf8FromUtf16(GetCommandLineW()));
}

std::string buildCommandLine(const std::vector<std::string>& arguments) {
    std::string line;
    for (const std::string& argument : arguments) {
        // An empty argument is written as "", so it keeps its place in the line.
        if (!line.empty())
            line += ' ';
        appendQuoted(line, argument);
    }
    return line;
}

} // namespace Dravik
