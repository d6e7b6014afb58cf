#pragma once

#include <string>

namespace Dravik {

// Builds the address of a game's news feed in the display language.
class NewsUrlHelper {
public:
    // Uses the display language; empty for a game id without a feed.
    static std::string getNewsUrl(const std::string& gameId);

    // Same with an explicit language index (0 English, 1 French, 2 Spanish, 3 German, 4 Italian,
    // 5 Dutch, 6 Portuguese); any other index falls back to English.
    static std::string getNewsUrl(const std::string& gameId, int language);
};

} // namespace Dravik
