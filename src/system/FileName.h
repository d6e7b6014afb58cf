#pragma once

#include <string_view>

namespace Dravik {

// Whether `name`, one component of a path, is stored by this system exactly as written, as an entry of
// the folder it is created in. Never "", "." or "..", nor a name holding a separator. On Windows also
// none that names a drive ("C:Kelto.exe"), a stream ("Kelto.exe:x"), a device ("CON", "nul.txt"), holds
// a reserved character, or ends with a dot or a blank (which the system would drop).
bool isPlainFileName(std::string_view name);

} // namespace Dravik
