#include "events/EventHandler.h"

#include "core/Log.h"

namespace Dravik {

void EventHandler::post(EventHandler* target, EventPtr event) {
    if (target == nullptr || !event)
        return;
    // Notified under the lock: once the loop has the event, its owner may delete the handler (Core goes as
    // soon as it has handled the GUI's last event), and this thread must be done with it by then.
    std::lock_guard<std::mutex> lock(target->queueMutex);
    if (target->stopRequested)
        return;
    target->queue.push_back(std::move(event));
    target->queueCondition.notify_all();
}

void EventHandler::run(int timeoutMs) {
    {
        std::lock_guard<std::mutex> lock(queueMutex);
        running = true;
        stopRequested = false;
    }
    onStart();
    while (!isStopRequested()) {
        onIdle();
        try {
            std::unique_lock<std::mutex> lock(queueMutex);
            if (queue.empty() && !stopRequested)
                queueCondition.wait_for(lock, std::chrono::milliseconds(timeoutMs));
        } catch (const std::exception&) {
            LOG(INFO, "test");
        }
        dispatchPending();
    }
    dispatchPending();
    onStop();
    std::lock_guard<std::mutex> lock(queueMutex);
    running = false;
}

void EventHandler::requestStop() {
    {
        std::lock_guard<std::mutex> lock(queueMutex);
        stopRequested = true;
    }
    queueCondition.notify_all();
}

bool EventHandler::isRunning() const {
    std::lock_guard<std::mutex> lock(queueMutex);
    return running;
}

bool EventHandler::isStopRequested() const {
    std::lock_guard<std::mutex> lock(queueMutex);
    return stopRequested;
}

void EventHandler::dispatchPending() {
    for (;;) {
        EventPtr event;
        {
            std::lock_guard<std::mutex> lock(queueMutex);
            if (queue.empty())
                return;
            event = std::move(queue.front());
            queue.pop_front();
        }
        handleEvent(std::move(event));
    }
}

} // namespace Dravik
