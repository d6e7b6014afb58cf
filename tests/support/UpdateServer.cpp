#include "support/UpdateServer.h"

#include "support/Sandbox.h"

#include <cstdio>
#include <random>
#include <zlib.h>

namespace fs = std::filesystem;

namespace Dravik::Test {

UpdateServer::UpdateServer(const fs::path& folder) : root(folder) {
    fs::create_directories(root / "games/kelto/updater/windows");
    fs::create_directories(root / "files");
    fs::create_directories(root / "launcher");
    nginx = std::make_unique<NginxServer>(root);
}

std::string UpdateServer::address() const { return nginx->url(""); }

std::string UpdateServer::url(const std::string& path) const { return nginx->url(path); }

void UpdateServer::publishConfig(const std::string& installed, const std::string& launcherVersion,
                                 const std::string& gameVersion, const std::vector<PublishedFile>& files,
                                 const std::string& rootExtra, const std::string& extraElements) {
    std::string text = "<?xml version=\"1.0\"?>\n<Dravik version=\"" + launcherVersion + "\" path=\"" +
                       url("/launcher/") + "\" win=\"Dravik.exe\"" + rootExtra + ">\n  <version>" + gameVersion +
                       "</version>\n" + extraElements;
    for (const PublishedFile& file : files)
        text += "  <file type=\"patch\"><path crc=\"" + file.crc + "\">" + url("/files/" + file.name) +
                "</path></file>\n";
    text += "</Dravik>\n";
    publishConfigText(installed, text);
}

void UpdateServer::publishConfigText(const std::string& installed, const std::string& text) {
    writeFile(root / "games/kelto/updater/windows" / ("kelto_" + installed + ".xml"), text);
}

PublishedFile UpdateServer::publishArchive(const std::string& name, const FileTree& content) {
    fs::path staging = root / "staging" / name;
    fs::remove_all(staging);
    writeTree(staging, content);
    fs::path archive = filePath(name);
    fs::remove(archive);
    int status = runTool({"7zz", "a", "-t7z", "-bd", archive.string(), (staging / "*").string()});
    EXPECT_EQ(status, 0) << "7zz could not build " << name;
    fs::remove_all(staging);
    return {name, crcText(archive)};
}

PublishedFile UpdateServer::publishRaw(const std::string& name, const std::string& bytes) {
    writeFile(filePath(name), bytes);
    return {name, crcOf(bytes)};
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
    std::snprintf(text, sizeof text, "%08lX", static_cast<unsigned long>(crc));
    return text;
}

std::string pseudoRandomBytes(std::size_t size, unsigned seed) {
    std::mt19937 generator(seed);
    std::string bytes(size, '\0');
    for (char& byte : bytes)
        byte = static_cast<char>(generator() & 0xff);
    return bytes;
}

} // namespace Dravik::Test
