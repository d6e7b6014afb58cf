#pragma once

#include <filesystem>
#include <string>

namespace Dravik::Publish {

// A version names files ("kelto_<version>.xml") and addresses, so it is kept to letters, digits, ".", "-"
// and "_", starting with a letter or digit. Fails with a one-line message otherwise.
void checkVersionText(const std::string& version);

// Orders versions the way a player reads them: runs of digits compare as numbers, the rest as text, so
// 1.9 < 1.10. Returns <0, 0 or >0.
int compareVersions(const std::string& a, const std::string& b);

// The version written in the folder's "games.xml", read as the launcher reads it.
std::string folderVersion(const std::filesystem::path& folder);

// The "games.xml" of `folder` must exist and name `version`.
void checkFolderVersion(const std::filesystem::path& folder, const std::string& version);

} // namespace Dravik::Publish
