/*
 * Publishes chains of updates in which "games.xml" itself is patched, renamed or moved. Each
 * function first works out the trees the steps should lead to, then builds manifests, checksums
 * and deltas from those trees, and finally publishes one configuration per version. The changes
 * are thus described twice, as a tree and as manifest entries, and an edit to one needs the same
 * edit in the other. The final tree is handed back through `newest`.
 */
#include "support/GamesFileChain.h"

#include "support/CoreFixture.h"

namespace Dravik::Test {

namespace {

// Overwrites 2000 bytes from a third of the way in and appends "more": 9000 bytes become 9004,
// with bytes 3000 to 4999 replaced. Below 3000 bytes the patch runs past the old end and the copy
// grows: 300 bytes become 100 + 2000 + 4 = 2104.
std::string changedCopy(const std::string& bytes, unsigned seed) {
    std::string patch = pseudoRandomBytes(2000, seed);
    std::string changed = bytes;
    changed.replace(changed.size() / 3, patch.size(), patch);
    return changed + "more";
}

// The checksum is that of the whole patched file, not of the delta.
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
    // "games.xml" is listed before data/a.bin, so in manifest order the new version number is in
    // place while another patch is still to come.
    PublishedFile toPatched = server.publishArchive(
        "p" + patched + ".7z",
        {{"manifest.xml", manifestText({patchLine("g.delta", "games.xml", first["games.xml"]),
                                        patchLine("a.delta", "data/a.bin", first["data/a.bin"])})},
         {"g.delta", server.makeDelta(newest.at("games.xml"), first["games.xml"])},
         {"a.delta", server.makeDelta(newest.at("data/a.bin"), first["data/a.bin"])}});

    FileTree second = first;
    second["games.xml"] = CoreFixture::gamesFileText(renamed);
    // Changed from the content of the first step, so the second delta fits only a game that has
    // taken the first.
    second["data/a.bin"] = changedCopy(first["data/a.bin"], 52);
    // "games.new" exists only between the two entries that add and rename it, which is why the
    // expected tree lacks it.
    PublishedFile toRenamed = server.publishArchive(
        "p" + renamed + ".7z",
        {{"manifest.xml",
          manifestText({manifestLine("add", "name=\"games.new\" crc=\"" + crcOf(second["games.xml"]) + "\""),
                        manifestLine("rename", "nameFrom=\"games.new\" nameTo=\"games.xml\""),
                        patchLine("a.delta", "data/a.bin", second["data/a.bin"])})},
         {"games.new", second["games.xml"]},
         {"a.delta", server.makeDelta(first["data/a.bin"], second["data/a.bin"])}});

    // Each configuration leads to the next version; the last names itself and lists no archive,
    // which ends the chain.
    server.publishConfig(from, "0.72", patched, {toPatched});
    server.publishConfig(patched, "0.72", renamed, {toRenamed});
    server.publishConfig(renamed, "0.72", renamed, {});
    newest = second;
}

void publishReplaySteps(UpdateServer& server, FileTree& newest, const std::string& from,
                        const std::string& to) {
    // The content of data/a.bin between the two archives: the first patches to it and moves the
    // file to data/a2.bin, the second patches it there.
    const std::string patched = changedCopy(newest.at("data/a.bin"), 61);
    FileTree result = newest;
    result["data/a2.bin"] = changedCopy(patched, 62);
    result.erase("data/a.bin");
    // The old data/c.txt gets here in two moves, by way of data/c.bak, so that name is not in the
    // final tree.
    result["data/c.old"] = newest.at("data/c.txt");
    result["data/c.txt"] = "cee\n";
    result["extra/x.txt"] = "x again\n";
    result["extra/y.txt"] = newest.at("extra/sub/y.txt");
    result.erase("extra/sub/y.txt");
    result["games.bak"] = newest.at("games.xml");
    result["games.xml"] = CoreFixture::gamesFileText(to);

    // The order of entries matters: data/c.txt has to leave before a new file takes its name, and
    // data/a.bin is patched before it moves. Run again after the second archive, these entries
    // would delete the new extra/x.txt and move the new "games.xml" over "games.bak".
    PublishedFile first = server.publishArchive(
        "r" + to + "a.7z",
        {{"manifest.xml",
          manifestText({manifestLine("move", "nameFrom=\"data/c.txt\" nameTo=\"data/c.bak\""),
                        manifestLine("add", "nameFrom=\"c.txt\" nameTo=\"data/c.txt\" crc=\"" +
                                                crcOf(result["data/c.txt"]) + "\""),
                        patchLine("a.delta", "data/a.bin", patched),
                        manifestLine("move", "nameFrom=\"data/a.bin\" nameTo=\"data/a2.bin\""),
                        manifestLine("remove", "name=\"extra/x.txt\""),
                        manifestLine("rename", "nameFrom=\"extra/sub/y.txt\" nameTo=\"extra/y.txt\""),
                        manifestLine("move", "nameFrom=\"games.xml\" nameTo=\"games.bak\"")})},
         {"c.txt", result["data/c.txt"]},
         {"a.delta", server.makeDelta(newest.at("data/a.bin"), patched)}});
    // Builds on what the first archive leaves: its delta starts from the patched content, and
    // data/c.bak exists only after the first move.
    PublishedFile second = server.publishArchive(
        "r" + to + "b.7z",
        {{"manifest.xml",
          manifestText({patchLine("a2.delta", "data/a2.bin", result["data/a2.bin"]),
                        manifestLine("add", "name=\"games.xml\" crc=\"" + crcOf(result["games.xml"]) + "\""),
                        manifestLine("rename", "nameFrom=\"data/c.bak\" nameTo=\"data/c.old\""),
                        manifestLine("add", "nameFrom=\"x.txt\" nameTo=\"extra/x.txt\" crc=\"" +
                                                crcOf(result["extra/x.txt"]) + "\"")})},
         {"a2.delta", server.makeDelta(patched, result["data/a2.bin"])},
         {"games.xml", result["games.xml"]},
         {"x.txt", result["extra/x.txt"]}});

    // The tree in `result` is right only if the repeated first archive changes nothing.
    server.publishConfig(from, "0.72", to, {first, second, first});
    server.publishConfig(to, "0.72", to, {});
    newest = result;
}

} // namespace Dravik::Test
