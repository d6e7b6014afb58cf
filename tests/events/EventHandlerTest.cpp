#include "events/EventHandler.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace Dravik {

namespace {

// Records what it handles; EVT_UI_ENDED stops it, EVT_TEST posts a follow-up to itself.
class RecordingHandler : public EventHandler {
public:
    std::vector<std::pair<int, int>> handled; // (type, value)
    std::vector<std::string> calls;
    std::atomic<int> idleTurns{0};
    std::mutex mutex;

protected:
    void handleEvent(EventPtr event) override {
        std::lock_guard<std::mutex> lock(mutex);
        int value = -1;
        if (auto* integer = dynamic_cast<EventInteger*>(event.get()))
            value = integer->value;
        handled.emplace_back(event->type, value);
        calls.push_back("handle");
        if (event->type == EVT_TEST)
            post(makeEvent<EventInteger>(EVT_CONTINUE, value + 1000));
        if (event->type == EVT_UI_ENDED)
            requestStop();
    }
    void onStart() override { calls.push_back("start"); }
    void onIdle() override {
        ++idleTurns;
        std::lock_guard<std::mutex> lock(mutex);
        if (calls.empty() || calls.back() != "idle")
            calls.push_back("idle");
    }
    void onStop() override { calls.push_back("stop"); }
};

} // namespace

TEST(EventHandler, KeepsTheOrderOfEachPostingThread) {
    RecordingHandler handler;
    std::thread loop([&] { handler.run(100); });
    constexpr int threads = 4, perThread = 500;
    std::vector<std::thread> posters;
    for (int t = 0; t < threads; ++t)
        posters.emplace_back([&, t] {
            for (int i = 0; i < perThread; ++i)
                EventHandler::post(&handler, makeEvent<EventInteger>(EVT_DOWNLOAD_DONE, t * perThread + i));
        });
    for (std::thread& poster : posters)
        poster.join();
    EventHandler::post(&handler, makeEvent(EVT_UI_ENDED));
    loop.join();

    std::vector<int> last(threads, -1);
    int count = 0;
    for (auto [type, value] : handler.handled) {
        if (type != EVT_DOWNLOAD_DONE)
            continue;
        ++count;
        int t = value / perThread;
        EXPECT_GT(value, last[t]);
        last[t] = value;
    }
    EXPECT_EQ(count, threads * perThread);
}

TEST(EventHandler, SelfPostedEventsAreHandledBeforeTheNextWait) {
    RecordingHandler handler;
    EventHandler::post(&handler, makeEvent<EventInteger>(EVT_TEST, 1));
    EventHandler::post(&handler, makeEvent<EventInteger>(EVT_DOWNLOAD_DONE, 2));
    std::thread loop([&] { handler.run(10000); });
    // With a 10 s wait, the follow-up can only be handled quickly if it runs in the same dispatch.
    for (int i = 0; i < 200; ++i) {
        {
            std::lock_guard<std::mutex> lock(handler.mutex);
            if (handler.handled.size() >= 3)
                break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EventHandler::post(&handler, makeEvent(EVT_UI_ENDED));
    loop.join();
    ASSERT_GE(handler.handled.size(), 3u);
    EXPECT_EQ(handler.handled[0], std::make_pair(int(EVT_TEST), 1));
    EXPECT_EQ(handler.handled[1], std::make_pair(int(EVT_DOWNLOAD_DONE), 2));
    EXPECT_EQ(handler.handled[2], std::make_pair(int(EVT_CONTINUE), 1001));
    EXPECT_LE(handler.idleTurns.load(), 2);
}

TEST(EventHandler, HandlesWhatIsQueuedAtStopThenDropsLaterPosts) {
    RecordingHandler handler;
    EventHandler::post(&handler, makeEvent(EVT_UI_ENDED));
    EventHandler::post(&handler, makeEvent<EventInteger>(EVT_DOWNLOAD_DONE, 7));
    handler.run(100);
    EventHandler::post(&handler, makeEvent<EventInteger>(EVT_DOWNLOAD_DONE, 8));

    ASSERT_EQ(handler.handled.size(), 2u);
    EXPECT_EQ(handler.handled[1].second, 7);
    EXPECT_FALSE(handler.isRunning());
    EXPECT_EQ(handler.calls.front(), "start");
    EXPECT_EQ(handler.calls.back(), "stop");
}

TEST(EventHandler, TurnsOnTimeoutsAndOnlyThenWhenIdle) {
    // A short wait: idle turns keep coming while nothing is posted.
    RecordingHandler handler;
    std::thread loop([&] { handler.run(5); });
    for (int i = 0; i < 3000 && handler.idleTurns.load() < 3; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EventHandler::post(&handler, makeEvent(EVT_UI_ENDED));
    loop.join();
    EXPECT_GE(handler.idleTurns.load(), 3);

    // A wait longer than any test: one turn before the first wait, and no other while it waits (a loop
    // that spins would turn again at once).
    RecordingHandler patient;
    std::thread patientLoop([&] { patient.run(3600 * 1000); });
    for (int i = 0; i < 3000 && patient.idleTurns.load() < 1; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(patient.idleTurns.load(), 1);
    EventHandler::post(&patient, makeEvent(EVT_UI_ENDED));
    patientLoop.join();
}

// The launcher deletes Core as soon as Core has handled the GUI's last event: by then the thread that
// posted it must be done with the handler, condition variable included.
TEST(EventHandler, MayBeDeletedAsSoonAsItHasHandledAnEventPostedFromAnotherThread) {
    for (int round = 0; round < 200; ++round) {
        auto handler = std::make_unique<RecordingHandler>();
        EventHandler* target = handler.get();
        std::thread poster([target] { EventHandler::post(target, makeEvent(EVT_UI_ENDED)); });
        handler->run(1000);
        handler.reset();
        poster.join();
    }
}

} // namespace Dravik
