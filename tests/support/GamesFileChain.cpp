#include "support/GamesFileChain.h"

#include "support/CoreFixture.h"

namespace Dravik::Test {

namespace {

std::string changedCopy(const std::string& bytes, unsigned seed) {
    std::string patch = pseudoRandomBytes(2000, seed);
    std::string changed = bytes;
    changed.replace(changed.size() / 3, patch.size(), patch);
    return changed + "more";
}

std::string patchLine(const std::string& delta, const std::string& target, const std::string& result) {
    return manifestLine("patch",
                        "nameFrom=\"" + delta + "\" nameTo=\"" + target + "\" crc=\"" + crcOf(result) + "\"");
}

} // namespace

void publishGamesFileSteps(UpdateServer& server, FileTree& newest, const std::string& from,
                           const std::string& patched, const std::string& renamed) {
    FileTree first = newest;
    first["games.xml"] = CoreFixture::gamesFileText(patched);
    first["data/a.bin"] = changedCopy(newest.at("data/a.bin"), 51);
    PublishedFile toPatched = server.publishArchive(
        "p" + patched + ".7z",
        {{"manifest.xml", manifestText({patchLine("g.delta", "games.xml", first["games.xml"]),
                                        patchLine("a.delta", "data/a.bin", first["data/a.bin"])})},
         {"g.delta", server.makeDelta(newest.at("games.xml"), first["games.xml"])},
         {"a.delta", server.makeDelta(newest.at("data/a.bin"), first["data/a.bin"])}});

    FileTree second = first;
    second["games.xml"] = CoreFixture::gamesFileText(renamed);
    second["data/a.bin"] = changedCopy(first["data/a.bin"], 52);
    PublishedFile toRenamed = server.publishArchive(
        "p" + renamed + ".7z",
        {{"manifest.xml",
          manifestText({manifestLine("add", "name=\"games.new\" crc=\"" + crcOf(second["games.xml"]) + "\""),
                        manifestLine("rename", "nameFrom=\"games.new\" nameTo=\"games.xml\""),
                        patchLine("a.delta", "data/a.bin", second["data/a.bin"])})},
         {"games.new", second["games.xml"]},
         {"a.delta", server.makeDelta(first["data/a.bin"], second["data/a.bin"])}});

    server.publishConfig(from, "0.72", patched, {toPatched});
    server.publishConfig(patched, "0.72", renamed, {toRenamed});
    server.publishConfig(renamed, "0.72", renamed, {});
    newest = second;
}

} // namespace Dravik::Test
