// A launcher for the tests that run real launcher processes: the library's Core with the test UICore in
// place of the windows. The version and the trusted key are those of its build; the rest comes from the
// environment the test gives it:
//   DRAVIK_TEST_UPDATE_SERVER  update (and web) server address
//   DRAVIK_TEST_JOURNAL        file that receives one line per lock change and per GUI event
//   DRAVIK_TEST_PAUSE_AT       "TYPE:N": at the Nth event of that type, write "paused" and wait to be killed
#include "core/Core.h"
#include "net/Downloader.h"
#include "support/TestUICore.h"

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <thread>
#include <unistd.h>

using namespace Dravik;

namespace {

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

void journal(const std::string& text) {
    static const std::string path = environment("DRAVIK_TEST_JOURNAL");
    if (path.empty())
        return;
    std::string line = std::to_string(::getpid()) + " " + DRAVIK_TEST_LAUNCHER_VERSION + " " + text + "\n";
    int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    ssize_t written = ::write(fd, line.data(), line.size());
    (void)written;
    ::close(fd);
}

} // namespace

int main(int argc, char** argv) {
    std::string arguments;
    for (int i = 1; i < argc; ++i)
        arguments += std::string(" ") + argv[i];
    journal("start" + arguments);

    Core& core = Core::instance();
    CoreSettings settings;
    settings.launcherVersion = DRAVIK_TEST_LAUNCHER_VERSION;
    settings.launcherPublicKey = DRAVIK_TEST_LAUNCHER_KEY;
    std::string server = environment("DRAVIK_TEST_UPDATE_SERVER");
    if (!server.empty()) {
        settings.updateServer = server;
        settings.webServer = server;
    }
    settings.instanceAttempts = 80;
    settings.instancePauseMs = 250;
    Downloader::instance().setTimerPeriods(std::chrono::milliseconds(100), std::chrono::milliseconds(300));
    // Written before the release, so the journal never shows two holders at once.
    settings.instanceObserver = [](bool held) { journal(held ? "acquire" : "release"); };

    Test::TestUICore ui(core);
    std::string pauseAt = environment("DRAVIK_TEST_PAUSE_AT");
    int pauseType = -1;
    int pauseCount = 0;
    if (size_t colon = pauseAt.find(':'); colon != std::string::npos) {
        pauseType = std::atoi(pauseAt.substr(0, colon).c_str());
        pauseCount = std::atoi(pauseAt.substr(colon + 1).c_str());
    }
    int seen = 0;
    ui.setObserver([&](const EventPtr& event) {
        std::string line = "event " + Test::eventName(event->type);
        if (const auto* error = dynamic_cast<const EventError*>(event.get())) {
            line += " " + error->error.display();
            if (!error->error.message.empty())
                line += " " + error->error.message;
        }
        journal(line);
        if (event->type == pauseType && ++seen == pauseCount) {
            journal("paused");
            for (;;)
                std::this_thread::sleep_for(std::chrono::seconds(1));
        }
    });
    // Play is pressed whenever the window shows; it only counts once the game is ready.
    ui.answer(EVT_UI_SHOW_WINDOW, [&ui](const EventPtr&) { ui.send(EVT_PLAY); });
    settings.uiThreadStarter = [&ui](const LaunchParameters&) { ui.send(makeEvent<EventUIStarted>(&ui)); };
    core.setSettings(std::move(settings));

    LaunchParameters parameters;
    parameters.callType = 0;
    parameters.argumentCount = argc;
    parameters.argumentVector = argv;
    int result = core.start(parameters);
    Core::destroy();
    journal("exit " + std::to_string(result));
    return result;
}
