#pragma once

#include <zlib.h>

#include <cstdint>
#include <string>

// Edits of a 7z archive's start and next headers, for tests that forge archives the way a hostile server
// would: the CRCs are recomputed, so only the reader's own checks stand in the way.
namespace Dravik::Test {

inline std::uint64_t littleEndianAt(const std::string& bytes, std::size_t at, int length) {
    std::uint64_t value = 0;
    for (int index = length - 1; index >= 0; --index)
        value = value << 8 | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(index)]);
    return value;
}

inline void putLittleEndian(std::string& bytes, std::size_t at, std::uint64_t value, int length) {
    for (int index = 0; index < length; ++index)
        bytes[at + static_cast<std::size_t>(index)] = static_cast<char>(value >> (8 * index));
}

inline std::uint32_t crcOfBytes(const std::string& bytes, std::size_t at, std::size_t length) {
    return static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(bytes.data() + at), static_cast<uInt>(length)));
}

// Recomputes the start header's two CRCs (that of the next header only when it lies inside the archive).
inline std::string withSevenZipCrcs(std::string archive) {
    std::uint64_t offset = littleEndianAt(archive, 12, 8);
    std::uint64_t size = littleEndianAt(archive, 20, 8);
    if (offset <= archive.size() && size <= archive.size() - offset && 32 + offset + size <= archive.size())
        putLittleEndian(archive, 28, crcOfBytes(archive, 32 + offset, size), 4);
    putLittleEndian(archive, 8, crcOfBytes(archive, 12, 20), 4);
    return archive;
}

// Sets the dictionary of the first LZMA coder (method 03 01 01 with five property bytes) of the archive's
// plain next header: the data's coder when 7zz wrote the header uncompressed (-mhc=off), the header's
// own coder when the next header is a compressed header's description. Empty when there is none.
inline std::string withLzmaDictionary(std::string archive, std::uint32_t dictionary) {
    std::size_t start = 32 + static_cast<std::size_t>(littleEndianAt(archive, 12, 8));
    std::size_t coder = archive.find(std::string("\x23\x03\x01\x01\x05", 5), start);
    if (coder == std::string::npos)
        return {};
    putLittleEndian(archive, coder + 6, dictionary, 4);
    return withSevenZipCrcs(archive);
}

} // namespace Dravik::Test
