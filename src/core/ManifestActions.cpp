#include "core/ManifestActions.h"

#include "core/GameFiles.h"
#include "core/Log.h"
#include "patch/Crc.h"
#include "patch/Delta.h"
#include "system/FileReplace.h"

#include <system_error>

namespace fs = std::filesystem;

namespace Dravik {

namespace {

constexpr const char* gamesFileName = GameFiles::gamesFile;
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
    return fs::exists(path, error);
}

// The file an entry reads as its target's present content, and the one it writes. Writes aimed at
// "games.xml" go to the held copy, which is also what later entries of the version read.
struct Target {
    fs::path current;
    fs::path written;
};

Target targetOf(const std::string& name, const ManifestPlaces& places) {
    const fs::path game = places.game / name;
    if (!isGamesFileName(name))
        return {game, game};
    const fs::path held = places.held / gamesFileName;
    return {isPresent(held) ? held : game, held};
}

void createParent(const fs::path& file) {
    if (file.has_parent_path() && !fs::exists(file.parent_path()))
        fs::create_directories(file.parent_path());
}

ManifestOutcome addFile(const ManifestEntry& entry, const ManifestPlaces& places, bool moveSource) {
    const fs::path source = places.extracted / entry.nameFrom;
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
        createParent(target.written);
        if (moveSource)
            replaceFileWithMove(source, target.written);
        else
            replaceFileWithCopy(source, target.written);
    } catch (const fs::filesystem_error& failure) {
        LOG(ERROR, "Exception : %s", failure.what());
        return accessDenied(target.written);
    }
    LOG(INFO, "file %s check CRC OK - complete", target.written.c_str());
    return outcome(ManifestOutcome::Done);
}

ManifestOutcome patchFile(const ManifestEntry& entry, const ManifestPlaces& places) {
    const fs::path delta = places.extracted / entry.nameFrom;
    const fs::path output = places.extracted / deltaOutputName;
    const Target target = targetOf(entry.nameTo, places);
    // A missing file is never "already patched", whatever CRC the entry gives (an empty file's is 0 too).
    if (!isPresent(target.current)) {
        LOG(ERROR, "file %s missing", target.current.c_str());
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
        replaceFileWithMove(output, target.written);
    } catch (const fs::filesystem_error& failure) {
        LOG(ERROR, "erreur durant le patch de %s - %s", target.written.c_str(), failure.what());
        return accessDenied(target.written);
    }
    fs::remove(output, error);
    return outcome(ManifestOutcome::Done);
}

ManifestOutcome removeFile(const ManifestEntry& entry, const ManifestPlaces& places) {
    const fs::path target = places.game / entry.nameTo;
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
ManifestOutcome moveFile(const ManifestEntry& entry, const ManifestPlaces& places) {
    const bool toGamesFile = isGamesFileName(entry.nameTo);
    if (toGamesFile && isGamesFileName(entry.nameFrom))
        return outcome(ManifestOutcome::Done);
    const fs::path source = targetOf(entry.nameFrom, places).current;
    const fs::path target = toGamesFile ? places.held / gamesFileName : places.game / entry.nameTo;
    try {
        if (!fs::exists(source)) {
            if (fs::exists(target))
                return outcome(ManifestOutcome::Done);
            LOG(ERROR, "File %s doesn't exist", source.c_str());
            return outcome(ManifestOutcome::PatchFailed);
        }
        createParent(target);
        std::error_code error;
        if (fs::equivalent(source, target, error)) {
            fs::rename(source, target);
        } else {
            replaceFileWithMove(source, target);
            // Across volumes the move is a copy.
            if (fs::exists(fs::symlink_status(source)))
                fs::remove(source);
        }
    } catch (const fs::filesystem_error& failure) {
        LOG(ERROR, "Exception : %s", failure.what());
        return accessDenied(failure.path1().empty() ? target : failure.path1());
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
