#include "core/ManifestActions.h"

#include "core/GameFiles.h"
#include "core/Log.h"
#include "patch/Crc.h"
#include "patch/Delta.h"
#include "system/FileReplace.h"
#include "system/UnicodeForm.h"

#include <system_error>

namespace fs = std::filesystem;

namespace Dravik {

namespace {

constexpr const char* gamesFileName = GameFiles::gamesFile;
// Beside the held copy: the version being installed has no "games.xml" (an entry moved or removed it).
constexpr const char* removedMarkName = "games.xml.removed";
constexpr const char* deltaOutputName = "tempFileDiff.patch";

ManifestOutcome outcome(ManifestOutcome::Kind kind) {
    ManifestOutcome result;
    result.kind = kind;
    return result;
}

ManifestOutcome accessDenied(const fs::path& path) {
    ManifestOutcome result = outcome(ManifestOutcome::AccessDenied);
    result.path = path.string();
    return result;
}

ManifestOutcome corrupted(ErrorCode kind, const std::string& message) {
    ManifestOutcome result = outcome(ManifestOutcome::Corrupted);
    result.error = ErrorContainer(kind);
    result.error.message = message;
    return result;
}

bool isPresent(const fs::path& path) {
    std::error_code error;
    return !path.empty() && fs::exists(path, error);
}

// The file an entry reads as its target's present content (empty: there is none), and the one it writes.
// "games.xml" is read and written as the version being installed has it, in the held place.
struct Target {
    fs::path current;
    fs::path written;
    bool gamesFile = false;
};

Target targetOf(const std::string& name, const ManifestPlaces& places) {
    if (!isGamesFileName(name)) {
        const fs::path game = resolveName(places.game, name);
        return {game, game, false};
    }
    return {currentGamesFile(places.held, places.game), places.held / gamesFileName, true};
}

void createParent(const fs::path& file) {
    if (file.has_parent_path() && !fs::exists(file.parent_path()))
        fs::create_directories(file.parent_path());
}

// The version loses "games.xml": the mark is written before the held copy goes, so a run stopped between
// the two still reads the copy.
void dropGamesFile(const fs::path& held) {
    replaceFileWithContent(held / removedMarkName, "");
    fs::remove(held / gamesFileName);
}

ManifestOutcome addFile(const ManifestEntry& entry, const ManifestPlaces& places, bool moveSource) {
    const fs::path source = resolveName(places.extracted, entry.nameFrom);
    const Target target = targetOf(entry.nameTo, places);
    if (isPresent(target.current) && checkFileCrc(target.current, entry.crc)) {
        LOG(INFO, "file allready patched (the last time)");
        return outcome(ManifestOutcome::Skipped);
    }
    std::error_code error;
    if (!fs::is_regular_file(source, error)) {
        LOG(ERROR, "File %s doesn't exist", source.c_str());
        return corrupted(Errors::SourceMissingInArchive, "File missing in archive : " + entry.nameFrom);
    }
    // Checked before anything is replaced: a damaged archive leaves the game's file as it was.
    if (!checkFileCrc(source, entry.crc)) {
        LOG(ERROR, "file %s check CRC wrong - not bad", source.c_str());
        return corrupted(Errors::SourceWrongCrcInArchive, "Wrong CRC in archive : " + entry.nameFrom);
    }
    try {
        if (target.gamesFile) {
            holdGamesFile(source, places.held, moveSource);
        } else {
            createParent(target.written);
            if (moveSource)
                replaceFileWithMove(source, target.written);
            else
                replaceFileWithCopy(source, target.written);
        }
    } catch (const fs::filesystem_error& failure) {
        LOG(ERROR, "Exception : %s", failure.what());
        return accessDenied(target.written);
    }
    LOG(INFO, "file %s check CRC OK - complete", target.written.c_str());
    return outcome(ManifestOutcome::Done);
}

ManifestOutcome patchFile(const ManifestEntry& entry, const ManifestPlaces& places) {
    const fs::path delta = resolveName(places.extracted, entry.nameFrom);
    const fs::path output = places.extracted / deltaOutputName;
    const Target target = targetOf(entry.nameTo, places);
    // A missing file is never "already patched", whatever CRC the entry gives (an empty file's is 0 too).
    if (!isPresent(target.current)) {
        LOG(ERROR, "file %s missing", (places.game / entry.nameTo).c_str());
        return outcome(ManifestOutcome::PatchFailed);
    }
    if (checkFileCrc(target.current, entry.crc)) {
        LOG(INFO, "file %s allready patched (the last time)", target.current.c_str());
        return outcome(ManifestOutcome::Skipped);
    }
    if (!isPresent(delta)) {
        LOG(ERROR, "file %s missing", delta.c_str());
        return outcome(ManifestOutcome::PatchFailed);
    }
    std::error_code error;
    fs::remove(output, error);
    int result = 0;
    try {
        result = applyDelta(target.current, delta, output);
    } catch (const std::exception&) {
        LOG(ERROR, "probl?me durant l'application du diff sur %s", target.current.c_str());
    }
    // The disk refused the rebuilt file: nothing is wrong with the game or the patch.
    if (result == deltaOutputUnwritable) {
        LOG(ERROR, "erreur durant le patch de %s - ecriture impossible dans %s", target.current.c_str(),
            output.c_str());
        return accessDenied(output);
    }
    if (!checkFileCrc(output, entry.crc)) {
        LOG(ERROR, "check CRC Post probleme %s (temp version)", target.current.c_str());
        return outcome(ManifestOutcome::PatchFailed);
    }
    LOG(INFO, "check CRC Pre OK %s", output.c_str());
    if (fs::file_size(output, error) == 0 || error) {
        LOG(ERROR, "previous file %s is not the attempt one", target.current.c_str());
        return outcome(ManifestOutcome::PatchFailed);
    }
    // The checked result takes the target's place in one step.
    try {
        if (target.gamesFile)
            holdGamesFile(output, places.held, true);
        else
            replaceFileWithMove(output, target.written);
    } catch (const fs::filesystem_error& failure) {
        LOG(ERROR, "erreur durant le patch de %s - %s", target.written.c_str(), failure.what());
        return accessDenied(target.written);
    }
    fs::remove(output, error);
    return outcome(ManifestOutcome::Done);
}

ManifestOutcome removeFile(const ManifestEntry& entry, const ManifestPlaces& places) {
    if (isGamesFileName(entry.nameTo)) {
        try {
            dropGamesFile(places.held);
        } catch (const fs::filesystem_error& failure) {
            LOG(ERROR, "Exception : %s", failure.what());
            return accessDenied(failure.path1().empty() ? places.held : failure.path1());
        }
        return outcome(ManifestOutcome::Done);
    }
    const fs::path target = resolveName(places.game, entry.nameTo);
    try {
        if (fs::exists(fs::symlink_status(target)))
            fs::remove(target);
    } catch (const fs::filesystem_error& failure) {
        LOG(ERROR, "Exception : %s", failure.what());
        return accessDenied(target);
    }
    return outcome(ManifestOutcome::Done);
}

// A move already done by an interrupted run (source gone, target there) counts as done. Source and target
// naming one file ("a" and "./a", or two spellings on a case-insensitive volume) is a rename at most: the
// file is never removed. A file replaced by the move keeps its permission bits, like every replacement.
// "games.xml" on either side is the version's own, in the held place: the live file changes only when the
// whole version is in place.
ManifestOutcome moveFile(const ManifestEntry& entry, const ManifestPlaces& places) {
    const bool fromGamesFile = isGamesFileName(entry.nameFrom);
    const bool toGamesFile = isGamesFileName(entry.nameTo);
    if (fromGamesFile && toGamesFile)
        return outcome(ManifestOutcome::Done);
    const fs::path source =
        fromGamesFile ? currentGamesFile(places.held, places.game) : resolveName(places.game, entry.nameFrom);
    const Target target = targetOf(entry.nameTo, places);
    try {
        if (!isPresent(source)) {
            if (isPresent(toGamesFile ? places.held / gamesFileName : target.written))
                return outcome(ManifestOutcome::Done);
            LOG(ERROR, "File %s doesn't exist", (places.game / entry.nameFrom).c_str());
            return outcome(ManifestOutcome::PatchFailed);
        }
        if (toGamesFile) {
            holdGamesFile(source, places.held, true);
            // Across volumes the move is a copy.
            if (fs::exists(fs::symlink_status(source)))
                fs::remove(source);
            return outcome(ManifestOutcome::Done);
        }
        createParent(target.written);
        if (fromGamesFile) {
            // Copied, then dropped from the version: the live file stays until the version is complete.
            replaceFileWithCopy(source, target.written);
            dropGamesFile(places.held);
            return outcome(ManifestOutcome::Done);
        }
        std::error_code error;
        if (fs::equivalent(source, target.written, error)) {
            fs::rename(source, target.written);
        } else {
            replaceFileWithMove(source, target.written);
            // Across volumes the move is a copy.
            if (fs::exists(fs::symlink_status(source)))
                fs::remove(source);
        }
    } catch (const fs::filesystem_error& failure) {
        LOG(ERROR, "Exception : %s", failure.what());
        return accessDenied(failure.path1().empty() ? target.written : failure.path1());
    }
    return outcome(ManifestOutcome::Done);
}

} // namespace

bool isKnownManifestAction(const std::string& action) {
    return action == "add" || action == "patch" || action == "diff" || action == "remove" ||
           action == "delete" || action == "move" || action == "rename";
}

bool isGamesFileName(const std::string& name) {
    std::string text = name;
    for (char& character : text)
        if (character == '\\')
            character = '/';
    return fs::path(text).lexically_normal() == gamesFileName;
}

ErrorContainer unknownActionError(const std::string& action) {
    ErrorContainer error(Errors::UnknownAction);
    error.message = "Unknown action in manifest : " + action;
    return error;
}

fs::path resolveName(const fs::path& folder, const std::string& name) {
    const fs::path direct = folder / name;
    std::error_code error;
    if (isAsciiName(name) || fs::exists(fs::symlink_status(direct, error)))
        return direct;
    // Component by component: a folder's name may be written in the other form too.
    fs::path resolved = folder;
    for (const fs::path& component : fs::path(name).lexically_normal()) {
        const std::string text = component.string();
        if (text.empty() || text == ".")
            continue;
        fs::path next = resolved / component;
        if (!isAsciiName(text) && !fs::exists(fs::symlink_status(next, error))) {
            const std::string wanted = composedForm(text);
            for (auto it = fs::directory_iterator(resolved, error); !error && it != fs::directory_iterator();
                 it.increment(error)) {
                if (composedForm(it->path().filename().string()) == wanted) {
                    next = it->path();
                    break;
                }
            }
        }
        resolved = next;
    }
    return resolved;
}

fs::path currentGamesFile(const fs::path& held, const fs::path& game) {
    const fs::path copy = held / gamesFileName;
    if (isPresent(copy))
        return copy;
    if (isPresent(held / removedMarkName))
        return {};
    return game / gamesFileName;
}

void holdGamesFile(const fs::path& source, const fs::path& held, bool move) {
    const fs::path copy = held / gamesFileName;
    if (move)
        replaceFileWithMove(source, copy);
    else
        replaceFileWithCopy(source, copy);
    // Only once the copy is there: a run stopped before this still finds the copy, which wins.
    const fs::path mark = held / removedMarkName;
    std::error_code error;
    if (!fs::remove(mark, error) && error)
        throw fs::filesystem_error("cannot remove", mark, error);
}

bool isGamesFileRemoved(const fs::path& held) {
    return !isPresent(held / gamesFileName) && isPresent(held / removedMarkName);
}

ManifestOutcome runManifestEntry(const ManifestEntry& entry, const ManifestPlaces& places, bool moveSource) {
    try {
        if (entry.action == "add")
            return addFile(entry, places, moveSource);
        if (entry.action == "patch" || entry.action == "diff")
            return patchFile(entry, places);
        if (entry.action == "remove" || entry.action == "delete")
            return removeFile(entry, places);
        if (entry.action == "move" || entry.action == "rename")
            return moveFile(entry, places);
    } catch (const fs::filesystem_error& failure) {
        LOG(ERROR, "Exception : %s", failure.what());
        return accessDenied(failure.path1().empty() ? places.game / entry.nameTo : failure.path1());
    } catch (const std::exception& failure) {
        LOG(ERROR, "Exception : %s", failure.what());
        return outcome(ManifestOutcome::PatchFailed);
    }
    LOG(ERROR, "Action inconnue dans le manifest : %s", entry.action.c_str());
    ManifestOutcome result = outcome(ManifestOutcome::Corrupted);
    result.error = unknownActionError(entry.action);
    return result;
}

} // namespace Dravik
