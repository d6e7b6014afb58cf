// The command line: split like the game's and the launcher's, then read with the argument grammar.
#include "FuzzSupport.h"

#include "core/Arguments.h"
#include "stringHelper/StringHelper.h"

#include <deque>
#include <string>

using namespace Dravik;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    DravikFuzz::workFolder();
    if (size == 0)
        return 0;
    // The first byte picks the launcher's own name and which names "exist".
    const std::uint8_t control = data[0];
    std::string text(reinterpret_cast<const char*>(data + 1), size - 1);

    std::vector<std::string> arguments = splitCommandLine(text);
    std::size_t quotes = 0, blanksOutside = 0, characters = 0;
    bool inQuotes = false;
    for (char c : text) {
        if (c == '"') {
            ++quotes;
            inQuotes = !inQuotes;
        } else if (c == ' ' && !inQuotes) {
            ++blanksOutside;
        } else {
            ++characters;
        }
    }
    std::size_t kept = 0;
    for (const std::string& argument : arguments) {
        if (argument.find('"') != std::string::npos)
            DravikFuzz::fail("an argument kept a quote", argument);
        kept += argument.size();
    }
    // Every character but quotes and separating blanks lands in exactly one argument, in order.
    if (kept != characters)
        DravikFuzz::fail("characters lost or added by the split", text);
    if (arguments.size() < blanksOutside || arguments.size() > blanksOutside + 1)
        DravikFuzz::fail("argument count does not follow the blanks", text);

    const std::string ownName = (control & 1) ? "_drk.exe" : "Dravik.exe";
    auto exists = [control](const std::string& name) {
        return (control & 2) != 0 && !name.empty() && (static_cast<unsigned char>(name[0]) & 1) != 0;
    };
    ArgumentsResult result =
        interpretArguments(std::deque<std::string>(arguments.begin(), arguments.end()), ownName, exists);
    if (result.invalid && result.replacementTarget)
        DravikFuzz::fail("a bad command line still chose a target", text);
    return 0;
}
