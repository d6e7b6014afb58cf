#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

namespace Dravik::Publish {

struct GameFile {
    std::filesystem::path path;
    std::uintmax_t size = 0;
    // Permission bits (0644, 0755...).
    unsigned mode = 0;
};

// The regular files of a game folder by relative name ("data/a.bin"), in name order. Fails with a
// one-line message on what an update archive cannot carry: symbolic links, special files, names with "\"
// (the launcher reads it as a separator), unreadable entries.
std::map<std::string, GameFile> scanGameFolder(const std::filesystem::path& folder);

// True when both files hold the same bytes.
bool sameContent(const std::filesystem::path& a, const std::filesystem::path& b);

} // namespace Dravik::Publish
