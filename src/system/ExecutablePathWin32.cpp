#include "system/ExecutablePath.h"

#include "system/WindowsText.h"

#include <windows.h>

#include <vector>

namespace Dravik {

// Asked with the classic 260-character buffer first; a longer path comes back cut, so the buffer grows
// until the whole path fits: a cut path would name another folder.
std::string runningExecutablePath() {
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0)
            return {};
        if (length < buffer.size())
            return utf8FromUtf16(std::wstring_view(buffer.data(), length));
        if (buffer.size() >= 32768)
            return {};
        buffer.resize(buffer.size() * 2);
    }
}

} // namespace Dravik
