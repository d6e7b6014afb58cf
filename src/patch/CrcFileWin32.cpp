/*
 * Reads a file through one handle, with each read carrying its own offset in an OVERLAPPED
 * structure. The handle is opened without FILE_FLAG_OVERLAPPED, so a read blocks until it is done,
 * and threads can read separate ranges of the same file. The checksum is zlib's.
 */
#include "patch/CrcFile.h"

#include "system/WindowsText.h"

#include <windows.h>
#include <zlib.h>

#include <algorithm>

namespace Dravik {

namespace {

HANDLE asHandle(std::intptr_t value) {
    return reinterpret_cast<HANDLE>(value);
}

} // namespace

// Others may go on using the file meanwhile, as on other systems. A folder opens as well (backup
// semantics) and then fails at its first read, as on other systems.
CrcFile::CrcFile(const std::filesystem::path& path)
    : handle(reinterpret_cast<std::intptr_t>(CreateFileW(
          path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
          OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN | FILE_FLAG_BACKUP_SEMANTICS, nullptr))) {}

CrcFile::~CrcFile() {
    if (isOpen())
        CloseHandle(asHandle(handle));
}

bool CrcFile::isOpen() const {
    return asHandle(handle) != INVALID_HANDLE_VALUE;
}

std::int64_t CrcFile::size() const {
    BY_HANDLE_FILE_INFORMATION information{};
    if (GetFileType(asHandle(handle)) != FILE_TYPE_DISK ||
        !GetFileInformationByHandle(asHandle(handle), &information) ||
        (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return -1;
    // The high half is widened before the shift, because shifting a 32-bit value by 32 is
    // undefined. High 1 and low 5 give 4294967301.
    return static_cast<std::int64_t>((std::uint64_t(information.nFileSizeHigh) << 32) |
                                     information.nFileSizeLow);
}

std::int64_t CrcFile::readAt(void* buffer, std::size_t size, std::int64_t offset,
                             std::error_code& error) const {
    OVERLAPPED position{};
    position.Offset = static_cast<DWORD>(std::uint64_t(offset) & 0xFFFFFFFFu);
    position.OffsetHigh = static_cast<DWORD>(std::uint64_t(offset) >> 32);
    DWORD count = 0;
    // A DWORD cannot hold every size_t, so one read is capped at 1 GiB; callers advance by the
    // returned count.
    const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
    if (ReadFile(asHandle(handle), buffer, wanted, &count, &position))
        return count;
    DWORD failure = GetLastError();
    // With an explicit offset, reading at the end of the file fails with this code; it becomes the
    // 0 that crcOfRange takes as the end.
    if (failure == ERROR_HANDLE_EOF)
        return 0;
    error = windowsError(failure);
    return -1;
}

std::uint32_t updateCrc32(std::uint32_t crc, const unsigned char* data, std::size_t size) {
    while (size > 0) {
        const uInt piece = static_cast<uInt>(std::min<std::size_t>(size, 1u << 30));
        crc = static_cast<std::uint32_t>(crc32(crc, data, piece));
        data += piece;
        size -= piece;
    }
    return crc;
}

} // namespace Dravik
