#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace Dravik::Publish {

// What the header of a 7z archive says about its content: the archive is the 32-byte start header, then
// every folder's packed stream in order, then this header.
struct SevenZipItem {
    std::string name; // UTF-8, "/" between folders
    std::uint64_t size = 0;
    std::uint32_t crc = 0;
    unsigned mode = 0644;       // permission bits
    std::uint64_t modified = 0; // seconds since 1970
};

// One folder (solid block): an LZMA2 stream holding the data of consecutive items with data.
struct SevenZipFolder {
    std::uint64_t packedSize = 0;
    std::uint8_t dictionaryProperty = 0; // the LZMA2 coder's one property byte
    std::size_t itemCount = 0;           // items of the folder, taken in order from the items with data
};

// The header: items in the archive's order (empty files have no data and belong to no folder), folders
// in the order of their packed streams. Throws PublishError for a name that is not UTF-8.
std::vector<std::uint8_t> sevenZipHeader(const std::vector<SevenZipItem>& items,
                                         const std::vector<SevenZipFolder>& folders);

// The start header that points at a header of `size` bytes written `offset` bytes after it.
std::array<std::uint8_t, 32> sevenZipStartHeader(std::uint64_t offset, std::uint64_t size, std::uint32_t crc);

} // namespace Dravik::Publish
