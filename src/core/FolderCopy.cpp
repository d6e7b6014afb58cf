/*
 * Walks a source tree recursively and puts each regular file in place under the destination
 * through the replaceFile helpers. copyFolder is the entry: it builds one CopyRun, hands it to
 * copyTree, which passes it on to its recursive calls, and turns exceptions into a plain false.
 * The path in CopyRun is updated as the walk goes, so it still names the item in hand after an
 * exception has unwound the recursion.
 */
#include "core/FolderCopy.h"

#include "core/Log.h"
#include "system/FileReplace.h"

#include <system_error>

namespace fs = std::filesystem;

namespace Dravik {

namespace {

struct CopyRun {
    const FileCopiedCallback& onFileCopied;
    FolderCopyMode mode;
    fs::path current;
};

bool copyTree(const fs::path& source, const fs::path& destination, CopyRun& run) {
    run.current = source;
    if (!fs::exists(fs::symlink_status(source)))
        return false;
    run.current = destination;
    if (!fs::exists(destination)) {
        LOG(INFO, "Creation du repertoire %s", destination.string().c_str());
        fs::create_directories(destination);
    }
    for (const fs::directory_entry& entry : fs::directory_iterator(source)) {
        const fs::path target = destination / entry.path().filename();
        run.current = target;
        // Links are never followed: a link to a folder above would copy the tree into itself forever.
        const fs::file_status status = entry.symlink_status();
        if (fs::is_directory(status)) {
            if (!copyTree(entry.path(), target, run))
                return false;
            continue;
        }
        // The entry was listed but has gone since: symlink_status reports this as a not-found
        // status instead of throwing, so the failure leaves no log line.
        if (!fs::exists(status))
            return false;
        if (!fs::is_regular_file(status)) {
            LOG(WARN, "Element ignore lors de la copie : %s", entry.path().string().c_str());
            continue;
        }
        if (run.mode == FolderCopyMode::Move)
            replaceFileWithMove(entry.path(), target);
        else
            replaceFileWithCopy(entry.path(), target);
        if (run.onFileCopied)
            run.onFileCopied(target);
    }
    return true;
}

} // namespace

int countFiles(const fs::path& folder) {
    std::error_code error;
    if (!fs::exists(folder, error))
        return 0;
    int count = 0;
    // A walk error ends the loop and the count reached so far is returned; an entry whose status
    // cannot be read is not counted.
    for (auto it =
             fs::recursive_directory_iterator(folder, fs::directory_options::skip_permission_denied, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        std::error_code statusError;
        if (fs::is_regular_file(it->symlink_status(statusError)))
            ++count;
    }
    return count;
}

bool copyFolder(const fs::path& source, const fs::path& destination, const FileCopiedCallback& onFileCopied,
                FolderCopyMode mode, fs::path* failedPath) {
    CopyRun run{onFileCopied, mode, {}};
    // A std::exception thrown by onFileCopied is caught here too and fails the copy.
    try {
        if (copyTree(source, destination, run))
            return true;
    } catch (const std::exception& error) {
        LOG(ERROR, "Copie de %s vers %s echouee : %s", source.string().c_str(), destination.string().c_str(),
            error.what());
    }
    if (failedPath != nullptr)
        *failedPath = run.current;
    return false;
}

} // namespace Dravik
