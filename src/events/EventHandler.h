#pragma once

#include "events/Event.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <vector>

namespace Dravik {

// A component with its own queue and loop. Work reaches it only through post().
class EventHandler {
public:
    struct Timer {
        int id;
        std::chrono::milliseconds period;
        std::chrono::steady_clock::time_point nextDue;
    };

    EventHandler() = default;
    virtual ~EventHandler() = default;
    EventHandler(const EventHandler&) = delete;
    EventHandler& operator=(const EventHandler&) = delete;

    // Callable from any thread. A stopped handler drops the event silently.
    static void post(EventHandler* target, EventPtr event);
    void post(EventPtr event) { post(this, std::move(event)); }

    // Runs the loop on the calling thread until the handler stops itself.
    void run(int timeoutMs);

    bool isRunning() const;
    bool isStopRequested() const;

protected:
    virtual void handleEvent(EventPtr event) = 0;
    virtual void onStart() {}
    virtual void onIdle() {}
    virtual void onStop() {}

    // Called on the loop's thread (from handleEvent): ends the loop; later posts are dropped.
    void requestStop();

    // Periodic timers a subclass registers in onStart and services in onIdle.
    std::vector<Timer> timers;

private:
    void dispatchPending();

    std::deque<EventPtr> queue;
    mutable std::mutex queueMutex;
    std::condition_variable queueCondition;
    bool stopRequested = false;
    bool running = false;
};

} // namespace Dravik
