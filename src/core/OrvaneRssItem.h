#pragma once

#include "events/Event.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace Dravik {

// One entry of the publisher's news feed. Fields hold the feed's bytes (normally UTF-8); a field the
// feed did not give holds "??".
class OrvaneRssItem {
public:
    // Wall-clock time as written in the feed; the zone is not applied.
    using DateTime = std::chrono::local_seconds;

    OrvaneRssItem();

    // Picture number of the item's category, 0..11; 0 (the publisher) when nothing matches.
    int getCategory() const;

    // pubDate in the RFC 822 form of RSS, read on the classic locale; empty when it does not parse.
    std::optional<DateTime> getDate() const;

    // The localised pattern filled with day (%1%), month (%2%) and year (%3%); "??" for an unreadable date.
    std::string getDateText(const std::string& pattern) const;

    // The description with http anchors turned into "[[[http://address||text]]]" and other tags removed.
    std::string getLinkedDescription() const;

    // One line of at most 45 bytes, links reduced to their text, followed by "..." when the text was cut.
    // An empty argument summarises the linked description.
    std::string getSummary(std::string text) const;

    const std::string& getTitle() const { return title; }
    const std::string& getLink() const { return link; }
    const std::string& getPubDate() const { return pubDate; }
    const std::string& getDescription() const { return description; }
    const std::string& getCategoryText() const { return category; }

    void setTitle(std::string value) { title = std::move(value); }
    void setPubDate(std::string value) { pubDate = std::move(value); }
    void setDescription(std::string value) { description = std::move(value); }
    void setCategory(std::string value) { category = std::move(value); }
    void setLink(std::string value) { link = std::move(value); }

private:
    std::string title;
    std::string pubDate;
    std::string description;
    std::string category;
    std::string link;
    std::vector<std::pair<std::string, std::int32_t>> categoryPatterns;
};

// The news list as EVT_UI_NEWS carries it to the GUI, in feed order.
using EventNews = EventTemplate<std::vector<OrvaneRssItem>>;

} // namespace Dravik
