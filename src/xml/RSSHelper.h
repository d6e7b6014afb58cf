#pragma once

#include "core/OrvaneRssItem.h"
#include "net/TransferSettings.h"

#include <atomic>
#include <cstddef>
#include <string>
#include <vector>

namespace Dravik {

class HttpFtpClient;

// Reads the publisher's RSS 2.0 news feed: fetches it once (at most maxFeedSize bytes of it), removes the
// script blocks that some pages inject into it, and turns every item into an OrvaneRssItem. All work happens
// in the constructor, on the caller's thread; nothing it meets (network, damaged XML, a huge feed) is thrown
// out of it.
class RSSHelper {
public:
    // What is read of a feed; the rest is dropped with a warning. Work on the text is linear in it.
    static constexpr std::size_t maxFeedSize = std::size_t(4) << 20;

    explicit RSSHelper(const std::string& feedAddress);
    // Same, with transfer settings of the caller's own (tests: short time-outs, no options store). A set
    // `abortFlag` ends the transfer early; the feed is then empty.
    RSSHelper(const std::string& feedAddress, TransferSettingsSource settings,
              const std::atomic<bool>* abortFlag = nullptr);

    // A feed already in memory: repaired and parsed, no transfer.
    static RSSHelper fromText(std::string text);

    // The items in feed order; parses again first when there are none.
    std::vector<OrvaneRssItem> getItems();

    const std::string& getFeedAddress() const { return feedAddress; }
    const std::string& getFeedText() const { return feedText; }

private:
    RSSHelper() = default;

    void run(HttpFtpClient* client);
    void download(HttpFtpClient& client);
    void limitSize();
    void removeScripts();
    void parse();

    std::string feedAddress;
    std::vector<OrvaneRssItem> items;
    std::string feedText;
    bool cut = false;
};

} // namespace Dravik
