// The second process of the Windows tests: holds the single-instance lock, holds a file open, or reports
// how it was started. Started by the tests, or by the launcher's process starter.
#include "stringHelper/StringHelper.h"
#include "stringHelper/WindowsCommandLine.h"
#include "system/ExecutablePath.h"
#include "system/InstanceLock.h"
#include "system/WindowsText.h"

#include <windows.h>
// Needs the declarations of windows.h first.
#include <shellapi.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace Dravik;

HANDLE openEvent(const std::wstring& name) {
    return OpenEventW(SYNCHRONIZE | EVENT_MODIFY_STATE, FALSE, name.c_str());
}

// hold-lock HELD RELEASE: takes the lock at once or exits 3; says so through HELD; keeps it until RELEASE.
int holdLock(const std::wstring& held, const std::wstring& release) {
    InstanceLock lock;
    if (!lock.acquire(1, 0))
        return 3;
    SetEvent(openEvent(held));
    WaitForSingleObject(openEvent(release), INFINITE);
    lock.release();
    return 0;
}

// hold-open FILE read|all HELD RELEASE: keeps FILE open, letting others only read it or do anything.
int holdOpen(const std::wstring& file, const std::wstring& sharing, const std::wstring& held,
             const std::wstring& release) {
    DWORD share =
        sharing == L"all" ? FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE : FILE_SHARE_READ;
    HANDLE handle = CreateFileW(file.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return 3;
    SetEvent(openEvent(held));
    WaitForSingleObject(openEvent(release), INFINITE);
    CloseHandle(handle);
    return 0;
}

// report FILE ...: writes how this process sees itself and its command line into FILE, as UTF-8 lines.
int report(const std::wstring& file) {
    std::ofstream out(std::filesystem::path(file), std::ios::binary);
    out << "module:" << runningExecutablePath() << "\n";
    const std::string raw = rawCommandLineArguments();
    out << "raw:" << raw << "\n";
    int count = 0;
    wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    for (int index = 0; index < count; ++index)
        out << "argv:" << utf8FromUtf16(arguments[index]) << "\n";
    LocalFree(arguments);
    for (const std::string& argument : splitCommandLine(raw))
        out << "split:" << argument << "\n";
    return out.good() ? 0 : 4;
}

// wait-event EVENT FILE: writes "released" once EVENT is set, or "not released" after a minute.
int waitEvent(const std::wstring& event, const std::wstring& file) {
    DWORD waited = WaitForSingleObject(openEvent(event), 60000);
    std::ofstream out(file.c_str(), std::ios::binary);
    out << (waited == WAIT_OBJECT_0 ? "released" : "not released");
    return 0;
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    std::vector<std::wstring> arguments(argv + 1, argv + argc);
    if (arguments.size() >= 3 && arguments[0] == L"hold-lock")
        return holdLock(arguments[1], arguments[2]);
    if (arguments.size() >= 5 && arguments[0] == L"hold-open")
        return holdOpen(arguments[1], arguments[2], arguments[3], arguments[4]);
    if (arguments.size() >= 2 && arguments[0] == L"report")
        return report(arguments[1]);
    if (arguments.size() >= 3 && arguments[0] == L"wait-event")
        return waitEvent(arguments[1], arguments[2]);
    return 2;
}
