#pragma once

#include "events/Event.h"

namespace Dravik {

// What Core holds of the GUI. Both calls come from Core's thread; the GUI hands the work to its own thread.
class UICore {
public:
    virtual ~UICore() = default;
    virtual void postEvent(EventPtr event) = 0;
    virtual void requestClose() = 0;
};

} // namespace Dravik
