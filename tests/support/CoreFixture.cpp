/*
 * Puts Core, its options and the downloader to work in a sandboxed game folder and runs whole
 * sessions on the test's thread. prepareCore holds what every new Core needs, so it runs in SetUp
 * and again whenever restartCore replaces the singleton; UpdateFixture extends it with the
 * server's addresses and shorter timers. runCore pairs the blocking session with a guard thread
 * that ends it when the limit is over.
 */
#include "support/CoreFixture.h"

#include "core/Core.h"
#include "core/Options.h"
#include "net/Downloader.h"

#include <condition_variable>
#include <mutex>
#include <thread>

namespace fs = std::filesystem;

namespace Dravik::Test {

void CoreFixture::SetUp() {
    Sandbox::SetUp();
    game = root / "game";
    fs::create_directories(game);
    // The relative "dravik.xml" of prepareCore depends on the working folder, so this comes before
    // it.
    fs::current_path(game);
    writeFile(game / "Dravik.exe", "#!/bin/sh\nexit 0\n");
    fs::permissions(game / "Dravik.exe", fs::perms::owner_all, fs::perm_options::add);
    core = &Core::instance();
    prepareCore();
    ui = std::make_unique<TestUICore>(*core);
}

void CoreFixture::prepareCore() {
    core->setExecutablePath((game / "Dravik.exe").string());
    // The documents as the format describes them, unverified: the tests of signed updates give Core the
    // publisher's root keys themselves.
    changeSettings([&](CoreSettings& settings) {
        settings.extractionPauseMs = 0;
        settings.launcherPublicKey.clear();
    });
    Options::instance().setFilePath("dravik.xml");
}

void CoreFixture::changeSettings(const std::function<void(CoreSettings&)>& change) {
    CoreSettings settings = core->getSettings();
    change(settings);
    core->setSettings(std::move(settings));
}

// Destroying the singleton leaves `core` dangling, so it is fetched again, and the ui built on the
// old Core is replaced too.
void CoreFixture::restartCore() {
    Core::destroy();
    core = &Core::instance();
    prepareCore();
    ui = std::make_unique<TestUICore>(*core);
}

void CoreFixture::TearDown() {
    // Core goes first, while the ui it may have been given through setUI still exists.
    Core::destroy();
    ui.reset();
    Sandbox::TearDown();
}

bool CoreFixture::runCore(bool announce, std::chrono::seconds limit) {
    if (announce)
        changeSettings([&](CoreSettings& settings) {
            settings.uiThreadStarter = [this](const LaunchParameters&) {
                ui->send(makeEvent<EventUIStarted>(ui.get()));
            };
        });
    else {
        // Clears the starter that an earlier announced run may have left in the settings.
        changeSettings([](CoreSettings& settings) { settings.uiThreadStarter = {}; });
        core->setUI(ui.get());
    }
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    bool guardFired = false;
    std::thread guard([&] {
        std::unique_lock<std::mutex> lock(mutex);
        // False only if `done` is still unset when the limit is over; the posted EVT_UI_ENDED then
        // ends the session.
        if (!finished.wait_for(lock, limit, [&] { return done; })) {
            guardFired = true;
            EventHandler::post(core, makeEvent(EVT_UI_ENDED));
        }
    });
    core->runSession();
    {
        // Set under the mutex, so the guard cannot miss it between testing the predicate and going
        // to sleep.
        std::lock_guard<std::mutex> lock(mutex);
        done = true;
    }
    finished.notify_all();
    // The join also orders the guard's write to guardFired before the read below, which is why a
    // plain bool is enough.
    guard.join();
    return !guardFired;
}

// The version is inserted unescaped, so it must not hold characters special to XML such as & or <.
std::string CoreFixture::gamesFileText(const std::string& version) {
    return "<?xml version=\"1.0\"?>\n<GamesConfigurations version=\"1\">\n  <kelto>\n    <version>" +
           version + "</version>\n    <path>.</path>\n  </kelto>\n</GamesConfigurations>\n";
}

void CoreFixture::writeGamesFile(const std::string& version) {
    writeFile(game / "games.xml", gamesFileText(version));
}

void UpdateFixture::SetUp() {
    CoreFixture::SetUp();
    server = std::make_unique<UpdateServer>(root / "server");
    ASSERT_TRUE(server->started());
    prepareCore();
}

void UpdateFixture::prepareCore() {
    CoreFixture::prepareCore();
    // CoreFixture::SetUp already reaches this override, when there is no server yet; the second
    // call in UpdateFixture::SetUp then sets the addresses.
    if (server) {
        changeSettings([&](CoreSettings& settings) {
            settings.updateServer = server->address();
            settings.webServer = server->address();
        });
    }
    Downloader::instance().setTimerPeriods(std::chrono::milliseconds(100), std::chrono::milliseconds(300));
}

void UpdateFixture::installGame(const FileTree& tree) {
    writeTree(game, tree);
    // Kelto.exe must be in the folder by now, since fs::permissions throws for a missing file.
    fs::permissions(game / "Kelto.exe", fs::perms::owner_all, fs::perm_options::add);
}

FileTree UpdateFixture::gameTree() {
    return readTree(game, launcherFiles);
}

std::vector<std::string> UpdateFixture::texts(int type) {
    std::vector<std::string> result;
    for (const EventPtr& event : ui->events())
        if (event->type == type)
            result.push_back(static_cast<const EventText&>(*event).text);
    return result;
}

} // namespace Dravik::Test
