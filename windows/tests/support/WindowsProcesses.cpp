/*
 * Lets a test run and steer a second process. A NamedEvent's name is passed on the command line,
 * the child opens the event by that name, and waitFor then blocks until the child signals it or
 * ends. The waits have no timeout, so a child that neither signals nor exits hangs the test.
 * Callers check started() before relying on the handle.
 */
#include "support/WindowsProcesses.h"

#include "stringHelper/WindowsCommandLine.h"
#include "support/Sandbox.h"
#include "system/ExecutablePath.h"
#include "system/WindowsText.h"

#include <atomic>

namespace Dravik::Test {

std::filesystem::path helperProgram() {
    return std::filesystem::path(runningExecutablePath()).parent_path() / "dravik_windows_helper.exe";
}

NamedEvent::NamedEvent() {
    static std::atomic<unsigned> counter{0};
    // The process id keeps test programs running side by side apart, and the counter separates the
    // events within one of them.
    eventName = L"DravikTest-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(++counter);
    event = CreateEventW(nullptr, TRUE, FALSE, eventName.c_str());
}

NamedEvent::~NamedEvent() {
    CloseHandle(event);
}

namespace {

std::wstring commandLineOf(const std::vector<std::wstring>& arguments) {
    std::vector<std::string> utf8;
    for (const std::wstring& argument : arguments)
        utf8.push_back(utf8FromUtf16(argument));
    return *utf16FromUtf8(buildCommandLine(utf8));
}

} // namespace

ChildProcess::ChildProcess(const std::vector<std::wstring>& arguments)
    : ChildProcess(arguments.at(0), commandLineOf(arguments)) {}

ChildProcess::ChildProcess(const std::wstring& program, std::wstring line) {
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    // CreateProcessW may modify the command line buffer, which is why line is taken by value and
    // passed through data(). On failure process stays null, and that is what started() reports.
    if (CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                       &started)) {
        CloseHandle(started.hThread);
        process = started.hProcess;
    }
}

ChildProcess::~ChildProcess() {
    if (process == nullptr)
        return;
    kill();
    CloseHandle(process);
}

DWORD ChildProcess::wait() {
    WaitForSingleObject(process, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process, &code);
    return code;
}

bool ChildProcess::waitFor(const NamedEvent& event) {
    HANDLE both[] = {event.handle(), process};
    // When both are signalled the lowest index is returned, so a child that set the event and then
    // ended still counts as true.
    return WaitForMultipleObjects(2, both, FALSE, INFINITE) == WAIT_OBJECT_0;
}

void ChildProcess::kill() {
    // A wait of zero only asks whether the process still runs; one that has ended keeps its own
    // exit code.
    if (WaitForSingleObject(process, 0) == WAIT_TIMEOUT) {
        TerminateProcess(process, 9);
        // TerminateProcess returns before the process is gone, so this wait ensures its open files
        // are released before the sandbox is removed.
        WaitForSingleObject(process, INFINITE);
    }
}

bool waitForProcessId(int processId) {
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(processId));
    if (process == nullptr)
        return false;
    WaitForSingleObject(process, INFINITE);
    CloseHandle(process);
    return true;
}

} // namespace Dravik::Test

namespace Dravik::Test {

std::string narrow(const std::wstring& text) {
    return utf8FromUtf16(text);
}

} // namespace Dravik::Test

namespace Dravik::Test {

std::string readLog() {
    std::string log = readFile("logs.log");
    std::string plain;
    // Only a carriage return directly before a line feed is dropped: "a\r\nb\rc" becomes
    // "a\nb\rc".
    for (std::size_t index = 0; index < log.size(); ++index)
        if (!(log[index] == '\r' && index + 1 < log.size() && log[index + 1] == '\n'))
            plain += log[index];
    return plain;
}

} // namespace Dravik::Test
