/*
 * Cuts a command line into arguments in one pass, where a quote only toggles whether blanks
 * separate.
 */
#include "stringHelper/StringHelper.h"

#include "core/Log.h"

namespace Dravik {

std::vector<std::string> splitCommandLine(const std::string& text) {
    std::vector<std::string> arguments;
    std::string token;
    bool inQuotes = false;
    for (char c : text) {
        if (c == '"') {
            inQuotes = !inQuotes;
        } else if (c == ' ' && !inQuotes) {
            // Two blanks in a row give an empty argument on purpose.
            arguments.push_back(token);
            token.clear();
        } else {
            token += c;
        }
    }
    if (inQuotes)
        LOG(ERROR, "Erreur de syntaxe sur les parametres : pb de quotes");
    // An empty last token is dropped: "a " gives just "a", while "a  b" gives "a", "" and "b".
    if (!token.empty())
        arguments.push_back(token);
    return arguments;
}

} // namespace Dravik
