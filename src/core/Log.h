#pragma once

// The single log facility: one line per call, appended to "logs.log" in the current folder.
// Levels are the tokens ERROR, WARN, INFO, DEBUG and TRACE: LOG(INFO, "Creation du repertoire %s", name).
// The format must be a literal; the compiler checks it against the arguments.

namespace Dravik {

namespace LogLevel {
inline constexpr const char* ERROR = "ERROR";
inline constexpr const char* WARN = "WARN ";
inline constexpr const char* INFO = "INFO ";
inline constexpr const char* DEBUG = "DEBUG";
inline constexpr const char* TRACE = "TRACE";
} // namespace LogLevel

inline constexpr const char* logFileName = "logs.log";

// Callable from any thread; writers are serialised so lines never mix. Never throws.
void writeLogLine(const char* level, const char* sourcePath, int line, const char* format, ...)
    __attribute__((format(printf, 4, 5)));

// Empties the log file of the current folder (start of a run).
void emptyLogFile();

} // namespace Dravik

// The level is pasted before expansion, so a DEBUG or ERROR macro from elsewhere cannot interfere.
#define LOG(level, ...) ::Dravik::writeLogLine(::Dravik::LogLevel::level, __FILE__, __LINE__, __VA_ARGS__)
