#include "patch/Crc.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace Dravik {

namespace {

// Large pieces keep the per-call overhead negligible next to the checksum itself, and still fit the
// processor's cache, so the checksum reads what the copy out of the page cache just wrote.
constexpr std::size_t pieceSize = 1 << 20;
// Below this size a second thread costs more than it saves.
constexpr std::int64_t splitThreshold = 64 << 20;
constexpr unsigned maxThreads = 4;

class Descriptor {
public:
    explicit Descriptor(int value) : value(value) {}
    ~Descriptor() {
        if (value >= 0)
            ::close(value);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return value; }

private:
    int value;
};

// The CRC of the bytes [begin, end) of the file (to its end when end is negative), read with pread so
// that several ranges can be read at once. Sets error (errno) when a read fails; a range that ends
// early (the file shrank meanwhile) counts as a read failure too.
std::uint32_t crcOfRange(int file, std::int64_t begin, std::int64_t end, std::int64_t& length, int& error) {
    std::unique_ptr<unsigned char[]> buffer(new unsigned char[pieceSize]);
    std::uint32_t crc = 0;
    std::int64_t position = begin;
    while (end < 0 || position < end) {
        std::size_t wanted = pieceSize;
        if (end >= 0)
            wanted = static_cast<std::size_t>(std::min<std::int64_t>(end - position, pieceSize));
        ssize_t count = ::pread(file, buffer.get(), wanted, position);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0) {
            error = errno;
            return 0;
        }
        if (count == 0) {
            if (end >= 0)
                error = EIO;
            break;
        }
        crc = libdeflate_crc32(crc, buffer.get(), static_cast<std::size_t>(count));
        position += count;
    }
    length = position - begin;
    return crc;
}

// Large files are split into consecutive ranges checksummed on their own threads, then combined: the
// checksum keeps up with the page cache instead of one core.
std::uint32_t crcOfOpenFile(int file, int& error) {
    struct stat info {};
    std::int64_t size = ::fstat(file, &info) == 0 && S_ISREG(info.st_mode) ? info.st_size : -1;
    ::posix_fadvise(file, 0, 0, POSIX_FADV_SEQUENTIAL);
    unsigned threads = std::min(maxThreads, std::max(1u, std::thread::hardware_concurrency()));
    std::int64_t length = 0;
    if (size < splitThreshold || threads < 2)
        return crcOfRange(file, 0, -1, length, error);

    std::int64_t rangeSize = (size / threads + pieceSize - 1) / pieceSize * pieceSize;
    std::vector<std::uint32_t> crcs(threads, 0);
    std::vector<std::int64_t> lengths(threads, 0);
    std::vector<int> errors(threads, 0);
    std::vector<std::thread> workers;
    for (unsigned index = 0; index < threads; ++index) {
        std::int64_t begin = std::min<std::int64_t>(size, index * rangeSize);
        // The last range reads on to the end, in case the file grew.
        std::int64_t end = index + 1 == threads ? -1 : std::min<std::int64_t>(size, begin + rangeSize);
        auto work = [&, index, begin, end] {
            crcs[index] = crcOfRange(file, begin, end, lengths[index], errors[index]);
        };
        if (index == 0)
            continue;
        try {
            workers.emplace_back(work);
        } catch (const std::exception&) {
            // No thread to spare: this range is done here.
            work();
        }
    }
    crcs[0] = crcOfRange(file, 0, std::min<std::int64_t>(size, rangeSize), lengths[0], errors[0]);
    for (std::thread& worker : workers)
        worker.join();
    for (int rangeError : errors)
        if (rangeError != 0) {
            error = rangeError;
            return 0;
        }
    std::uint32_t crc = crcs[0];
    for (unsigned index = 1; index < threads; ++index)
        crc = static_cast<std::uint32_t>(crc32_combine64(crc, crcs[index], lengths[index]));
    return crc;
}

} // namespace

std::uint32_t fileCrc32(const std::filesystem::path& path) {
    try {
        Descriptor file(::open(path.string().c_str(), O_RDONLY | O_CLOEXEC));
        if (file.get() < 0) {
            std::fprintf(stderr, "Failed to open file '%s'.\n", path.string().c_str());
            return 0;
        }
        int error = 0;
        std::uint32_t crc = crcOfOpenFile(file.get(), error);
        if (error != 0) {
            // A half-read file must not pass for a complete one.
            std::fprintf(stderr, "Found an exception with '%s'.\n", std::strerror(error));
            return 0;
        }
        return crc;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "Found an exception with '%s'.\n", error.what());
    } catch (...) {
        std::fprintf(stderr, "Found an unknown exception.\n");
    }
    return 0;
}

bool checkFileCrc(const std::filesystem::path& path, std::uint32_t expectedCrc) {
    return fileCrc32(path) == expectedCrc;
}

} // namespace Dravik
