#pragma once

#include "support/NginxServer.h"
#include "support/TestSigning.h"
#include "support/TestTools.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Dravik::Test {

// One "file" of a patch configuration: an archive under /files/ with its CRC.
struct PublishedFile {
    std::string name;
    std::string crc;
};

// The update server as the publisher fills it: patch configurations under
// "/games/kelto/updater/windows/", archives under "/files/", launchers under "/launcher/", served by nginx
// on loopback. Archives are built by 7zz from folder trees; deltas by the xdelta3 encoder.
class UpdateServer {
public:
    explicit UpdateServer(const std::filesystem::path& folder);

    bool started() const { return nginx && nginx->started(); }
    // "http://127.0.0.1:PORT" (the update server address given to Core).
    std::string address() const;
    std::string url(const std::string& path) const;
    const std::filesystem::path& folder() const { return root; }
    std::filesystem::path filePath(const std::string& name) const { return root / "files" / name; }
    // nginx's access log: "METHOD URI STATUS ..." per finished request.
    std::vector<std::string> requests(std::size_t minLines = 0) const { return nginx->accessLog(minLines); }

    // Writes "kelto_<installed>.xml" as the publisher does: every archive with its size and SHA-256 (read
    // from /files/ when the archive is there), the launcher's size and SHA-256 when /launcher/Dravik.exe is
    // there, the installed version it is for and the current publication, an expiry 30 days ahead (each
    // unless `rootExtra` gives its own), and the signature beside it; then the freshness document again.
    // Extra root attributes (e.g. signature="...") go in `rootExtra`.
    void publishConfig(const std::string& installed, const std::string& launcherVersion,
                       const std::string& gameVersion, const std::vector<PublishedFile>& files,
                       const std::string& rootExtra = "", const std::string& extraElements = "");
    // Writes any text as "kelto_<installed>.xml", signed with the signing key.
    void publishConfigText(const std::string& installed, const std::string& text);
    // The key that signs configurations ("kelto_<installed>.xml.sig"); the test launchers' key unless
    // changed. Empty: configurations are published without a signature.
    void setSigningKey(const std::filesystem::path& key) { signingKey = key; }
    std::filesystem::path configPath(const std::string& installed) const;

    // The trust documents beside the configurations. The server starts with key list 1, whose root is the
    // test launchers' key and which gives that key every role, and with publication 1. Unless fixed by
    // publishFreshness, every publishConfig writes the freshness document again: the newest game version
    // offered so far, the current publication and key list, a day ahead, signed by the signing key.
    void publishKeyList(const KeyListPlan& plan);
    // Any key list text with its signature file.
    void publishKeyListText(const std::string& text, const std::string& signatures);
    void setPublication(std::int64_t number) { publication = number; }
    std::int64_t currentPublication() const { return publication; }
    // Fixes the freshness document (no longer written by publishConfig); signed by `key` (none: the
    // signing key).
    void publishFreshness(const std::string& newest, std::int64_t publicationNumber, std::int64_t keyList,
                          std::chrono::system_clock::duration validFor,
                          const std::filesystem::path& key = {});
    std::filesystem::path documentPath(const std::string& name) const;

    // A 7z archive /files/<name> holding `content` (made by 7zz); returns its entry for a configuration.
    PublishedFile publishArchive(const std::string& name, const FileTree& content);
    // Any bytes as /files/<name>.
    PublishedFile publishRaw(const std::string& name, const std::string& bytes);

    // Publishes a folder of game versions with `dravik-publish release` (addresses of this server), in
    // place of the configurations and archives written by hand; returns the tool's run.
    struct ReleaseRun {
        int status = -1;
        std::string output;
        std::string errors;
    };
    ReleaseRun publishRelease(const std::filesystem::path& versions,
                              const std::vector<std::string>& options = {});

    // The VCDIFF delta turning `from` into `to`, made by the xdelta3 encoder.
    std::string makeDelta(const std::string& from, const std::string& to);

private:
    void writeFreshness();

    std::filesystem::path root;
    std::unique_ptr<NginxServer> nginx;
    std::filesystem::path signingKey;
    std::int64_t publication = 1;
    std::int64_t keyListNumber = 1;
    bool freshnessFixed = false;
    // The game version each configuration offers, by installed version.
    std::map<std::string, std::string> offers;
};

// A manifest line.
std::string manifestLine(const std::string& action, const std::string& attributes);
std::string manifestText(const std::vector<std::string>& lines);

// CRC-32 of bytes, as the documents write it.
std::string crcOf(const std::string& bytes);

// Deterministic bytes for game files (seeded, so two versions share most of their content).
std::string pseudoRandomBytes(std::size_t size, unsigned seed);

// The game "kelto" in four versions, each published as a patch of the one before: 1.0 -> 1.1 (patch, add,
// remove), 1.1 -> 1.2 (a move, then an archive without manifest), 1.2 -> 1.3 (diff, delete, rename);
// "kelto_1.3.xml" says the game is current.
struct GameChain {
    FileTree v10, v11, v12, v13;
};
GameChain publishGameChain(UpdateServer& server);
FileTree version10();
// The stand-in for the game: records that it ran.
inline const std::string gameScript = "#!/bin/sh\necho started > kelto-ran\n";

} // namespace Dravik::Test
