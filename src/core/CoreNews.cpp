#include "core/Core.h"

#include "core/GameFiles.h"
#include "core/NewsReader.h"
#include "net/NewsUrlHelper.h"

namespace Dravik {

// The feed is read beside the update check, from its start: neither the check nor Play waits for it.
void Core::startNews() {
    if (news)
        return;
    const std::string address =
        settings.newsAddress.empty() ? NewsUrlHelper::getNewsUrl(GameFiles::gameId) : settings.newsAddress;
    news = std::make_unique<NewsReader>(address, this);
}

// News stage of the update sequence: the window says the news is read; the items show whenever the reader
// has them (EVT_NEWS_READ).
void Core::readNews() {
    postToUI(makeEvent(EVT_UI_STATUS_READING_NEWS));
}

} // namespace Dravik
