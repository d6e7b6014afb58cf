#pragma once

#include <cstdint>
#include <filesystem>

namespace Dravik {

// CRC-32 of a file's bytes, the value zlib's crc32 gives (check value of "123456789": 0xCBF43926).
// A file that cannot be opened or read gives 0, with a diagnostic on the standard error stream.
// Never throws. Reads in large pieces; memory use does not depend on the file size.
std::uint32_t fileCrc32(const std::filesystem::path& path);

// fileCrc32(path) == expectedCrc.
bool checkFileCrc(const std::filesystem::path& path, std::uint32_t expectedCrc);

} // namespace Dravik
