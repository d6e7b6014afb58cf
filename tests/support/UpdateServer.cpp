/*
 * Fills an nginx document root with signed update documents and the archives they point to.
 * Archives go in before the configurations that name them, since publishConfig reads sizes and
 * hashes from disk as it writes. Its text passes to publishConfigText, which signs it and has the
 * freshness document derived again from the offers recorded so far. The signing key, publication
 * number and key list number are shared state, so changing one affects only documents written
 * later.
 */
#include "support/UpdateServer.h"

#include "core/SignedConfig.h"
#include "patch/FileDigest.h"
#include "stringHelper/VersionOrder.h"
#include "support/CoreFixture.h"
#include "support/PublishTool.h"
#include "support/Sandbox.h"
#include "support/TestSigning.h"

#include <chrono>
#include <cstdio>
#include <random>
#include <zlib.h>

namespace fs = std::filesystem;

namespace Dravik::Test {

// nginx starts last, when the key list and the first freshness document, which need no address,
// are already written. url and address go through nginx and work only after that step.
UpdateServer::UpdateServer(const fs::path& folder) : root(folder), signingKey(testSigningKey()) {
    fs::create_directories(root / "games/kelto/updater/windows");
    fs::create_directories(root / "files");
    fs::create_directories(root / "launcher");
    publishKeyList(keyListGivingEveryRole(testSigningKey(), testSigningKey()));
    nginx = std::make_unique<NginxServer>(root);
}

fs::path UpdateServer::documentPath(const std::string& name) const {
    return root / "games/kelto/updater/windows" / name;
}

void UpdateServer::publishKeyList(const KeyListPlan& plan) {
    const std::string text = keyListText(plan);
    publishKeyListText(text, keyListSignatures(text, plan.signers));
    // The number is stored before writeFreshness so that the rewritten freshness document names
    // the new list.
    keyListNumber = plan.number;
    writeFreshness();
}

void UpdateServer::publishKeyListText(const std::string& text, const std::string& signatures) {
    writeFile(documentPath("keys.xml"), text);
    writeFile(documentPath("keys.xml.sig"), signatures);
}

void UpdateServer::publishFreshness(const std::string& newest, std::int64_t publicationNumber,
                                    std::int64_t keyList, std::chrono::system_clock::duration validFor,
                                    const fs::path& key) {
    // Stops writeFreshness from replacing this document; writeFreshness clears the flag again when
    // it is itself the caller.
    freshnessFixed = true;
    const std::string text = "<?xml version=\"1.0\"?>\n<freshness newest=\"" + newest + "\" publication=\"" +
                             std::to_string(publicationNumber) + "\" keys=\"" + std::to_string(keyList) +
                             "\" expires=\"" +
                             SignedConfig::formatUtc(std::chrono::system_clock::now() + validFor) + "\"/>\n";
    writeFile(documentPath("freshness.xml"), text);
    const fs::path signer = key.empty() ? signingKey : key;
    // Without any key an earlier signature is removed, so it cannot remain beside text it was not
    // made for.
    if (signer.empty())
        fs::remove(documentPath("freshness.xml.sig"));
    else
        writeFile(documentPath("freshness.xml.sig"), signBytes(signer, text) + "\n");
}

void UpdateServer::writeFreshness() {
    if (freshnessFixed || signingKey.empty())
        return;
    // Takes the highest offer by compareVersions: offers of 1.1 and 1.2 give 1.2. With no offers
    // yet, 1.0 is written.
    std::string newest;
    for (const auto& [installed, offered] : offers)
        if (newest.empty() || compareVersions(offered, newest) > 0)
            newest = offered;
    publishFreshness(newest.empty() ? "1.0" : newest, publication, keyListNumber, std::chrono::hours(24));
    freshnessFixed = false;
}

std::string UpdateServer::address() const {
    return nginx->url("");
}

std::string UpdateServer::url(const std::string& path) const {
    return nginx->url(path);
}

void UpdateServer::publishConfig(const std::string& installed, const std::string& launcherVersion,
                                 const std::string& gameVersion, const std::vector<PublishedFile>& files,
                                 const std::string& rootExtra, const std::string& extraElements) {
    // Gathers all the root attributes that rootExtra does not give, not just the expiry. Each
    // search text begins with a space, so an attribute in rootExtra needs one before it, both to
    // be recognised and to stay apart from the attribute it follows.
    std::string expiry;
    if (rootExtra.find(" expires=") == std::string::npos)
        expiry = " expires=\"" +
                 SignedConfig::formatUtc(std::chrono::system_clock::now() + std::chrono::days(30)) + "\"";
    if (rootExtra.find(" installed=") == std::string::npos)
        expiry += " installed=\"" + installed + "\"";
    if (rootExtra.find(" publication=") == std::string::npos)
        expiry += " publication=\"" + std::to_string(publication) + "\"";
    // Size and hash go together: a size in rootExtra suppresses both, and both are left out when
    // fileDigests fails.
    FileDigests launcher;
    if (rootExtra.find(" size=") == std::string::npos &&
        fileDigests(root / "launcher" / "Dravik.exe", launcher))
        expiry += " size=\"" + std::to_string(launcher.size) + "\" sha256=\"" + launcher.sha256 + "\"";
    // Recorded before publishConfigText, whose call to writeFreshness reads the offers. Publishing
    // again for the same installed version replaces its offer.
    offers[installed] = gameVersion;
    std::string text = "<?xml version=\"1.0\"?>\n<Dravik version=\"" + launcherVersion + "\" path=\"" +
                       url("/launcher/") + "\" win=\"Dravik.exe\"" + rootExtra + expiry + ">\n  <version>" +
                       gameVersion + "</version>\n" + extraElements;
    // The CRC is the caller's, while size and hash come from the file as it is now, so replacing
    // an archive later means publishing the configuration again.
    for (const PublishedFile& file : files) {
        std::string signedValues;
        FileDigests digests;
        if (fileDigests(filePath(file.name), digests))
            signedValues = " size=\"" + std::to_string(digests.size) + "\" sha256=\"" + digests.sha256 + "\"";
        text += "  <file type=\"patch\"><path crc=\"" + file.crc + "\"" + signedValues + ">" +
                url("/files/" + file.name) + "</path></file>\n";
    }
    text += "</Dravik>\n";
    publishConfigText(installed, text);
}

fs::path UpdateServer::configPath(const std::string& installed) const {
    return root / "games/kelto/updater/windows" / ("kelto_" + installed + ".xml");
}

// Does not touch offers, so a version mentioned only in this text does not count towards the
// newest one.
void UpdateServer::publishConfigText(const std::string& installed, const std::string& text) {
    fs::path config = configPath(installed);
    writeFile(config, text);
    fs::path signature = config;
    signature += ".sig";
    if (signingKey.empty())
        fs::remove(signature);
    else
        writeFile(signature, signBytes(signingKey, text) + "\n");
    writeFreshness();
}

PublishedFile UpdateServer::publishArchive(const std::string& name, const FileTree& content) {
    fs::path staging = root / "staging" / name;
    fs::remove_all(staging);
    writeTree(staging, content);
    fs::path archive = filePath(name);
    // 7zz would add to an archive already there and keep its old entries, so it is deleted first.
    fs::remove(archive);
    // No shell expands the star; 7zz does it itself and stores the entries without the staging
    // path, so data/a.bin stays data/a.bin. A failure is reported by EXPECT_EQ but does not stop
    // the method.
    int status = runTool({"7zz", "a", "-t7z", "-bd", archive.string(), (staging / "*").string()});
    EXPECT_EQ(status, 0) << "7zz could not build " << name;
    fs::remove_all(staging);
    return {name, crcText(archive)};
}

PublishedFile UpdateServer::publishRaw(const std::string& name, const std::string& bytes) {
    writeFile(filePath(name), bytes);
    return {name, crcOf(bytes)};
}

UpdateServer::ReleaseRun UpdateServer::publishRelease(const fs::path& versions,
                                                      const std::vector<std::string>& options) {
    std::vector<std::string> arguments = {"release",     versions.string(), "-o",
                                          root.string(), "--url",           address()};
    // The configuration folder made by the constructor is empty: the release takes its place.
    arguments.push_back("--force");
    // The release leaves offers and publication in this object as they were, and a later
    // publishConfig builds the freshness document from those.
    arguments.insert(arguments.end(), options.begin(), options.end());
    PublishRun run = runPublish(arguments);
    return {run.status, run.output, run.errors};
}

std::string UpdateServer::makeDelta(const std::string& from, const std::string& to) {
    fs::path work = root / "delta-work";
    fs::create_directories(work);
    writeFile(work / "old", from);
    writeFile(work / "new", to);
    int status = runTool({"xdelta3", "-e", "-f", "-s", (work / "old").string(), (work / "new").string(),
                          (work / "delta").string()});
    EXPECT_EQ(status, 0) << "xdelta3 could not encode";
    std::string delta = readFile(work / "delta");
    fs::remove_all(work);
    return delta;
}

std::string manifestLine(const std::string& action, const std::string& attributes) {
    return "  <file action=\"" + action + "\" " + attributes + "/>\n";
}

std::string manifestText(const std::vector<std::string>& lines) {
    std::string text = "<?xml version=\"1.0\"?>\n<modifications>\n";
    for (const std::string& line : lines)
        text += line;
    return text + "</modifications>\n";
}

std::string crcOf(const std::string& bytes) {
    uLong crc = crc32(0L, Z_NULL, 0);
    crc = crc32(crc, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size()));
    char text[16];
    // The padding keeps leading zeros, so 0x1A2B becomes 00001A2B.
    std::snprintf(text, sizeof text, "%08lX", static_cast<unsigned long>(crc));
    return text;
}

std::string pseudoRandomBytes(std::size_t size, unsigned seed) {
    // The C++ standard fixes the sequence of mt19937 for a seed, so the same size and seed give
    // the same bytes on every run and machine.
    std::mt19937 generator(seed);
    std::string bytes(size, '\0');
    for (char& byte : bytes)
        byte = static_cast<char>(generator() & 0xff);
    return bytes;
}

FileTree version10() {
    return {{"games.xml", CoreFixture::gamesFileText("1.0")},
            {"Kelto.exe", gameScript},
            {"data/a.bin", pseudoRandomBytes(60000, 1)},
            {"data/b.txt", "bee\n"},
            {"old.txt", "old\n"},
            {"maps/m1.dat", pseudoRandomBytes(5000, 3)}};
}

namespace {

// A changed copy: most bytes shared, so the delta is a real one.
std::string changed(std::string bytes, unsigned seed) {
    // Overwrites bytes 20000 to 22999 in place and then appends four, so 60000 bytes become 60004.
    // Input shorter than 20000 bytes would make replace throw.
    std::string patch = pseudoRandomBytes(3000, seed);
    bytes.replace(20000, patch.size(), patch);
    return bytes + "tail";
}

} // namespace

GameChain publishGameChain(UpdateServer& server) {
    GameChain chain;
    const FileTree v10 = version10();
    // These references fill the returned chain directly. Each tree starts as a copy of the one
    // before, and its edits must match the archives built below, because it describes the game
    // after that update.
    FileTree& v11 = chain.v11;
    FileTree& v12 = chain.v12;
    FileTree& v13 = chain.v13;
    chain.v10 = v10;
    v11 = v10;
    v11["data/a.bin"] = changed(v10.at("data/a.bin"), 11);
    v11["new.txt"] = "new\n";
    v11.erase("old.txt");
    v11["games.xml"] = CoreFixture::gamesFileText("1.1");
    // In the patch line nameFrom is the delta inside the archive and nameTo the game file; the CRC
    // is that of the patched result, not of the delta.
    PublishedFile p11 = server.publishArchive(
        "p11.7z",
        {{"manifest.xml",
          manifestText({manifestLine("patch", "nameFrom=\"a.delta\" nameTo=\"data/a.bin\" crc=\"" +
                                                  crcOf(v11["data/a.bin"]) + "\""),
                        manifestLine("add", "name=\"new.txt\" crc=\"" + crcOf(v11["new.txt"]) + "\""),
                        manifestLine("remove", "name=\"old.txt\""),
                        manifestLine("add", "name=\"games.xml\" crc=\"" + crcOf(v11["games.xml"]) + "\"")})},
         {"a.delta", server.makeDelta(v10.at("data/a.bin"), v11["data/a.bin"])},
         {"new.txt", v11["new.txt"]},
         {"games.xml", v11["games.xml"]}});

    v12 = v11;
    v12["maps/m2.dat"] = v12["maps/m1.dat"];
    v12.erase("maps/m1.dat");
    v12["extra/x.txt"] = "x\n";
    v12["extra/sub/y.txt"] = "y\n";
    v12["games.xml"] = CoreFixture::gamesFileText("1.2");
    // Only a manifest: the move needs no file data. games.xml still says 1.1 after this archive,
    // and p12b brings the 1.2 one.
    PublishedFile p12a = server.publishArchive(
        "p12a.7z",
        {{"manifest.xml",
          manifestText({manifestLine("move", "nameFrom=\"maps/m1.dat\" nameTo=\"maps/m2.dat\"")})}});
    PublishedFile p12b = server.publishArchive(
        "p12b.7z", {{"extra/x.txt", "x\n"}, {"extra/sub/y.txt", "y\n"}, {"games.xml", v12["games.xml"]}});

    v13 = v12;
    // Rewrites the same stretch with another seed and adds a second tail, so the file grows from
    // 60004 to 60008 bytes. The delta below must start from the v12 content.
    v13["data/a.bin"] = changed(v12["data/a.bin"], 13);
    v13.erase("new.txt");
    v13["data/c.txt"] = v13["data/b.txt"];
    v13.erase("data/b.txt");
    v13["games.xml"] = CoreFixture::gamesFileText("1.3");
    PublishedFile p13 = server.publishArchive(
        "p13.7z",
        {{"manifest.xml",
          manifestText({manifestLine("diff", "nameFrom=\"a.delta\" nameTo=\"data/a.bin\" crc=\"" +
                                                 crcOf(v13["data/a.bin"]) + "\""),
                        manifestLine("delete", "name=\"new.txt\""),
                        manifestLine("rename", "nameFrom=\"data/b.txt\" nameTo=\"data/c.txt\""),
                        manifestLine("add", "name=\"games.xml\" crc=\"" + crcOf(v13["games.xml"]) + "\"")})},
         {"a.delta", server.makeDelta(v12["data/a.bin"], v13["data/a.bin"])},
         {"games.xml", v13["games.xml"]}});

    server.publishConfig("1.0", "0.72", "1.1", {p11});
    server.publishConfig("1.1", "0.72", "1.2", {p12a, p12b});
    server.publishConfig("1.2", "0.72", "1.3", {p13});
    server.publishConfig("1.0", "0.72", "1.1", {p11});
    server.publishConfig("1.1", "0.72", "1.2", {p12a, p12b});
    server.publishConfig("1.2", "0.72", "1.3", {p13});
    // The last version offers itself with no archives, so the newest offer stays 1.3.
    server.publishConfig("1.3", "0.72", "1.3", {});
    return chain;
}

} // namespace Dravik::Test
