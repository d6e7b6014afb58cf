/*
 * Opens a file once and reads it by explicit offset with pread, so the threads in Crc.cpp can
 * share one descriptor without disturbing each other's position. libdeflate computes the checksum
 * and continues from a running CRC-32 just as zlib does, which lets crc32_combine join the ranges.
 */
#include "patch/CrcFile.h"

#include <libdeflate.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Dravik {

CrcFile::CrcFile(const std::filesystem::path& path) : handle(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
    if (handle >= 0)
        ::posix_fadvise(static_cast<int>(handle), 0, 0, POSIX_FADV_SEQUENTIAL);
}

CrcFile::~CrcFile() {
    if (handle >= 0)
        ::close(static_cast<int>(handle));
}

bool CrcFile::isOpen() const {
    return handle >= 0;
}

std::int64_t CrcFile::size() const {
    struct stat info {};
    return ::fstat(static_cast<int>(handle), &info) == 0 && S_ISREG(info.st_mode) ? info.st_size : -1;
}

std::int64_t CrcFile::readAt(void* buffer, std::size_t size, std::int64_t offset,
                             std::error_code& error) const {
    for (;;) {
        ssize_t count = ::pread(static_cast<int>(handle), buffer, size, offset);
        if (count >= 0)
            return count;
        // A signal that arrives before any byte was read is no failure: the same offset is read
        // again.
        if (errno != EINTR) {
            error = std::error_code(errno, std::generic_category());
            return -1;
        }
    }
}

std::uint32_t updateCrc32(std::uint32_t crc, const unsigned char* data, std::size_t size) {
    return libdeflate_crc32(crc, data, size);
}

} // namespace Dravik
