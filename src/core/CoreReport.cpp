#include "core/Core.h"

namespace Dravik {

// Hardware statistics report; its outcome comes back as EVT_REPORT_SENT or EVT_CONTINUE. Filled by the
// statistics code; until then the report counts as not accepted and the sequence goes on.
void Core::reportHardware() { post(makeEvent(EVT_CONTINUE)); }

} // namespace Dravik
