#pragma once

#include "support/LauncherProcess.h"
#include "support/Sandbox.h"
#include "support/UpdateServer.h"

#include <filesystem>
#include <memory>

namespace Dravik::Test {

// A sandbox with a game folder ("game"), an update server on loopback and real launcher processes that
// update from it. The launchers go first at the end, so none is left talking to a stopped server.
class LauncherFixture : public Sandbox {
protected:
    void SetUp() override;
    void TearDown() override;

    std::filesystem::path game;
    std::unique_ptr<UpdateServer> server;
    std::unique_ptr<LauncherProcesses> launchers;
};

} // namespace Dravik::Test
