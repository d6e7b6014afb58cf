#include "system/ProcessManager.h"

#include "core/Log.h"
#include "stringHelper/WindowsCommandLine.h"
#include "system/WindowsText.h"

#include <windows.h>
// The graphics header's ERROR would replace the log level of the same name.
#undef ERROR

#include <optional>
#include <vector>

namespace Dravik {

namespace {

bool isFile(const std::wstring& path) {
    DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool hasExtension(const std::wstring& name) {
    std::size_t dot = name.rfind(L'.');
    return dot != std::wstring::npos && dot + 1 < name.size();
}

std::wstring environmentValue(const wchar_t* name) {
    DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
    if (size == 0)
        return {};
    std::wstring value(size, L'\0');
    size = GetEnvironmentVariableW(name, value.data(), size);
    value.resize(size);
    return value;
}

// The program is looked up in the current folder first, then along PATH, as the C runtime's spawn does. A
// name without an extension is also tried with ".exe"; scripts are never looked for, since starting one
// would hand its arguments to a command interpreter.
std::optional<std::wstring> resolveProgram(const std::wstring& name) {
    if (name.empty())
        return std::nullopt;
    if (name.find_first_of(L"\\/:") != std::wstring::npos)
        return name;
    std::vector<std::wstring> candidates{name};
    if (!hasExtension(name))
        candidates.push_back(name + L".exe");
    for (const std::wstring& candidate : candidates)
        if (isFile(candidate))
            return candidate;

    const std::wstring searchPath = environmentValue(L"PATH");
    std::size_t start = 0;
    while (start < searchPath.size()) {
        std::size_t end = searchPath.find(L';', start);
        if (end == std::wstring::npos)
            end = searchPath.size();
        std::wstring folder = searchPath.substr(start, end - start);
        if (folder.size() >= 2 && folder.front() == L'"' && folder.back() == L'"')
            folder = folder.substr(1, folder.size() - 2);
        start = end + 1;
        if (folder.empty())
            continue;
        if (folder.back() != L'\\' && folder.back() != L'/')
            folder += L'\\';
        for (const std::wstring& candidate : candidates)
            if (isFile(folder + candidate))
                return folder + candidate;
    }
    return std::nullopt;
}

int failed(const ProcessLaunchRequest& request, const std::string& why) {
    LOG(ERROR, "Echec du lancement de %s : %s", request.executable.c_str(), why.c_str());
    if (request.onFinished != nullptr)
        request.onFinished(-1, -1);
    return -1;
}

} // namespace

int ProcessManager::launch(const ProcessLaunchRequest& request) {
    LOG(INFO, "Process Launch\n");
    std::vector<std::string> argumentVector{request.executable};
    for (const std::string& argument : request.arguments) {
        LOG(INFO, "%s", argument.c_str());
        argumentVector.push_back(argument);
    }

    const std::optional<std::wstring> executable = utf16FromUtf8(request.executable);
    std::optional<std::wstring> commandLine = utf16FromUtf8(buildCommandLine(argumentVector));
    if (!executable || !commandLine)
        return failed(request, "texte invalide");
    const std::optional<std::wstring> program = resolveProgram(*executable);
    if (!program)
        return failed(request, windowsError(ERROR_FILE_NOT_FOUND).message());

    // No handle is inherited (the single-instance mutex stays ours), and the program gets a process group
    // of its own: it outlives the launcher and no console signal meant for the launcher reaches it.
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    if (!CreateProcessW(program->c_str(), commandLine->data(), nullptr, nullptr, FALSE,
                        CREATE_UNICODE_ENVIRONMENT | CREATE_NEW_PROCESS_GROUP, nullptr, nullptr, &startup,
                        &started))
        return failed(request, lastWindowsError().message());
    CloseHandle(started.hThread);
    CloseHandle(started.hProcess);
    const int result = static_cast<int>(started.dwProcessId);
    if (request.onFinished != nullptr)
        request.onFinished(-1, result);
    return result;
}

} // namespace Dravik
