#pragma once

#include "net/TransferSettings.h"

#include <atomic>
#include <string>
#include <thread>

namespace Dravik {

class EventHandler;

// Reads the publisher's news feed on a thread of its own, beside the update check, so that a slow feed
// never holds the check or Play back. The items reach the receiver as EVT_NEWS_READ (an EventNews); a
// feed that cannot be read gives an empty list.
class NewsReader {
public:
    NewsReader(std::string address, EventHandler* receiver, TransferSettingsSource settings = {});
    // Ends the transfer under way and waits for the thread: nothing is posted once this returns.
    ~NewsReader();

    NewsReader(const NewsReader&) = delete;
    NewsReader& operator=(const NewsReader&) = delete;

private:
    // Runs on the reader's own thread: posts to the receiver, touches nothing else.
    void read(std::string address, EventHandler* receiver, TransferSettingsSource settings);

    std::atomic<bool> stopping{false};
    std::thread thread;
};

} // namespace Dravik
