#pragma once

#include <cstddef>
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

// What the archive's header told.
enum class ArchiveHeader {
    // The layout is filled in.
    Read,
    // Not an archive, or a header this reader does not follow: decode in one pass, the decoder judges.
    NotFollowed,
    // A coder asks for an LZMA dictionary over 64 MiB that no folder of its size needs: a corrupted or
    // hostile archive, refused before anything is decoded.
    OversizedDictionary,
    // The header counts more things than its remaining bytes could describe: a corrupted or hostile
    // archive, which a decoder would size its tables by before noticing.
    ImpossibleCount,
};

// Reads the layout from the archive's header (decoding it when it is compressed with LZMA or LZMA2).
// The layout only guides the work, so NotFollowed means "decode in one pass", never a failure of the
// extraction. Whatever the bytes, the reader's memory stays bounded (a few times the header's size,
// which is capped) and it never reads outside the archive.
ArchiveHeader readArchiveFolderLayout(const std::string& archivePath, ArchiveFolderLayout& layout);

// The same over an archive held in memory.
ArchiveHeader readArchiveFolderLayout(const std::uint8_t* bytes, std::size_t size,
                                      ArchiveFolderLayout& layout);

// Splits the folders into at most `parts` runs of consecutive folders of about equal size, and returns
// the index of the first item of each run (the first is 0). Items without data go with the run before.
std::vector<std::size_t> splitArchiveItems(const ArchiveFolderLayout& layout, std::size_t parts);

} // namespace Dravik
