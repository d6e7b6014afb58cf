#pragma once

#include <string>

namespace Dravik {

// One download location of a patch file, with its expected CRC-32 as hexadecimal text.
struct PatchFilePath {
    std::string path;
    std::string crc = "00000000";
};

} // namespace Dravik
