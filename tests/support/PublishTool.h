#pragma once

#include "support/TestTools.h"

#include <filesystem>
#include <string>
#include <vector>

namespace Dravik::Test {

// One run of build/bin/dravik-publish.
struct PublishRun {
    int status = -1;
    std::string output;
    std::string errors;
};

// Runs dravik-publish with the arguments (no shell) and keeps what it printed.
PublishRun runPublish(const std::vector<std::string>& arguments);

// A game version as a folder tree: "games.xml" naming `version`, plus `files`. Paths listed in
// `executables` get mode 0755, the rest 0644.
void writeGameVersion(const std::filesystem::path& folder, const std::string& version, const FileTree& files,
                      const std::vector<std::string>& executables = {});

// Permission bits of every regular file below `folder`, by relative name.
std::map<std::string, unsigned> readModes(const std::filesystem::path& folder,
                                          const std::vector<std::string>& ignored = {});

} // namespace Dravik::Test
