/*
 * Creates the server before the launchers, which need its address, and takes both down in reverse
 * order before the sandbox goes.
 */
#include "support/LauncherFixture.h"

namespace fs = std::filesystem;

namespace Dravik::Test {

void LauncherFixture::SetUp() {
    Sandbox::SetUp();
    game = root / "game";
    fs::create_directories(game);
    server = std::make_unique<UpdateServer>(root / "server");
    ASSERT_TRUE(server->started());
    launchers = std::make_unique<LauncherProcesses>(game, root, server->address());
}

void LauncherFixture::TearDown() {
    launchers.reset();
    server.reset();
    Sandbox::TearDown();
}

} // namespace Dravik::Test
