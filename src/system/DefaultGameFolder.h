#pragma once

#include <string>

namespace Dravik {

// Where the game folder question starts when the launcher does not know the game's folder.
std::string defaultGameFolder();

} // namespace Dravik
