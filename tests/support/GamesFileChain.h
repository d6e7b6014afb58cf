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

// Publishes `from` -> `to` as two manifest archives whose entries would do harm if any ran twice: the
// first moves data/c.txt away and adds a new one, patches data/a.bin and moves it, removes a file, renames
// another and moves "games.xml" away; the second patches the moved file, brings the new "games.xml" and
// renames the moved-away file again. The configuration lists the first archive twice. `newest` (which must
// hold data/a.bin, data/c.txt, extra/x.txt and extra/sub/y.txt) becomes the tree of `to`, whose
// configuration says the game is current.
void publishReplaySteps(UpdateServer& server, FileTree& newest, const std::string& from,
                        const std::string& to);

} // namespace Dravik::Test
