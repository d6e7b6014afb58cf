/*
 * Reads the arguments front to back and reduces them to one optional replacement target; a later
 * option overrides the target of an earlier one.
 */
#include "core/Arguments.h"

#include "core/GameFiles.h"
#include "core/Log.h"

namespace Dravik {

ArgumentsResult interpretArguments(std::deque<std::string> arguments, const std::string& ownFileName,
                                   const std::function<bool(const std::string&)>& fileExists) {
    ArgumentsResult result;
    while (!arguments.empty()) {
        std::string argument = std::move(arguments.front());
        arguments.pop_front();
        LOG(DEBUG, "Element parametre Windows %s", argument.c_str());

        // "--old.exe" gives "old.exe" when that file exists; a bare "--" or a missing file falls
        // back to the launcher's usual name.
        if (argument.rfind("--", 0) == 0 && argument != "--rename") {
            std::string name = argument.substr(2);
            result.replacementTarget = !name.empty() && fileExists(name) ? name : GameFiles::launcherFile;
        } else if (argument == "--rename" || argument == "-r") {
            // Without a name after it the whole line is invalid, and a target found earlier is
            // dropped.
            if (arguments.empty())
                return ArgumentsResult{true, std::nullopt};
            // The name is taken as it stands, even if no such file exists.
            result.replacementTarget = std::move(arguments.front());
            arguments.pop_front();
        } else if (argument == " " || result.replacementTarget) {
            LOG(DEBUG, "parametre inconnu : %s", argument.c_str());
        } else {
            // A started copy named "_drk.exe" with a stray argument still replaces the launcher.
            LOG(DEBUG, "sauvetage");
            if (ownFileName == GameFiles::newLauncherFile)
                result.replacementTarget = GameFiles::launcherFile;
        }
    }
    return result;
}

} // namespace Dravik
