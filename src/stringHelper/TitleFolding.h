#pragma once

#include <string>

namespace Dravik {

// Folds the accented letters and symbols of Latin-1 (and a few typographic marks) of a UTF-8 news title
// to ASCII, for a view that shows plain text. Characters outside the table keep their UTF-8 bytes.
std::string foldTitle(const std::string& title);

} // namespace Dravik
