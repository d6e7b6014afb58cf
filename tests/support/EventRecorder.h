#pragma once

#include "events/EventHandler.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace Dravik::Test {

// A listener for tests: runs its own loop on a thread and keeps every event it receives, in order.
class EventRecorder : public EventHandler {
public:
    EventRecorder();
    ~EventRecorder() override;

    std::vector<EventPtr> events() const;
    std::vector<int> types() const;
    // Events of one type, cast to their class.
    template <typename T = Event> std::vector<std::shared_ptr<T>> eventsOf(int type) const {
        std::vector<std::shared_ptr<T>> result;
        for (const EventPtr& event : events())
            if (event->type == type)
                result.push_back(std::static_pointer_cast<T>(event));
        return result;
    }
    // Waits until the recorded events satisfy the condition; false when the time runs out.
    bool waitUntil(const std::function<bool(const std::vector<EventPtr>&)>& condition,
                   std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;
    // Waits until `count` events of this type have arrived.
    bool waitFor(int type, std::size_t count = 1,
                 std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;
    std::size_t count(int type) const;
    void clear();

protected:
    void handleEvent(EventPtr event) override;

private:
    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    std::vector<EventPtr> received;
    std::thread loop;
};

} // namespace Dravik::Test
