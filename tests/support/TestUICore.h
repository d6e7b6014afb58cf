#pragma once

#include "core/UICore.h"
#include "events/EventHandler.h"

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace Dravik::Test {

// Stands in for the GUI: records every event Core sends it and answers the way the real windows would
// (message boxes confirmed, follow-up events posted back, closing acknowledged). A test changes any answer.
// Answers are posted to Core's queue, as the GUI thread does.
class TestUICore : public UICore {
public:
    using Answer = std::function<void(const EventPtr&)>;

    explicit TestUICore(EventHandler& core);

    void postEvent(EventPtr event) override;
    void requestClose() override;

    // Replaces the answer to one event type; an empty answer makes the GUI do nothing.
    void answer(int type, Answer reaction);
    // Answers an event type by posting these events, in order.
    void answerWith(int type, std::vector<int> types);
    // The game folder dialog confirms this folder (by default it is cancelled).
    void chooseGameFolder(const std::string& folder);
    // Called for every event received, before the answer (journals, assertions from other processes).
    void setObserver(std::function<void(const EventPtr&)> observer);

    // Posts an event to Core, as the GUI thread would.
    void send(EventPtr event);
    void send(int type);

    std::vector<EventPtr> events() const;
    std::vector<int> types() const;
    int count(int type) const;
    // The first event of that type, or null.
    EventPtr first(int type) const;
    // The five-digit codes of every EVT_UI_ERROR_DETAILS received, in order.
    std::vector<std::string> errorCodes() const;

private:
    void react(const EventPtr& event);

    EventHandler& core;
    mutable std::mutex mutex;
    std::vector<EventPtr> received;
    std::map<int, Answer> answers;
    std::function<void(const EventPtr&)> observer;
};

// Readable names of event types, for failure messages.
std::string eventName(int type);
std::string describe(const std::vector<int>& types);

} // namespace Dravik::Test
