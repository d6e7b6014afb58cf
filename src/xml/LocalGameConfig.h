#pragma once

#include "core/Singleton.h"

#include <filesystem>
#include <string>

namespace Dravik {

// The installed game version, read from the local games file ("games.xml"). Read only; an update may bring
// a new copy of the file like any other game file.
class LocalGameConfig : public Singleton<LocalGameConfig> {
public:
    // Reads the entry of gameId. On false, getErrorMessage() says why; a failure on the path leaves the
    // version just read in place.
    bool load(const std::filesystem::path& filePath, const std::string& gameId);

    std::string getVersion() const { return version; }
    std::filesystem::path getPath() const { return path; }
    std::string getErrorMessage() const { return errorMessage; }

private:
    friend class Singleton<LocalGameConfig>;
    LocalGameConfig() = default;
    virtual ~LocalGameConfig() = default;

    std::string version;
    std::filesystem::path path;
    std::string errorMessage;
};

} // namespace Dravik
