#include "system/HardwareInformationHelper.h"

#include "system/WindowsText.h"

#include <windows.h>

#include <filesystem>
#include <system_error>

namespace Dravik {

namespace {

using RtlGetVersionCall = LONG(WINAPI*)(OSVERSIONINFOEXW*);

// The version of the running system. The version call of the documented API answers as the system the
// program's manifest declares (6.2 for every system since 8 without one), so the kernel's own answer is
// asked first.
OSVERSIONINFOEXW systemVersion() {
    OSVERSIONINFOEXW version{};
    version.dwOSVersionInfoSize = sizeof version;
    if (HMODULE ntdll = GetModuleHandleW(L"ntdll.dll")) {
        auto call = reinterpret_cast<RtlGetVersionCall>(
            reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion")));
        if (call != nullptr && call(&version) == 0)
            return version;
    }
    version = {};
    version.dwOSVersionInfoSize = sizeof version;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&version));
#pragma GCC diagnostic pop
    return version;
}

} // namespace

bool HardwareInformationHelper::readOsVersion() {
    const OSVERSIONINFOEXW version = systemVersion();
    osVersion = std::to_string(version.dwMajorVersion) + "." + std::to_string(version.dwMinorVersion) + "." +
                std::to_string(version.dwBuildNumber) + ".";
    osSubVersion = utf8FromUtf16(version.szCSDVersion);
    return true;
}

// Every processor of every group, and the whole memory: the older calls stop at 64 processors and 4 GB.
bool HardwareInformationHelper::readMachine() {
    DWORD processors = GetActiveProcessorCount(ALL_PROCESSOR_GROUPS);
    if (processors == 0) {
        SYSTEM_INFO system{};
        GetSystemInfo(&system);
        processors = system.dwNumberOfProcessors;
    }
    cpuCount = static_cast<std::int32_t>(processors);

    LARGE_INTEGER frequency{};
    if (QueryPerformanceFrequency(&frequency))
        cpuFrequency = frequency.QuadPart;

    MEMORYSTATUSEX memory{};
    memory.dwLength = sizeof memory;
    if (GlobalMemoryStatusEx(&memory))
        memorySize = memory.ullTotalPhys;

    ULARGE_INTEGER total{};
    if (!GetDiskFreeSpaceExW(L".", nullptr, &total, nullptr))
        throw std::filesystem::filesystem_error("GetDiskFreeSpaceEx", std::filesystem::path("."),
                                                lastWindowsError());
    diskSize = total.QuadPart;
    return true;
}

bool HardwareInformationHelper::readScreens() {
    std::vector<DisplayDevice> devices;
    for (DWORD index = 0;; ++index) {
        DISPLAY_DEVICEW device{};
        device.cb = sizeof device;
        if (!EnumDisplayDevicesW(nullptr, index, &device, 0))
            break;
        if ((device.StateFlags & (DISPLAY_DEVICE_ATTACHED_TO_DESKTOP | DISPLAY_DEVICE_PRIMARY_DEVICE)) == 0)
            continue;
        DEVMODEW mode{};
        mode.dmSize = sizeof mode;
        if (!EnumDisplaySettingsW(device.DeviceName, ENUM_CURRENT_SETTINGS, &mode))
            mode = {};
        devices.push_back({static_cast<std::int32_t>(mode.dmPelsWidth),
                           static_cast<std::int32_t>(mode.dmPelsHeight), utf8FromUtf16(device.DeviceString)});
    }
    applyDisplayDevices(devices);
    return true;
}

// The user's display language ("fr-FR" written "fr_FR"), as the toolkit reads it on this system.
std::optional<std::string> HardwareInformationHelper::platformLanguage() {
    wchar_t name[LOCALE_NAME_MAX_LENGTH] = {};
    if (LCIDToLocaleName(MAKELCID(GetUserDefaultUILanguage(), SORT_DEFAULT), name, LOCALE_NAME_MAX_LENGTH,
                         0) <= 1 &&
        GetUserDefaultLocaleName(name, LOCALE_NAME_MAX_LENGTH) <= 1)
        return std::nullopt;
    std::string text = utf8FromUtf16(name);
    for (char& c : text)
        if (c == '-')
            c = '_';
    return text;
}

// The bias is in minutes west of UTC, standard time: -bias / 60 is the standard offset in hours.
float HardwareInformationHelper::platformTimeZoneDifference() {
    TIME_ZONE_INFORMATION zone{};
    if (GetTimeZoneInformation(&zone) == TIME_ZONE_ID_INVALID)
        return 0.0f;
    return -static_cast<float>(zone.Bias) / 60.0f;
}

} // namespace Dravik
