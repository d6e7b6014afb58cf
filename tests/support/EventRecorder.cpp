/*
 * Records events on a background loop while the test's thread reads them or waits for them.
 * handleEvent appends to `received` under the mutex that the readers take as well, and wakes the
 * waiters after each arrival. The constructor returns once the loop is running, and the destructor
 * ends it with an event of its own.
 */
#include "support/EventRecorder.h"

#include <algorithm>

namespace Dravik::Test {

namespace {
// Never posted by the system: ends the recorder's loop.
constexpr int stopType = -1000;
} // namespace

EventRecorder::EventRecorder() {
    loop = std::thread([this] { run(10); });
    while (!isRunning())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

EventRecorder::~EventRecorder() {
    post(makeEvent(stopType));
    // Joined before the members are destroyed, since handleEvent uses them until the loop has
    // ended.
    loop.join();
}

void EventRecorder::handleEvent(EventPtr event) {
    // The stop event is not recorded, so tests never see it.
    if (event->type == stopType) {
        requestStop();
        return;
    }
    {
        std::lock_guard<std::mutex> lock(mutex);
        received.push_back(std::move(event));
    }
    changed.notify_all();
}

std::vector<EventPtr> EventRecorder::events() const {
    std::lock_guard<std::mutex> lock(mutex);
    return received;
}

std::vector<int> EventRecorder::types() const {
    std::vector<int> result;
    for (const EventPtr& event : events())
        result.push_back(event->type);
    return result;
}

bool EventRecorder::waitUntil(const std::function<bool(const std::vector<EventPtr>&)>& condition,
                              std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> lock(mutex);
    // The condition runs with the mutex held: it must use the vector it is given, as calling
    // events() or count() here would lock the same mutex again.
    return changed.wait_for(lock, timeout, [&] { return condition(received); });
}

bool EventRecorder::waitFor(int type, std::size_t wanted, std::chrono::milliseconds timeout) const {
    return waitUntil(
        [&](const std::vector<EventPtr>& events) {
            // At least `wanted`: 3 events satisfy 2, and earlier ones count too unless clear()
            // came first.
            return static_cast<std::size_t>(std::count_if(
                       events.begin(), events.end(), [&](const EventPtr& e) { return e->type == type; })) >=
                   wanted;
        },
        timeout);
}

std::size_t EventRecorder::count(int type) const {
    std::lock_guard<std::mutex> lock(mutex);
    return static_cast<std::size_t>(
        std::count_if(received.begin(), received.end(), [&](const EventPtr& e) { return e->type == type; }));
}

void EventRecorder::clear() {
    std::lock_guard<std::mutex> lock(mutex);
    received.clear();
}

} // namespace Dravik::Test
