#pragma once

#include "events/ErrorContainer.h"
#include "xml/ManifestEntry.h"

#include <filesystem>
#include <string>

namespace Dravik {

// Where the entries of one archive's manifest read and write.
struct ManifestPlaces {
    // The archive's extraction folder: sources of "add" and "patch"; the delta output is made here.
    std::filesystem::path extracted;
    // The game folder: every target, and the sources of "move" and "rename".
    std::filesystem::path game;
    // Where "games.xml" of the version being installed waits until the whole version is in place: every
    // write aimed at it, and its removal by a move, a rename or a remove. The live file changes last.
    std::filesystem::path held;
};

// What became of one manifest entry.
struct ManifestOutcome {
    enum Kind {
        Done,         // applied; counts in the progress
        Skipped,      // already as the entry wants it (a run interrupted after it); not counted
        PatchFailed,  // the game's file is not the one the patch was made for, or the delta gave another file
        Corrupted,    // the archive does not hold what its manifest says; `error` says what
        AccessDenied, // the disk refused a write (no room, no permission); `path` is where
    };
    Kind kind = Done;
    std::string path;
    ErrorContainer error;
};

// Actions the installer knows: "add", "patch" and "diff", "remove" and "delete", "move" and "rename".
bool isKnownManifestAction(const std::string& action);

// A manifest name for the game's own "games.xml", however it is written ("./games.xml", "a/../games.xml").
bool isGamesFileName(const std::string& name);

// The (5, 12, 0) failure of a manifest that names an action the installer does not know.
ErrorContainer unknownActionError(const std::string& action);

// The file a manifest name stands for below `folder`: the name as written when it is there, otherwise an
// entry whose name differs only in its Unicode form (composed or decomposed accents), otherwise the name
// as written (a new file).
std::filesystem::path resolveName(const std::filesystem::path& folder, const std::string& name);

// "games.xml" as the version being installed has it so far: the held copy, nothing (an empty path) when
// an entry removed it, or the live file.
std::filesystem::path currentGamesFile(const std::filesystem::path& held, const std::filesystem::path& game);
// Puts `source` in place of the held "games.xml" (by a rename when `move`, else a copy). Throws
// std::filesystem::filesystem_error.
void holdGamesFile(const std::filesystem::path& source, const std::filesystem::path& held, bool move);
// True when an entry of the version removed "games.xml" and none brought it back.
bool isGamesFileRemoved(const std::filesystem::path& held);

// Runs one entry. With `moveSource`, the extracted source of an "add" is read by this entry only and is
// renamed into place instead of copied. Every replaced game file keeps its permission bits, and a crash
// at any moment leaves each file old or new. Never throws.
ManifestOutcome runManifestEntry(const ManifestEntry& entry, const ManifestPlaces& places,
                                 bool moveSource = false);

} // namespace Dravik
