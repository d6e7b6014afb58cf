#pragma once

#include <string_view>

namespace Dravik {

// Orders versions the way a player reads them: runs of digits compare as numbers (leading zeros aside), the
// rest byte by byte, so 1.9 < 1.10. Returns <0, 0 or >0.
int compareVersions(std::string_view a, std::string_view b);

} // namespace Dravik
