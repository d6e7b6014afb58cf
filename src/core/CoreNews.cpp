#include "core/Core.h"

#include "core/GameFiles.h"
#include "core/OrvaneRssItem.h"
#include "net/NewsUrlHelper.h"
#include "xml/RSSHelper.h"

namespace Dravik {

// News stage of the update sequence: reads the feed and shows it. The transfer blocks Core's thread within
// the client's time-outs; a feed that cannot be read gives an empty list and the update goes on.
void Core::readNews() {
    const std::string address =
        settings.newsAddress.empty() ? NewsUrlHelper::getNewsUrl(GameFiles::gameId) : settings.newsAddress;
    RSSHelper feed(address);
    postToUI(makeEvent(EVT_UI_STATUS_READING_NEWS));
    postToUI(makeEvent<EventNews>(EVT_UI_NEWS, feed.getItems()));
}

} // namespace Dravik
