#include "system/InstanceLock.h"

#include "BuildSettings.h"
#include "system/WindowsText.h"

#include <windows.h>

#include <optional>

namespace Dravik {

namespace {

HANDLE asHandle(std::intptr_t value) {
    return reinterpret_cast<HANDLE>(value);
}

} // namespace

InstanceLock::InstanceLock() = default;

InstanceLock::~InstanceLock() {
    release();
}

std::string InstanceLock::lockPath() {
    return std::string(BuildSettings::instancePrefix) + "kelto.lock";
}

// The mutex is created without an owner: its existence is the lock. A launcher that ends in any way
// closes its handle, and the name is free again once no process holds one. Handles are not inherited, so
// the game and a new launcher never keep it alive.
bool InstanceLock::acquire(int attempts, int pauseMs) {
    if (isHeld())
        return true;
    unavailable = false;
    failure.clear();
    const std::optional<std::wstring> name = utf16FromUtf8(lockPath());
    if (!name) {
        unavailable = true;
        failure = lockPath() + " : nom invalide";
        return false;
    }
    for (int attempt = 1; attempt <= attempts; ++attempt) {
        HANDLE mutex = CreateMutexW(nullptr, FALSE, name->c_str());
        const DWORD error = GetLastError();
        if (mutex != nullptr && error != ERROR_ALREADY_EXISTS) {
            held = reinterpret_cast<std::intptr_t>(mutex);
            return true;
        }
        if (mutex != nullptr)
            CloseHandle(mutex);
        else
            failure = lockPath() + " : " + windowsError(error).message();
        if (attempt < attempts)
            Sleep(static_cast<DWORD>(pauseMs));
    }
    return false;
}

void InstanceLock::release() {
    if (!isHeld())
        return;
    CloseHandle(asHandle(held));
    held = -1;
}

bool InstanceLock::isHeld() const {
    return held != -1;
}

} // namespace Dravik
