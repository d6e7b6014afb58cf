/*
 * Maps a game id and a language index to the address of that game's RSS feed. The id is first
 * reduced to a family, which picks the host and the feed path and also limits the languages. The
 * language code is settled next, so the path only gets a code that family accepts. Nothing is
 * fetched and no state is kept.
 */
#include "net/NewsUrlHelper.h"

#include "BuildSettings.h"
#include "core/Localise.h"
#include "core/Log.h"

#include <boost/format.hpp>

#include <array>

namespace Dravik {

namespace {

enum class Family { None, Arena, Kelto, Miral };

// Ids are compared whole and with case, so "keltoarena" is Arena although it starts with "kelto".
// An id not listed here gets no feed.
Family familyOf(const std::string& gameId) {
    if (gameId == "keltoarena")
        return Family::Arena;
    if (gameId == "kelto" || gameId == "kelto2" || gameId == "keltoBeta")
        return Family::Kelto;
    if (gameId == "miral" || gameId == "miralClosed")
        return Family::Miral;
    return Family::None;
}

std::string languageCode(int language, Family family) {
    static constexpr std::array<const char*, 7> codes = {"en", "fr", "es", "de", "it", "nl", "pt"};
    if (language < 0 || language >= static_cast<int>(codes.size())) {
        LOG(INFO, "Unknown requested news langage - set to english.");
        return "en";
    }
    // Index 2 gives "es": Kelto keeps it and ends up with "/es/rss/news.xml", while Arena falls
    // back to "en".
    const std::string code = codes[static_cast<std::size_t>(language)];
    // Only the Kelto site is written in these four languages.
    if (family != Family::Kelto && (code == "es" || code == "it" || code == "nl" || code == "pt"))
        return "en";
    return code;
}

} // namespace

std::string NewsUrlHelper::getNewsUrl(const std::string& gameId) {
    return getNewsUrl(gameId, getLanguageIndex());
}

std::string NewsUrlHelper::getNewsUrl(const std::string& gameId, int language) {
    const Family family = familyOf(gameId);
    const std::string code = languageCode(language, family);
    // The host is prepended, not formatted, so a "%" in a configured host cannot break the format.
    switch (family) {
    case Family::Arena:
        return std::string("http://") + BuildSettings::newsHostArena +
               (boost::format("/%1%/rss/rss.php") % code).str();
    case Family::Kelto:
        return std::string("http://") + BuildSettings::newsHostKelto +
               (boost::format("/%1%/rss/news.xml") % code).str();
    case Family::Miral:
        return std::string("http://") + BuildSettings::newsHostMiral +
               (boost::format("/%1%/rss/rss.xml") % code).str();
    case Family::None:
        break;
    }
    return "";
}

} // namespace Dravik
