#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Dravik {

// Where the data of each item of a 7z archive lies: the archive's folders (solid blocks) decode
// independently of one another, so they can be decoded side by side.
struct ArchiveFolderLayout {
    // Per item, in the archive's order: the index of the folder holding its data, -1 for an item without
    // data (folder, empty file).
    std::vector<int> itemFolders;
    // Per folder: its decoded size, the measure of the work it takes.
    std::vector<std::uint64_t> folderSizes;
};

// Reads the layout from the archive's header (decoding it when it is compressed with LZMA or LZMA2).
// Returns false for anything it does not understand; the layout only guides the work, so a false
// return means "decode in one pass", never a failure of the extraction.
bool readArchiveFolderLayout(const std::string& archivePath, ArchiveFolderLayout& layout);

// Splits the folders into at most `parts` runs of consecutive folders of about equal size, and returns
// the index of the first item of each run (the first is 0). Items without data go with the run before.
std::vector<std::size_t> splitArchiveItems(const ArchiveFolderLayout& layout, std::size_t parts);

} // namespace Dravik
