#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace Dravik::Publish {

struct PatchSummary {
    int added = 0;
    int patched = 0;
    // Changed files carried whole because their delta was not smaller.
    int replaced = 0;
    int removed = 0;
    // Files whose permission bits change: the launcher keeps an installed file's bits.
    std::vector<std::string> modeChanges;
};

// A patch archive turning the game folder oldDir into newDir: "manifest.xml" adds new files, patches
// changed ones with xdelta3 deltas (or carries them whole when the delta is not smaller), removes deleted
// ones, and brings the new "games.xml" last, so the new version shows only once everything else is in
// place. Every CRC is that of the file as installed. The archive is written at `archive` directly; callers
// stage it.
PatchSummary writePatchArchive(const std::filesystem::path& oldDir, const std::filesystem::path& newDir,
                               const std::filesystem::path& archive);

// A manifest-less archive of a whole game folder, copied over the installed one by the launcher. It cannot
// remove files. "games.xml" comes last.
void writeFullArchive(const std::filesystem::path& dir, const std::filesystem::path& archive);

// True when the archive holds "manifest.xml" at its top (a patch), false for a whole-folder archive.
bool archiveHasManifest(const std::filesystem::path& archive);

// The CRC-32 of a file as the update documents write it ("00C0FFEE").
std::string crcText(const std::filesystem::path& file);

} // namespace Dravik::Publish
