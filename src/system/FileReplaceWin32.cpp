#include "system/FileReplace.h"

#include "system/WindowsText.h"

#include <windows.h>

#include <algorithm>
#include <system_error>

namespace fs = std::filesystem;

namespace Dravik {

namespace {

constexpr const wchar_t* temporarySuffix = L".drk-tmp";

// What a replaced file keeps of its target; the rest (read-only excepted: such a target is refused)
// describes how the data is stored, not the file.
constexpr DWORD keptAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                                 FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

[[noreturn]] void fail(const char* what, const fs::path& path, DWORD error) {
    throw fs::filesystem_error(what, path, windowsError(error));
}

class Handle {
public:
    explicit Handle(HANDLE value) : value(value) {}
    ~Handle() {
        if (value != INVALID_HANDLE_VALUE)
            CloseHandle(value);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    HANDLE get() const { return value; }
    bool valid() const { return value != INVALID_HANDLE_VALUE; }

private:
    HANDLE value;
};

// Full paths: some systems' replacement call refuses relative ones.
fs::path fullPath(const fs::path& path) {
    std::error_code error;
    fs::path full = fs::absolute(path, error);
    return error ? path : full;
}

void flushToDisk(const fs::path& path) {
    Handle file(CreateFileW(path.c_str(), GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid())
        fail("cannot open for flushing", path, GetLastError());
    if (!FlushFileBuffers(file.get()))
        fail("cannot flush", path, GetLastError());
}

// The attributes of an existing regular target after refusing a read-only one; INVALID_FILE_ATTRIBUTES
// when there is none.
DWORD checkedTargetAttributes(const fs::path& target) {
    DWORD attributes = GetFileAttributesW(target.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
            return INVALID_FILE_ATTRIBUTES;
        fail("cannot read the target's attributes", target, error);
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        fail("target is a folder", target, ERROR_ACCESS_DENIED);
    if ((attributes & FILE_ATTRIBUTE_READONLY) != 0)
        fail("read-only target", target, ERROR_ACCESS_DENIED);
    return attributes;
}

// A target some program holds open without letting others delete it (a running game, say) cannot be
// replaced; asked first, so that a failed replacement leaves nothing behind on any system.
void checkTargetReplaceable(const fs::path& target) {
    Handle probe(CreateFileW(target.c_str(), DELETE | FILE_READ_ATTRIBUTES,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                             FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!probe.valid())
        fail("target in use", target, GetLastError());
}

void keepTargetAttributes(const fs::path& file, DWORD targetAttributes) {
    DWORD attributes = targetAttributes & keptAttributes;
    if (!SetFileAttributesW(file.c_str(), attributes != 0 ? attributes : FILE_ATTRIBUTE_NORMAL))
        fail("cannot set attributes", file, GetLastError());
}

// Puts `replacement` (already flushed) in place of target. An existing target keeps its identity (creation
// time, security) through the replacement call; otherwise the rename is written through to disk.
void swapInto(const fs::path& replacement, const fs::path& target, DWORD targetAttributes) {
    if (targetAttributes != INVALID_FILE_ATTRIBUTES) {
        checkTargetReplaceable(target);
        keepTargetAttributes(replacement, targetAttributes);
        if (ReplaceFileW(target.c_str(), replacement.c_str(), nullptr,
                         REPLACEFILE_IGNORE_MERGE_ERRORS | REPLACEFILE_IGNORE_ACL_ERRORS, nullptr, nullptr))
            return;
        DWORD error = GetLastError();
        // The replacement call gives up on some file systems; a plain rename then still replaces.
        if (error != ERROR_UNABLE_TO_MOVE_REPLACEMENT && error != ERROR_UNABLE_TO_REMOVE_REPLACED &&
            error != ERROR_INVALID_PARAMETER && error != ERROR_NOT_SUPPORTED)
            fail("cannot replace", target, error);
    }
    if (!MoveFileExW(replacement.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        fail("cannot rename", target, GetLastError());
}

struct FileIdentity {
    DWORD volume = 0;
    DWORD indexHigh = 0;
    DWORD indexLow = 0;
    bool known = false;
};

FileIdentity identityOf(const fs::path& path) {
    Handle file(CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                            FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    BY_HANDLE_FILE_INFORMATION information{};
    if (!file.valid() || !GetFileInformationByHandle(file.get(), &information))
        return {};
    return {information.dwVolumeSerialNumber, information.nFileIndexHigh, information.nFileIndexLow, true};
}

// A temporary file of an earlier attempt or of a failed one; whatever attributes it was given.
void removeTemporary(const fs::path& temporary) {
    SetFileAttributesW(temporary.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileW(temporary.c_str());
}

} // namespace

fs::path replacementTemporaryPath(const fs::path& target) {
    fs::path temporary = target;
    temporary += temporarySuffix;
    return temporary;
}

bool isReplacementTemporaryPath(const fs::path& path) {
    const std::wstring name = path.filename().wstring();
    const std::wstring suffix = temporarySuffix;
    return name.size() > suffix.size() &&
           name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
}

void replaceFileWithCopy(const fs::path& sourcePath, const fs::path& targetPath) {
    const fs::path source = fullPath(sourcePath);
    const fs::path target = fullPath(targetPath);
    DWORD targetAttributes = checkedTargetAttributes(target);
    fs::path temporary = replacementTemporaryPath(target);
    removeTemporary(temporary);
    try {
        if (!CopyFileW(source.c_str(), temporary.c_str(), TRUE))
            fail("cannot copy", source, GetLastError());
        flushToDisk(temporary);
        swapInto(temporary, target, targetAttributes);
    } catch (...) {
        removeTemporary(temporary);
        throw;
    }
}

void replaceFileWithContent(const fs::path& targetPath, std::string_view content) {
    const fs::path target = fullPath(targetPath);
    DWORD targetAttributes = checkedTargetAttributes(target);
    fs::path temporary = replacementTemporaryPath(target);
    removeTemporary(temporary);
    try {
        {
            Handle file(CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
            if (!file.valid())
                fail("cannot create", temporary, GetLastError());
            while (!content.empty()) {
                DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(content.size(), 1u << 30));
                DWORD written = 0;
                if (!WriteFile(file.get(), content.data(), chunk, &written, nullptr) || written == 0)
                    fail("cannot write", target, GetLastError());
                content.remove_prefix(written);
            }
            if (!FlushFileBuffers(file.get()))
                fail("cannot flush", target, GetLastError());
        }
        swapInto(temporary, target, targetAttributes);
    } catch (...) {
        removeTemporary(temporary);
        throw;
    }
}

void replaceFileWithMove(const fs::path& sourcePath, const fs::path& targetPath) {
    const fs::path source = fullPath(sourcePath);
    const fs::path target = fullPath(targetPath);
    DWORD targetAttributes = checkedTargetAttributes(target);
    FileIdentity sourceIdentity = identityOf(source);
    if (!sourceIdentity.known)
        fail("cannot open the source", source, GetLastError());
    if (targetAttributes != INVALID_FILE_ATTRIBUTES) {
        FileIdentity targetIdentity = identityOf(target);
        if (targetIdentity.known && targetIdentity.volume == sourceIdentity.volume &&
            targetIdentity.indexHigh == sourceIdentity.indexHigh &&
            targetIdentity.indexLow == sourceIdentity.indexLow)
            return;
    }
    // A rename only works inside one volume; elsewhere the bytes are copied and the source stays.
    FileIdentity folder = identityOf(target.parent_path());
    if (!folder.known || folder.volume != sourceIdentity.volume) {
        replaceFileWithCopy(source, target);
        return;
    }
    flushToDisk(source);
    swapInto(source, target, targetAttributes);
}

} // namespace Dravik
