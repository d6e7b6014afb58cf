/*
 * Gives one constant path without asking the system for its program folder.
 */
#include "system/DefaultGameFolder.h"

namespace Dravik {

std::string defaultGameFolder() {
    return "C:\\Program Files\\Kelto";
}

} // namespace Dravik
