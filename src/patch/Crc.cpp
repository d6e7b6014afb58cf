#include "patch/Crc.h"

#include "patch/CrcFile.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <limits>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>

namespace Dravik {

namespace {

// Large pieces keep the per-call overhead negligible next to the checksum itself, and still fit the
// processor's cache, so the checksum reads what the copy out of the page cache just wrote.
constexpr std::size_t pieceSize = 1 << 20;
// Below this size a second thread costs more than it saves.
constexpr std::int64_t splitThreshold = 64 << 20;
constexpr unsigned maxThreads = 4;

// The CRC of the bytes [begin, end) of the file (to its end when end is negative). Sets error when a read
// fails; a range that ends early (the file shrank meanwhile) counts as a read failure too.
std::uint32_t crcOfRange(const CrcFile& file, std::int64_t begin, std::int64_t end, std::int64_t& length,
                         std::error_code& error) {
    std::unique_ptr<unsigned char[]> buffer(new unsigned char[pieceSize]);
    std::uint32_t crc = 0;
    std::int64_t position = begin;
    while (end < 0 || position < end) {
        std::size_t wanted = pieceSize;
        if (end >= 0)
            wanted = static_cast<std::size_t>(std::min<std::int64_t>(end - position, pieceSize));
        std::int64_t count = file.readAt(buffer.get(), wanted, position, error);
        if (count < 0)
            return 0;
        if (count == 0) {
            if (end >= 0)
                error = std::make_error_code(std::errc::io_error);
            break;
        }
        crc = updateCrc32(crc, buffer.get(), static_cast<std::size_t>(count));
        position += count;
    }
    length = position - begin;
    return crc;
}

// zlib's length type is 32 bits on some systems: a longer second part is combined in steps, which gives
// the same value since combining is shifting the first CRC by the second part's length.
std::uint32_t combineCrcs(std::uint32_t first, std::uint32_t second, std::int64_t secondLength) {
    constexpr std::int64_t step = std::numeric_limits<z_off_t>::max();
    for (; secondLength > step; secondLength -= step)
        first = static_cast<std::uint32_t>(crc32_combine(first, 0, static_cast<z_off_t>(step)));
    return static_cast<std::uint32_t>(crc32_combine(first, second, static_cast<z_off_t>(secondLength)));
}

// Large files are split into consecutive ranges checksummed on their own threads, then combined: the
// checksum keeps up with the page cache instead of one core.
std::uint32_t crcOfOpenFile(const CrcFile& file, std::error_code& error) {
    std::int64_t size = file.size();
    unsigned threads = std::min(maxThreads, std::max(1u, std::thread::hardware_concurrency()));
    std::int64_t length = 0;
    if (size < splitThreshold || threads < 2)
        return crcOfRange(file, 0, -1, length, error);

    std::int64_t rangeSize = (size / threads + pieceSize - 1) / pieceSize * pieceSize;
    std::vector<std::uint32_t> crcs(threads, 0);
    std::vector<std::int64_t> lengths(threads, 0);
    std::vector<std::error_code> errors(threads);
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
    for (const std::error_code& rangeError : errors)
        if (rangeError) {
            error = rangeError;
            return 0;
        }
    std::uint32_t crc = crcs[0];
    for (unsigned index = 1; index < threads; ++index)
        crc = combineCrcs(crc, crcs[index], lengths[index]);
    return crc;
}

} // namespace

std::uint32_t fileCrc32(const std::filesystem::path& path) {
    try {
        CrcFile file(path);
        if (!file.isOpen()) {
            std::fprintf(stderr, "Failed to open file '%s'.\n", path.string().c_str());
            return 0;
        }
        std::error_code error;
        std::uint32_t crc = crcOfOpenFile(file, error);
        if (error) {
            // A half-read file must not pass for a complete one.
            std::fprintf(stderr, "Found an exception with '%s'.\n", error.message().c_str());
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
