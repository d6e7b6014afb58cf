#pragma once

#include <filesystem>
#include <functional>

namespace Dravik {

// Called after each file has been copied, on the thread that runs the copy.
using FileCopiedCallback = std::function<void(const std::filesystem::path& copiedFile)>;

// Copy keeps the source tree; Move renames each source file into place where it can (the source tree is
// a throw-away copy, e.g. an extracted archive) and copies it otherwise.
enum class FolderCopyMode { Copy, Move };

// Number of regular files in folder and all its subfolders, symbolic links not followed nor counted; 0
// when folder does not exist.
int countFiles(const std::filesystem::path& folder);

// Copies the tree source over destination, one file at a time, creating destination and its folders
// as needed; files of destination that are not in source stay. Only folders and regular files are taken:
// a symbolic link is neither followed nor copied. Each file is replaced through a temporary file renamed
// over it, so a crash leaves it either old or new, and keeps the permission bits of the file it replaces.
// onFileCopied (may be empty) runs after each file. False when source is missing or a file vanishes
// meanwhile, and, logged, on any file-system error (a read-only target, a full disk); files copied before
// stay, and `failedPath` (when given) receives the path that failed.
bool copyFolder(const std::filesystem::path& source, const std::filesystem::path& destination,
                const FileCopiedCallback& onFileCopied = {}, FolderCopyMode mode = FolderCopyMode::Copy,
                std::filesystem::path* failedPath = nullptr);

} // namespace Dravik
