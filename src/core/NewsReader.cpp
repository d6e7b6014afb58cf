/*
 * Fetches a news feed on a dedicated thread and posts its items to the receiver; the destructor
 * raises `stopping`, whose address the feed reader holds, then joins.
 */
#include "core/NewsReader.h"

#include "core/Log.h"
#include "core/OrvaneRssItem.h"
#include "events/EventHandler.h"
#include "xml/RSSHelper.h"

namespace Dravik {

NewsReader::NewsReader(std::string address, EventHandler* receiver, TransferSettingsSource settings) {
    if (!settings)
        settings = &TransferSettings::fromOptions;
    thread = std::thread(&NewsReader::read, this, std::move(address), receiver, std::move(settings));
}

NewsReader::~NewsReader() {
    stopping = true;
    if (thread.joinable())
        thread.join();
}

void NewsReader::read(std::string address, EventHandler* receiver, TransferSettingsSource settings) {
    RSSHelper feed(address, std::move(settings), &stopping);
    // A stop seen here posts nothing; one raised later still leaves the destructor waiting until
    // the post is made.
    if (stopping) {
        LOG(DEBUG, "Lecture des news abandonnee : %s", address.c_str());
        return;
    }
    EventHandler::post(receiver, makeEvent<EventNews>(EVT_NEWS_READ, feed.getItems()));
}

} // namespace Dravik
