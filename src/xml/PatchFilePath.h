#pragma once

#include <cstdint>
#include <string>

namespace Dravik {

// One download location of a patch file, with its expected CRC-32 as hexadecimal text and, in a signed
// configuration, the archive's exact size and SHA-256.
struct PatchFilePath {
    std::string path;
    std::string crc = "00000000";
    // The attribute "sha256": lower-cased when it is 64 hexadecimal digits, otherwise as written; "" when
    // absent.
    std::string sha256;
    // The attribute "size" in bytes; -1 when absent or not a decimal number.
    std::int64_t size = -1;
};

} // namespace Dravik
