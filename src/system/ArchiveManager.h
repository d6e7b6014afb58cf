#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace Dravik {

// Unpacks 7z update archives.
class ArchiveManager {
public:
    // Outcome of one run of the extraction driver: code 0 "Everything is Ok", or a failure code with its
    // text (1 to 6 from the decoder, 15 to 18 for the files, 19 for an item name that leaves the folder).
    struct Outcome {
        int code = 0;
        std::string text;
    };

    // Unpacks archivePath into outputFolder, keeping the archive's folders and replacing existing files.
    // Returns true when every item was written; every failure is thrown as an ErrorContainer of module 1.
    // Items are streamed: memory use does not depend on their sizes. The archive's independent folders
    // (solid blocks) are decoded side by side, one reader per processor at most; each item is written
    // once, and a failure is the one of the earliest failing item, as in one pass.
    static bool extract(const std::filesystem::path& archivePath, const std::filesystem::path& outputFolder);

    // The driver itself, without the checks of extract.
    static Outcome runDriver(const std::string& archivePath, const std::string& outputFolder);

    // The item's name as relative path components ("\" is a separator too), or nothing when the name is
    // empty, absolute or climbs out with "..".
    static std::vector<std::string> safeComponents(const std::string& itemName);
};

} // namespace Dravik
