#pragma once

#include "support/Sandbox.h"
#include "support/TestTools.h"
#include "support/TestUICore.h"
#include "support/UpdateServer.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Dravik {
class Core;
struct CoreSettings;
} // namespace Dravik

namespace Dravik::Test {

// A sandbox whose game folder ("game", the working folder) is run by Core with the test UICore.
class CoreFixture : public Sandbox {
protected:
    void SetUp() override;
    void TearDown() override;

    // Runs Core's loop on this thread until the GUI has ended. With `announce`, the test UICore announces
    // itself (EVT_UI_STARTED, which starts the update sequence); without it, the UICore is simply set.
    // False when the guard had to end a run that did not end within `limit`.
    bool runCore(bool announce = true, std::chrono::seconds limit = std::chrono::seconds(90));

    // Changes some of Core's settings and keeps the others.
    void changeSettings(const std::function<void(CoreSettings&)>& change);

    // A fresh Core for the same game folder, as a new launcher run would get.
    void restartCore();

    // "games.xml" of the game folder holding `version` for the game "kelto".
    void writeGamesFile(const std::string& version);

public:
    static std::string gamesFileText(const std::string& version);

protected:
    // Sets up the Core in use: paths, short pauses, update server.
    virtual void prepareCore();

    Core* core = nullptr;
    std::unique_ptr<TestUICore> ui;
    std::filesystem::path game;
};

// A Core fixture with an update server on loopback and short download-manager timers.
class UpdateFixture : public CoreFixture {
protected:
    void SetUp() override;
    void prepareCore() override;

    void installGame(const FileTree& tree);
    FileTree gameTree();
    // The texts of every EventText of that type received by the GUI, in order.
    std::vector<std::string> texts(int type);

    std::unique_ptr<UpdateServer> server;
};

} // namespace Dravik::Test
