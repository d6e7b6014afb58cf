#include "patch/Crc.h"

#include <libdeflate.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>

namespace Dravik {

namespace {

// Large pieces keep the per-call overhead negligible next to the checksum itself.
constexpr std::size_t pieceSize = 1 << 20;

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

std::uint32_t crcOfOpenFile(std::FILE* file) {
    std::unique_ptr<unsigned char[]> buffer(new unsigned char[pieceSize]);
    std::uint32_t crc = 0;
    for (;;) {
        std::size_t count = std::fread(buffer.get(), 1, pieceSize, file);
        crc = libdeflate_crc32(crc, buffer.get(), count);
        if (count < pieceSize)
            break;
    }
    if (std::ferror(file)) {
        // A half-read file must not pass for a complete one.
        int error = errno;
        std::fprintf(stderr, "Found an exception with '%s'.\n", std::strerror(error));
        return 0;
    }
    return crc;
}

} // namespace

std::uint32_t fileCrc32(const std::filesystem::path& path) {
    try {
        std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.string().c_str(), "rb"));
        if (!file) {
            std::fprintf(stderr, "Failed to open file '%s'.\n", path.string().c_str());
            return 0;
        }
        // The reads are larger than any stdio buffer; skip the extra copy through it.
        std::setvbuf(file.get(), nullptr, _IONBF, 0);
        return crcOfOpenFile(file.get());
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
