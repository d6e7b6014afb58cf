#pragma once

#include "stringHelper/VersionOrder.h"

#include <filesystem>
#include <string>

namespace Dravik::Publish {

// A version names files ("kelto_<version>.xml") and addresses, so it is kept to letters, digits, ".", "-"
// and "_", starting with a letter or digit. Fails with a one-line message otherwise.
void checkVersionText(const std::string& version);

// The launcher's own order (1.9 < 1.10), so the publisher and the player agree on what is newer.
using Dravik::compareVersions;

// The version written in the folder's "games.xml", read as the launcher reads it.
std::string folderVersion(const std::filesystem::path& folder);

// The "games.xml" of `folder` must exist and name `version`.
void checkFolderVersion(const std::filesystem::path& folder, const std::string& version);

} // namespace Dravik::Publish
