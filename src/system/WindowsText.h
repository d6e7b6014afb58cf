#pragma once

// Windows only: text crosses into the system as UTF-16 and comes back as UTF-8, the form used everywhere
// inside.

#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace Dravik {

// Nothing when the text is not valid UTF-8: a name must never be guessed into another one.
std::optional<std::wstring> utf16FromUtf8(std::string_view text);
// Unpaired surrogates (possible in file names) become U+FFFD.
std::string utf8FromUtf16(std::wstring_view text);

// Windows error numbers (GetLastError, registry results) with the system's own texts.
const std::error_category& windowsCategory();
std::error_code windowsError(unsigned long code);
std::error_code lastWindowsError();

} // namespace Dravik
