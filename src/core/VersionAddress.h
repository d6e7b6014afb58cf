#pragma once

#include <string>

namespace Dravik {

// Why the installed version cannot name its patch configuration on the update server ("kelto_<version>.xml"),
// or "" when it can: letters, digits, '-', '.', '_' and '~', the characters an address carries as they
// are. Anything else (a blank, '/', '?', '#', '%', a byte outside ASCII) would change the address or need
// an encoding the server's files do not have.
std::string versionAddressProblem(const std::string& version);

} // namespace Dravik
