/*
 * Builds the 7z archives the launcher installs, either a patch between two game folders or one
 * whole folder, and tells whether an archive carries a manifest. For a patch, both folders are
 * scanned, changed files become deltas or whole copies, and the manifest lists the steps. Deltas
 * are made in a scratch folder and must outlive the writing of the archive, which reads them from
 * there. Both kinds of archive put games.xml last.
 */
#include "publish/PatchBuilder.h"

#include "core/GameFiles.h"
#include "patch/Crc.h"
#include "patch/DeltaProgram.h"
#include "publish/ArchiveWriter.h"
#include "publish/GameFolder.h"
#include "publish/PublishError.h"

#include <archive.h>
#include <archive_entry.h>
#include <cstdio>
#include <memory>
#include <tinyxml2.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace Dravik::Publish {

namespace {

const std::string gamesFile = GameFiles::gamesFile;
const std::string manifestFile = "manifest.xml";

// A scratch folder beside the output (same disk, deltas can be large), removed in every case.
class ScratchFolder {
public:
    explicit ScratchFolder(const fs::path& near) {
        // A bare file name has no parent, so "." stands in: "out.7z" in process 123 gives
        // "./.out.7z.work-123". The process number keeps two runs apart.
        fs::path parent = near.parent_path().empty() ? fs::path(".") : near.parent_path();
        path = parent / ("." + near.filename().string() + ".work-" + std::to_string(::getpid()));
        std::error_code error;
        // Clears what an earlier process with the same number may have left, so old deltas do not
        // mix with new ones.
        fs::remove_all(path, error);
        fs::create_directory(path, error);
        if (error)
            throw PublishError("cannot create " + path.string() + ": " + error.message());
    }
    ~ScratchFolder() {
        std::error_code error;
        fs::remove_all(path, error);
    }
    fs::path path;
};

std::string modeText(unsigned mode) {
    char text[8];
    std::snprintf(text, sizeof text, "%04o", mode);
    return text;
}

void runXdelta(const std::vector<std::string>& arguments, const std::string& what) {
    DeltaProgramResult result = runDeltaProgram(arguments);
    if (result.status != 0) {
        // Keeps the first line of the program's output, so the error stays on one line.
        std::string reason = result.errorText.substr(0, result.errorText.find('\n'));
        throw PublishError("xdelta3 cannot " + what + (reason.empty() ? "" : ": " + reason));
    }
}

// Encodes the delta and decodes it again: a delta the launcher could not apply is never published.
void makeDelta(const fs::path& from, const fs::path& to, const fs::path& delta, const fs::path& check) {
    // Here -e encodes, -d decodes, -s names the old file as the source and -f allows overwriting.
    runXdelta({"xdelta3", "-e", "-f", "-s", from.string(), to.string(), delta.string()},
              "encode the delta of " + to.string());
    runXdelta({"xdelta3", "-d", "-f", "-s", from.string(), delta.string(), check.string()},
              "decode the delta of " + to.string());
    // A successful exit status is not taken as proof; the rebuilt file is compared with the new
    // one.
    if (!sameContent(check, to))
        throw PublishError("the delta of " + to.string() + " does not rebuild it");
    // The same check path serves the next file, and removing it frees the space of a full copy.
    fs::remove(check);
}

// One step of the manifest. The attributes are a list, not a map, so they are written in the order
// given.
struct ManifestLine {
    std::string action;
    std::vector<std::pair<std::string, std::string>> attributes;
};

// The names go through tinyxml2, which escapes characters such as an ampersand. The document owns
// the elements it creates, so nothing is freed here.
std::string manifestText(const std::vector<ManifestLine>& lines) {
    tinyxml2::XMLDocument document;
    document.InsertEndChild(document.NewDeclaration());
    tinyxml2::XMLElement* root = document.NewElement("modifications");
    document.InsertEndChild(root);
    for (const ManifestLine& line : lines) {
        tinyxml2::XMLElement* file = document.NewElement("file");
        file->SetAttribute("action", line.action.c_str());
        for (const auto& [name, value] : line.attributes)
            file->SetAttribute(name.c_str(), value.c_str());
        root->InsertEndChild(file);
    }
    tinyxml2::XMLPrinter printer;
    document.Print(&printer);
    return printer.CStr();
}

// Names in the order the launcher should install them: "games.xml" last.
std::vector<std::string> installOrder(const std::vector<std::string>& names) {
    std::vector<std::string> ordered;
    bool hasGames = false;
    for (const std::string& name : names) {
        if (name == gamesFile)
            hasGames = true;
        else
            ordered.push_back(name);
    }
    if (hasGames)
        ordered.push_back(gamesFile);
    return ordered;
}

} // namespace

std::string crcText(const fs::path& file) {
    char text[16];
    // Pads to eight uppercase hex digits: 0x1A2B becomes "00001A2B".
    std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(fileCrc32(file)));
    return text;
}

PatchSummary writePatchArchive(const fs::path& oldDir, const fs::path& newDir, const fs::path& archive) {
    const auto oldFiles = scanGameFolder(oldDir);
    const auto newFiles = scanGameFolder(newDir);
    // Declared before the writer, so it is destroyed after it and the delta files exist for as
    // long as the archive is being written.
    ScratchFolder scratch(archive);
    PatchSummary summary;

    // Payload lives under "files/" and "deltas/" so no game file can take the manifest's place.
    std::vector<ManifestLine> removes, patches, adds;
    // Pairs an archive name with the file on disk and the mode to store. The payload waits here
    // because the manifest goes in first, and its content is known only after the deltas have been
    // tried.
    std::vector<std::pair<std::string, std::pair<fs::path, unsigned>>> items;
    std::vector<std::string> changedOrNew;
    for (const auto& [name, file] : newFiles) {
        auto old = oldFiles.find(name);
        // Recorded even when the content is equal. Such a file gets a warning but no manifest
        // line.
        if (old != oldFiles.end() && old->second.mode != file.mode)
            summary.modeChanges.push_back(name + " " + modeText(old->second.mode) + " -> " +
                                          modeText(file.mode));
        if (old == oldFiles.end() || !sameContent(old->second.path, file.path))
            changedOrNew.push_back(name);
    }
    int deltaCount = 0;
    for (const std::string& name : installOrder(changedOrNew)) {
        const GameFile& file = newFiles.at(name);
        std::string crc = crcText(file.path);
        auto old = oldFiles.find(name);
        // "games.xml" is small and must be the very last entry: it always comes whole, after the adds.
        if (old != oldFiles.end() && name != gamesFile) {
            // Numbered names keep the scratch folder flat, since a game file's name may contain
            // folders.
            fs::path delta = scratch.path / (std::to_string(deltaCount++) + ".vcdiff");
            makeDelta(old->second.path, file.path, delta, scratch.path / "check");
            // A delta must be strictly smaller to be worth it: for a 1000-byte file, 999 bytes go
            // in as a patch, while 1000 are dropped and the file goes in whole.
            if (fs::file_size(delta) < file.size) {
                std::string item = "deltas/" + name + ".vcdiff";
                patches.push_back({"patch", {{"nameFrom", item}, {"nameTo", name}, {"crc", crc}}});
                // This is the mode of the delta entry itself, not of the game file it rebuilds.
                items.push_back({item, {delta, 0644}});
                ++summary.patched;
                continue;
            }
            fs::remove(delta);
            ++summary.replaced;
        } else if (old != oldFiles.end()) {
            // Reached by a changed games.xml, which counts as replaced although no delta was
            // tried.
            ++summary.replaced;
        } else {
            ++summary.added;
        }
        std::string item = "files/" + name;
        adds.push_back({"add", {{"nameFrom", item}, {"nameTo", name}, {"crc", crc}}});
        items.push_back({item, {file.path, file.mode}});
    }
    // Files missing from the new folder need just a line with their name and no payload.
    for (const auto& [name, file] : oldFiles) {
        if (newFiles.count(name) == 0) {
            removes.push_back({"remove", {{"name", name}}});
            ++summary.removed;
        }
    }

    // Removals first (a file may give way to a folder of the same name), the new games.xml last.
    std::vector<ManifestLine> lines = removes;
    lines.insert(lines.end(), patches.begin(), patches.end());
    // installOrder has put games.xml at the end of the adds, and it never appears among the
    // patches, so it ends both the manifest and the payload.
    lines.insert(lines.end(), adds.begin(), adds.end());
    ArchiveWriter writer(archive);
    writer.addText(manifestFile, manifestText(lines));
    for (const auto& [item, source] : items)
        writer.addFile(item, source.first, source.second);
    writer.close();
    return summary;
}

void writeFullArchive(const fs::path& dir, const fs::path& archive) {
    const auto files = scanGameFolder(dir);
    // Names are relative to the folder, so this concerns the top level alone; "data/manifest.xml"
    // is allowed.
    if (files.count(manifestFile) != 0)
        throw PublishError((dir / manifestFile).string() +
                           ": a whole-folder archive cannot hold manifest.xml at its top (the launcher would "
                           "read it as an install manifest)");
    std::vector<std::string> names;
    for (const auto& [name, file] : files)
        names.push_back(name);
    ArchiveWriter writer(archive);
    for (const std::string& name : installOrder(names))
        writer.addFile(name, files.at(name).path, files.at(name).mode);
    writer.close();
}

// Walks the entry headers without extracting any content and stops at the first match.
bool archiveHasManifest(const fs::path& file) {
    std::unique_ptr<archive, decltype(&archive_read_free)> reader(archive_read_new(), &archive_read_free);
    archive_read_support_format_7zip(reader.get());
    if (archive_read_open_filename(reader.get(), file.c_str(), 1 << 16) != ARCHIVE_OK)
        throw PublishError(file.string() + " is not a 7z archive");
    archive_entry* entry = nullptr;
    for (;;) {
        int status = archive_read_next_header(reader.get(), &entry);
        if (status == ARCHIVE_EOF)
            return false;
        // A warning still yields a usable entry, so the search goes on; other statuses end it with
        // an error, so a damaged archive is not reported as one without a manifest.
        if (status != ARCHIVE_OK && status != ARCHIVE_WARN)
            throw PublishError(file.string() + " is not a readable 7z archive");
        const char* name = archive_entry_pathname(entry);
        // libarchive may return no name when it cannot convert one, and building a string from
        // null is undefined.
        if (name != nullptr && std::string(name) == manifestFile)
            return true;
    }
}

} // namespace Dravik::Publish
