/*
 * Produces repeatable test data: the C++ standard fixes mt19937's sequence, so a seed gives the
 * same bytes on every platform, one generator call for each byte.
 */
#include "support/TestData.h"

#include <random>
#include <zlib.h>

namespace Dravik::Test {

std::string randomBytes(std::size_t size, unsigned seed) {
    std::mt19937 generator(seed);
    std::string bytes(size, '\0');
    for (char& byte : bytes)
        byte = static_cast<char>(generator() & 0xFF);
    return bytes;
}

std::uint32_t zlibCrc(const std::string& bytes) {
    return static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

} // namespace Dravik::Test
