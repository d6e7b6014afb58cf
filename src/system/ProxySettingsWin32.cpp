#include "system/ProxySettings.h"

#include "core/Log.h"
#include "system/WindowsText.h"

#include <windows.h>
// The graphics header's ERROR would replace the log level of the same name.
#undef ERROR

#include <exception>

namespace Dravik {

namespace {

constexpr const wchar_t* internetSettingsKey =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";
constexpr DWORD serverBufferBytes = 4096;

class OpenKey {
public:
    explicit OpenKey(HKEY key) : key(key) {}
    ~OpenKey() { RegCloseKey(key); }
    OpenKey(const OpenKey&) = delete;
    OpenKey& operator=(const OpenKey&) = delete;
    HKEY get() const { return key; }

private:
    HKEY key;
};

// The text as stored: a value need not end with a null character, and one that does ends there.
std::string storedText(const wchar_t* buffer, DWORD bytes) {
    std::wstring_view text(buffer, bytes / sizeof(wchar_t));
    std::size_t end = text.find(L'\0');
    if (end != std::wstring_view::npos)
        text = text.substr(0, end);
    return utf8FromUtf16(text);
}

} // namespace

SystemProxySettings getProxySettings() {
    try {
        HKEY opened = nullptr;
        LSTATUS result = RegOpenKeyExW(HKEY_CURRENT_USER, internetSettingsKey, 0, KEY_QUERY_VALUE, &opened);
        if (result != ERROR_SUCCESS || opened == nullptr) {
            LOG(ERROR, "Erreur lors de l'ouverture de la clef de registre : %d", static_cast<int>(result));
            return {};
        }
        OpenKey key(opened);

        wchar_t server[serverBufferBytes / sizeof(wchar_t)] = {};
        DWORD serverBytes = serverBufferBytes;
        result = RegQueryValueExW(key.get(), L"ProxyServer", nullptr, nullptr,
                                  reinterpret_cast<BYTE*>(server), &serverBytes);
        if (result != ERROR_SUCCESS) {
            LOG(ERROR, "Erreur lors de la récupération de la clef de registre 'ProxyServer' : %d",
                static_cast<int>(result));
            return {};
        }

        DWORD enable = 0;
        DWORD enableBytes = sizeof enable;
        result = RegQueryValueExW(key.get(), L"ProxyEnable", nullptr, nullptr,
                                  reinterpret_cast<BYTE*>(&enable), &enableBytes);
        if (result != ERROR_SUCCESS) {
            LOG(ERROR, "Erreur lors de la récupération de la clef de registre 'ProxyEnable' : %d",
                static_cast<int>(result));
            return {};
        }
        return {enable == 1, storedText(server, serverBytes)};
    } catch (const std::exception&) {
        LOG(ERROR, "Erreur dans le getProxySettings");
        return {};
    }
}

} // namespace Dravik
