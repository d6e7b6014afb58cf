#pragma once

#include <windows.h>

#include <filesystem>
#include <string>
#include <vector>

namespace Dravik::Test {

// The helper program built beside the test program.
std::filesystem::path helperProgram();

// A manual-reset event with a name of its own, for a second process to open.
class NamedEvent {
public:
    NamedEvent();
    ~NamedEvent();
    NamedEvent(const NamedEvent&) = delete;
    NamedEvent& operator=(const NamedEvent&) = delete;

    const std::wstring& name() const { return eventName; }
    HANDLE handle() const { return event; }
    void set() { SetEvent(event); }

private:
    std::wstring eventName;
    HANDLE event;
};

// A process a test starts itself (not through the launcher's starter); ended with the test if still running.
class ChildProcess {
public:
    // arguments[0] is the program.
    explicit ChildProcess(const std::vector<std::wstring>& arguments);
    // The program with exactly this command line (the program's name included).
    ChildProcess(const std::wstring& program, std::wstring commandLine);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool started() const { return process != nullptr; }
    HANDLE handle() const { return process; }
    // Waits for the end; the exit code.
    DWORD wait();
    // Waits until `event` is set (true) or the process ends first (false).
    bool waitFor(const NamedEvent& event);
    void kill();

private:
    HANDLE process = nullptr;
};

// Waits for the end of a process started elsewhere, by its id; false when it is already gone.
bool waitForProcessId(int processId);

} // namespace Dravik::Test

namespace Dravik::Test {

// UTF-8 of a wide text, for messages and arguments.
std::string narrow(const std::wstring& text);

} // namespace Dravik::Test

namespace Dravik::Test {

// The log of the current folder with Windows line ends read as plain ones.
std::string readLog();

} // namespace Dravik::Test
