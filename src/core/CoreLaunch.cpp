#include "core/Core.h"

#include "core/GameFiles.h"
#include "core/Log.h"
#include "stringHelper/StringHelper.h"
#include "system/ProcessManager.h"

namespace fs = std::filesystem;

namespace Dravik {

namespace {
constexpr const char* gameCommandLine = GameFiles::gameExecutable;
} // namespace

void Core::launchGame() {
    closeUI();

    std::vector<std::string> tokens = splitCommandLine(gameCommandLine);
    ProcessLaunchRequest request;
    if (!tokens.empty()) {
        request.executable = tokens.front();
        request.arguments.assign(tokens.begin() + 1, tokens.end());
    }

    // Released first, so a launcher the player starts meanwhile does not wait for this one.
    LOG(INFO, "Free System Mutex");
    releaseInstanceMutex();
    LOG(INFO, "Lancement du jeu : %s", gameCommandLine);
    ProcessManager::launch(request);

    cleanDownloadFolder();
}

} // namespace Dravik
