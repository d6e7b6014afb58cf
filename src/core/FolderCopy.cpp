#include "core/FolderCopy.h"

#include "core/Log.h"
#include "system/FileReplace.h"

#include <system_error>

namespace fs = std::filesystem;

namespace Dravik {

namespace {

bool copyTree(const fs::path& source, const fs::path& destination, const FileCopiedCallback& onFileCopied) {
    if (!fs::exists(source))
        return false;
    if (!fs::exists(destination)) {
        LOG(INFO, "Creation du repertoire %s", destination.string().c_str());
        fs::create_directories(destination);
    }
    for (const fs::directory_entry& entry : fs::directory_iterator(source)) {
        const fs::path target = destination / entry.path().filename();
        if (entry.is_directory()) {
            if (!copyTree(entry.path(), target, onFileCopied))
                return false;
            continue;
        }
        if (!fs::exists(entry.path()))
            return false;
        replaceFileWithCopy(entry.path(), target);
        if (onFileCopied)
            onFileCopied(target);
    }
    return true;
}

} // namespace

int countFiles(const fs::path& folder) {
    std::error_code error;
    if (!fs::exists(folder, error))
        return 0;
    int count = 0;
    for (auto it =
             fs::recursive_directory_iterator(folder, fs::directory_options::skip_permission_denied, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        std::error_code statusError;
        if (it->is_regular_file(statusError))
            ++count;
    }
    return count;
}

bool copyFolder(const fs::path& source, const fs::path& destination, const FileCopiedCallback& onFileCopied) {
    try {
        return copyTree(source, destination, onFileCopied);
    } catch (const fs::filesystem_error& error) {
        LOG(ERROR, "Copie de %s vers %s echouee : %s", source.string().c_str(), destination.string().c_str(),
            error.what());
    } catch (const std::exception& error) {
        LOG(ERROR, "Copie de %s vers %s echouee : %s", source.string().c_str(), destination.string().c_str(),
            error.what());
    }
    return false;
}

} // namespace Dravik
