#pragma once

#include <filesystem>
#include <functional>

namespace Dravik {

// Called after each file has been copied, on the thread that runs the copy.
using FileCopiedCallback = std::function<void(const std::filesystem::path& copiedFile)>;

// Number of regular files in folder and all its subfolders; 0 when folder does not exist.
int countFiles(const std::filesystem::path& folder);

// Copies the tree source over destination, one file at a time, creating destination and its folders
// as needed; files of destination that are not in source stay. Each file is replaced through a
// temporary file renamed over it, so a crash leaves it either old or new. onFileCopied (may be empty)
// runs after each file. False when source is missing or a file vanishes meanwhile, and, logged, on any
// file-system error (a read-only target, a full disk); files copied before stay.
bool copyFolder(const std::filesystem::path& source, const std::filesystem::path& destination,
                const FileCopiedCallback& onFileCopied = {});

} // namespace Dravik
