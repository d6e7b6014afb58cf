#include "system/UnicodeForm.h"

#include "system/WindowsText.h"

#include <windows.h>

#include <optional>

namespace Dravik {

std::string composedForm(std::string_view utf8) {
    if (isAsciiName(utf8))
        return std::string(utf8);
    std::optional<std::wstring> wide = utf16FromUtf8(utf8);
    if (!wide || wide->empty())
        return std::string(utf8);
    // The first call gives an estimate; a larger buffer may still be asked for.
    int size = NormalizeString(NormalizationC, wide->c_str(), static_cast<int>(wide->size()), nullptr, 0);
    for (int attempt = 0; size > 0 && attempt < 4; ++attempt) {
        std::wstring composed(static_cast<std::size_t>(size), L'\0');
        int written = NormalizeString(NormalizationC, wide->c_str(), static_cast<int>(wide->size()),
                                      composed.data(), size);
        if (written > 0) {
            composed.resize(static_cast<std::size_t>(written));
            return utf8FromUtf16(composed);
        }
        if (GetLastError() != ERROR_INSUFFICIENT_BUFFER)
            break;
        size = -written;
    }
    return std::string(utf8);
}

} // namespace Dravik
