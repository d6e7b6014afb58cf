#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <system_error>

namespace Dravik {

// A file opened for its checksum. Reads are positional, so several threads can read ranges of one open
// file side by side.
class CrcFile {
public:
    explicit CrcFile(const std::filesystem::path& path);
    ~CrcFile();
    CrcFile(const CrcFile&) = delete;
    CrcFile& operator=(const CrcFile&) = delete;

    bool isOpen() const;
    // The size of a regular file; -1 for anything else (a folder opens, but its reads fail).
    std::int64_t size() const;
    // Up to `size` bytes at `offset`: the count, 0 at the end, -1 on failure with `error` set.
    std::int64_t readAt(void* buffer, std::size_t size, std::int64_t offset, std::error_code& error) const;

private:
    // A descriptor or a handle, whichever the platform gives.
    std::intptr_t handle;
};

// zlib's CRC-32 of more bytes after `crc`, by the fastest implementation the platform has.
std::uint32_t updateCrc32(std::uint32_t crc, const unsigned char* data, std::size_t size);

} // namespace Dravik
