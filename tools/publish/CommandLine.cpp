/*
 * Sorts a subcommand's arguments into positional values and options, and answers questions about
 * them afterwards. The constructor checks names and missing values only; each option keeps a list
 * of what it was given, so a repeat is noticed when value() or required() reads it, while all()
 * returns the whole list.
 */
#include "publish/CommandLine.h"

#include "publish/PublishError.h"

namespace Dravik::Publish {

CommandLine::CommandLine(const std::vector<std::string>& arguments, const std::set<std::string>& valueOptions,
                         const std::set<std::string>& flags) {
    bool onlyValues = false;
    for (size_t i = 0; i < arguments.size(); ++i) {
        std::string argument = arguments[i];
        // A lone "-" is shorter than two characters and counts as a positional value, as does
        // everything after "--".
        if (onlyValues || argument.size() < 2 || argument[0] != '-') {
            values.push_back(argument);
            continue;
        }
        if (argument == "--") {
            onlyValues = true;
            continue;
        }
        if (argument == "-o")
            argument = "--output";
        std::string inlineValue;
        bool hasInline = false;
        if (size_t equals = argument.find('='); equals != std::string::npos) {
            inlineValue = argument.substr(equals + 1);
            argument = argument.substr(0, equals);
            hasInline = true;
        }
        // A flag written with "=" does not match here, so "--force=yes" ends as an unknown option
        // unless valueOptions has that name too.
        if (flags.count(argument) != 0 && !hasInline) {
            options[argument].push_back("");
        } else if (valueOptions.count(argument) != 0) {
            if (!hasInline && i + 1 >= arguments.size())
                throw PublishError("option " + argument + " needs a value");
            // The next argument is taken as it is, even with a leading "-": "--report -5" stores
            // "-5", and ++i keeps it from being read again as an option.
            options[argument].push_back(hasInline ? inlineValue : arguments[++i]);
        } else {
            throw PublishError("unknown option " + arguments[i] + " (see --help)");
        }
    }
}

std::string CommandLine::value(const std::string& option) const {
    auto it = options.find(option);
    if (it == options.end())
        return "";
    if (it->second.size() > 1)
        throw PublishError("option " + option + " given more than once");
    return it->second.front();
}

std::vector<std::string> CommandLine::all(const std::string& option) const {
    auto it = options.find(option);
    return it == options.end() ? std::vector<std::string>{} : it->second;
}

void CommandLine::expectPositional(size_t count, const std::string& names) const {
    if (values.size() != count)
        throw PublishError("expected " + names + " (see --help)");
}

std::string CommandLine::required(const std::string& option) const {
    std::string text = value(option);
    // "--key=" passes has() with an empty value, so the text is tested as well.
    if (!has(option) || text.empty())
        throw PublishError("option " + option + " is required (see --help)");
    return text;
}

} // namespace Dravik::Publish
