/*
 * Tests a name against the few exclusions POSIX needs.
 */
#include "system/FileName.h"

namespace Dravik {

bool isPlainFileName(std::string_view name) {
    // The explicit length 2 keeps the zero byte in the searched set.
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of(std::string_view("/\0", 2)) == std::string_view::npos;
}

} // namespace Dravik
