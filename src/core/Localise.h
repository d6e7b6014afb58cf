#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

// Texts shown to the player are localised texts: seven translations joined with '|', in the order
// English, French, Spanish, German, Italian, Dutch, Portuguese. English is also the fallback.

namespace Dravik {

// Filled with day of month, month number and year, in that order (5/3/2009, 5.3.2009, 5-3-2009).
inline constexpr const char* datePattern =
    "%1%/%2%/%3%|%1%/%2%/%3%|%1%/%2%/%3%|%1%.%2%.%3%|%1%/%2%/%3%|%1%-%2%-%3%|%1%-%2%-%3%";

// The display language, 0 (English) to 6. Written once by the GUI while it starts, read afterwards from any
// thread.
int getLanguageIndex();
void setLanguageIndex(int index);

// The index for a canonical language name such as "fr_FR": its first two letters, lower-cased, when the
// name has exactly five characters; English for every other name.
int languageIndexForName(std::string_view canonicalName);

// Where detectLanguage finds the system language's canonical name; the GUI installs the toolkit's language
// database here. No source, or no name, gives English.
using SystemLanguageSource = std::function<std::optional<std::string>()>;
void setSystemLanguageSource(SystemLanguageSource source);
// Whether a source is installed, and its answer (nothing without a source). The source is asked once, by
// detectLanguage or else by the first call here; later calls, from any thread, get the kept answer.
bool hasSystemLanguageSource();
std::optional<std::string> systemLanguageName();

// Sets the language index from the system language, reading it from the source (on the source's thread).
void detectLanguage();

// The part of a localised text for the current language; the English part when the text has too few.
std::string localise(std::string_view text);

// A byte count with its localised unit and the language's decimal sign, number right-aligned: "   0 B",
// " 1.5 kB", "117.7 MB" (" 1,5 ko" in French).
std::string formatSize(double bytes);
// The same inside a sentence, where no column is aligned: "1.5 kB".
std::string formatSizeInText(double bytes);
// A transfer speed with its localised unit: "97.7 kB/s", " 5 B/s".
std::string formatSpeed(double bytesPerSecond);

// A localised date pattern filled with day ("%1%"), month ("%2%") and year ("%3%") as plain decimals, "%%"
// a percent sign. A translation may leave a number out; any other use of '%' breaks the pattern: nothing.
std::optional<std::string> fillDatePattern(std::string_view localisedPattern, int day, int month, int year);

} // namespace Dravik
