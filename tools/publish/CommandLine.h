#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

namespace Dravik::Publish {

// A subcommand's arguments: positional values and "--name value" options ("-o" is "--output").
class CommandLine {
public:
    // Fails with a one-line message on an option the subcommand does not know or one without its value.
    CommandLine(const std::vector<std::string>& arguments, const std::set<std::string>& valueOptions,
                const std::set<std::string>& flags);

    const std::vector<std::string>& positional() const { return values; }
    bool has(const std::string& option) const { return options.count(option) != 0; }
    // The option's value ("" when absent); fails when it was given twice.
    std::string value(const std::string& option) const;
    std::vector<std::string> all(const std::string& option) const;
    // Fails unless exactly `count` positional values were given, naming what they are.
    void expectPositional(size_t count, const std::string& names) const;
    std::string required(const std::string& option) const;

private:
    std::vector<std::string> values;
    std::map<std::string, std::vector<std::string>> options;
};

} // namespace Dravik::Publish
