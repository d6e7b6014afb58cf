#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace Dravik::Test {

// Bytes that do not compress, the same for the same seed.
std::string randomBytes(std::size_t size, unsigned seed = 7);

// zlib's own CRC-32 of the bytes: the reference every CRC of the system must agree with.
std::uint32_t zlibCrc(const std::string& bytes);

} // namespace Dravik::Test
