#pragma once

#include <cstdint>
#include <string>

namespace Dravik {

// One "file" line of an install manifest. Names are relative: nameFrom to the extracted archive's folder
// (for "move" and "rename", to the game folder), nameTo to the game folder.
struct ManifestEntry {
    std::string action;
    std::string nameFrom;
    std::string nameTo;
    std::uint32_t crc = 0;
};

} // namespace Dravik
