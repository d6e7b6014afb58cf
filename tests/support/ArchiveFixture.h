#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace Dravik::Test {

// One item of a 7z archive written by libarchive's writer. Names are stored exactly as given, so a test
// can build the archives a careless or hostile packer would.
struct ArchiveItem {
    enum Kind { File, Folder, SymbolicLink };
    std::string name;
    std::string content; // the data of a file, the target of a link
    Kind kind = File;
};

// Writes a 7z archive (LZMA2 unless compression names another of the writer's methods, e.g. "copy").
void writeSevenZipArchive(const std::filesystem::path& archive, const std::vector<ArchiveItem>& items,
                          const std::string& compression = "lzma2");

} // namespace Dravik::Test
