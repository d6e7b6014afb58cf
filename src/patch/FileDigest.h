#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace Dravik {

// What a signed patch configuration says of an archive: its exact size and SHA-256. A file is signed
// only with both; an unsigned one is checked by its CRC alone.
struct SignedFile {
    std::int64_t size = -1;
    // 64 lower-case hexadecimal digits.
    std::string sha256;

    bool isSigned() const { return size >= 0 && sha256.size() == 64; }
};

struct FileDigests {
    std::uint32_t crc = 0;
    std::int64_t size = 0;
    // Lower-case hexadecimal digits.
    std::string sha256;
};

// CRC-32, size and SHA-256 of a file, in one read of its bytes. False when it cannot be read whole.
bool fileDigests(const std::filesystem::path& path, FileDigests& digests);

// True when a downloaded file is the one expected: its CRC-32 when `expectedCrc` is not 0, and for a
// signed file its size (looked at first: a file of another size is not read) and its SHA-256, all from one
// read. Otherwise false, with `reason` naming the value that differs and both values.
bool checkDownloadedFile(const std::filesystem::path& path, std::uint32_t expectedCrc,
                         const SignedFile& signedFile, std::string& reason);

} // namespace Dravik
