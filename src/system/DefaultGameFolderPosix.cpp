/*
 * Answers with one fixed folder and does not look whether it exists.
 */
#include "system/DefaultGameFolder.h"

namespace Dravik {

std::string defaultGameFolder() {
    return "/opt/Kelto";
}

} // namespace Dravik
