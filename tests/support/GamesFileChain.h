#pragma once

#include "support/TestTools.h"
#include "support/UpdateServer.h"

#include <string>

namespace Dravik::Test {

// Publishes two versions after `from` whose manifests write "games.xml" otherwise than by "add": `from` ->
// `patched` patches it with a delta, then patches data/a.bin; `patched` -> `renamed` adds "games.new",
// renames it onto "games.xml", then patches data/a.bin again. `newest` holds the tree of `from` and becomes
// that of `renamed`, whose configuration says the game is current.
void publishGamesFileSteps(UpdateServer& server, FileTree& newest, const std::string& from,
                           const std::string& patched, const std::string& renamed);

} // namespace Dravik::Test
