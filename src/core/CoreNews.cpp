#include "core/Core.h"

namespace Dravik {

// News stage of the update sequence: reads the feed and shows it. Filled by the news reader; until then
// the stage passes through.
void Core::readNews() {}

} // namespace Dravik
