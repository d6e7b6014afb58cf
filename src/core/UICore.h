#pragma once

#include "events/Event.h"

#include <atomic>

namespace Dravik {

// What Core holds of the GUI. Both calls come from Core's thread; the GUI hands the work to its own thread.
class UICore {
public:
    virtual ~UICore() = default;
    virtual void postEvent(EventPtr event) = 0;
    virtual void requestClose() = 0;

protected:
    // Set once the GUI begins to go away; later events are dropped. Read from any thread.
    std::atomic<bool> closed{false};
};

} // namespace Dravik
