#include "system/ArchiveOutputFolder.h"

#include "system/FileName.h"
#include "system/WindowsText.h"

#include <windows.h>

#include <algorithm>
#include <optional>

// Handles are kept in the int fields: the system's handles are 32-bit values on 64-bit Windows too
// (documented for sharing them with 32-bit processes), so HandleToLong and LongToHandle are lossless.

namespace Dravik {

namespace {

constexpr DWORD shareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

HANDLE handleOf(int value) {
    return value < 0 ? INVALID_HANDLE_VALUE : LongToHandle(value);
}

void closeHandle(int& value) {
    if (value >= 0)
        CloseHandle(handleOf(value));
    value = -1;
}

bool information(HANDLE handle, BY_HANDLE_FILE_INFORMATION& result) {
    result = {};
    return GetFileInformationByHandle(handle, &result) != 0;
}

bool isLink(DWORD attributes) {
    return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// The folder's own path, long-path form ("\\?\C:\..."), so that item paths are used exactly as built.
std::optional<std::wstring> finalPath(HANDLE folder) {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        DWORD length = GetFinalPathNameByHandleW(folder, path.data(), static_cast<DWORD>(path.size()),
                                                 FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (length == 0)
            return std::nullopt;
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        path.resize(length + 1);
    }
}

// Opens a folder without following a link in its place; the folder cannot be renamed or removed while
// the handle lives, so nobody can swap it for a link before the item is created.
HANDLE openFolder(const std::wstring& path) {
    return CreateFileW(path.c_str(), FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES,
                       FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                       FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

} // namespace

// The output folder itself is the caller's and may be reached through a link; only what lies below it is
// checked.
ArchiveOutputFolder::ArchiveOutputFolder(const std::string& folder) {
    std::optional<std::wstring> path = utf16FromUtf8(folder);
    if (!path)
        return;
    HANDLE handle = CreateFileW(path->c_str(), FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle != INVALID_HANDLE_VALUE)
        folderDescriptor = HandleToLong(handle);
}

ArchiveOutputFolder::~ArchiveOutputFolder() {
    discardItem();
    closeHandle(folderDescriptor);
}

ArchiveOutputFolder::Result ArchiveOutputFolder::openItem(const std::vector<std::string>& components,
                                                          unsigned /*mode: no execute bit here*/) {
    discardItem();
    if (folderDescriptor < 0 || components.empty())
        return CannotCreate;

    std::vector<std::wstring> names;
    for (const std::string& component : components) {
        std::optional<std::wstring> name = utf16FromUtf8(component);
        if (!isPlainFileName(component) || !name)
            return Unsafe;
        names.push_back(*name);
    }
    std::optional<std::wstring> base = finalPath(handleOf(folderDescriptor));
    if (!base)
        return CannotCreate;

    std::wstring path = *base;
    std::vector<int> folders;
    auto closeFolders = [&folders] {
        for (int& folder : folders)
            closeHandle(folder);
    };
    for (std::size_t index = 0; index + 1 < names.size(); ++index) {
        path += L"\\" + names[index];
        CreateDirectoryW(path.c_str(), nullptr);
        HANDLE folder = openFolder(path);
        BY_HANDLE_FILE_INFORMATION info{};
        if (folder == INVALID_HANDLE_VALUE || !information(folder, info) ||
            (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 || isLink(info.dwFileAttributes)) {
            bool link = folder != INVALID_HANDLE_VALUE && isLink(info.dwFileAttributes);
            if (folder != INVALID_HANDLE_VALUE)
                CloseHandle(folder);
            closeFolders();
            return link ? Unsafe : CannotCreate;
        }
        folders.push_back(HandleToLong(folder));
    }

    path += L"\\" + names.back();
    DWORD existing = GetFileAttributesW(path.c_str());
    if (existing != INVALID_FILE_ATTRIBUTES) {
        Result refused = isLink(existing)                            ? Unsafe
                         : (existing & FILE_ATTRIBUTE_READONLY) != 0 ? CannotCreate
                                                                     : Ok;
        if ((existing & FILE_ATTRIBUTE_DIRECTORY) != 0 && refused == Ok)
            refused = CannotCreate;
        if (refused != Ok) {
            closeFolders();
            return refused;
        }
    }
    // Opened, then emptied: creating over a hidden or system file would be refused.
    HANDLE item = CreateFileW(path.c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    closeFolders();
    if (item == INVALID_HANDLE_VALUE)
        return CannotCreate;
    BY_HANDLE_FILE_INFORMATION info{};
    if (!information(item, info) || isLink(info.dwFileAttributes) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        bool link = isLink(info.dwFileAttributes);
        CloseHandle(item);
        return link ? Unsafe : CannotCreate;
    }
    // A file this extraction wrote already (the same name twice, or two names the volume takes for one, such
    // as names that differ in case only) stays as it is.
    const std::pair<std::uint64_t, std::uint64_t> identity{
        info.dwVolumeSerialNumber,
        (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
    if (writtenFiles.count(identity) != 0) {
        CloseHandle(item);
        return Unsafe;
    }
    if (!SetEndOfFile(item)) {
        CloseHandle(item);
        return CannotCreate;
    }
    writtenFiles.insert(identity);
    itemIdentity = identity;
    itemDescriptor = HandleToLong(item);
    itemName = utf8FromUtf16(path);
    itemPosition = 0;
    return Ok;
}

ArchiveOutputFolder::Result ArchiveOutputFolder::write(std::int64_t offset, const void* data,
                                                       std::size_t size) {
    if (itemDescriptor < 0)
        return CannotWrite;
    HANDLE item = handleOf(itemDescriptor);
    if (offset != itemPosition) {
        LARGE_INTEGER position{};
        position.QuadPart = offset;
        if (offset < 0 || !SetFilePointerEx(item, position, nullptr, FILE_BEGIN))
            return CannotWrite;
        itemPosition = offset;
    }
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
        DWORD written = 0;
        if (!WriteFile(item, bytes, piece, &written, nullptr) || written == 0)
            return CannotWrite;
        bytes += written;
        size -= written;
        itemPosition += written;
    }
    return Ok;
}

ArchiveOutputFolder::Result ArchiveOutputFolder::closeItem() {
    if (itemDescriptor < 0)
        return CannotClose;
    bool closed = CloseHandle(handleOf(itemDescriptor)) != 0;
    itemDescriptor = -1;
    if (!closed) {
        if (std::optional<std::wstring> path = utf16FromUtf8(itemName))
            DeleteFileW(path->c_str());
        writtenFiles.erase(itemIdentity);
        return CannotClose;
    }
    return Ok;
}

// Removed through its own handle: the name may not lead to the same file any more.
void ArchiveOutputFolder::discardItem() {
    if (itemDescriptor < 0)
        return;
    HANDLE item = handleOf(itemDescriptor);
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = TRUE;
    if (!SetFileInformationByHandle(item, FileDispositionInfo, &disposition, sizeof disposition)) {
        CloseHandle(item);
        if (std::optional<std::wstring> path = utf16FromUtf8(itemName))
            DeleteFileW(path->c_str());
    } else {
        CloseHandle(item);
    }
    writtenFiles.erase(itemIdentity);
    itemDescriptor = -1;
}

} // namespace Dravik
