#include "core/Log.h"

#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <mutex>

namespace Dravik {

namespace {

std::mutex logMutex;

constexpr int bufferSize = 4096;

// The month names are fixed English abbreviations, whatever the process locale says.
void formatTimeStamp(char* out, size_t size) {
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::time_t now = std::time(nullptr);
    std::tm local{};
    if (localtime_r(&now, &local) == nullptr) {
        std::snprintf(out, size, "not-a-date-time");
        return;
    }
    std::snprintf(out, size, "%04d-%s-%02d %02d:%02d:%02d", local.tm_year + 1900, months[local.tm_mon],
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
}

// The build maps absolute source paths to the repository root; a build tool that hands the compiler
// relative paths ("../../src/...") would otherwise leak its build folder layout into every line.
const char* repositoryRelative(const char* path) {
    while (path[0] == '.' && (path[1] == '/' || (path[1] == '.' && path[2] == '/')))
        path += path[1] == '/' ? 2 : 3;
    return path;
}

} // namespace

void writeLogLine(const char* level, const char* sourcePath, int line, const char* format, ...) {
    char message[bufferSize];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(message, sizeof message, format, arguments);
    va_end(arguments);

    char stamp[64];
    formatTimeStamp(stamp, sizeof stamp);

    char text[bufferSize];
    int length = std::snprintf(text, sizeof text, "%s [%s] (%s:%i) %s\n", level, stamp,
                               repositoryRelative(sourcePath), line, message);
    if (length < 0)
        return;
    if (length >= bufferSize) {
        // A cut line still ends with its line feed so the next line starts on its own.
        length = bufferSize - 1;
        text[length - 1] = '\n';
    }

    std::lock_guard<std::mutex> lock(logMutex);
    std::FILE* file = std::fopen(logFileName, "a");
    if (file == nullptr)
        return;
    std::fwrite(text, 1, static_cast<size_t>(length), file);
    std::fclose(file);
}

void emptyLogFile() {
    std::lock_guard<std::mutex> lock(logMutex);
    if (std::FILE* file = std::fopen(logFileName, "w"))
        std::fclose(file);
}

} // namespace Dravik
