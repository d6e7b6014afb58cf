#pragma once

#include "xml/ManifestEntry.h"

#include <cstddef>
#include <deque>
#include <filesystem>

namespace Dravik {

// The install manifest ("manifest.xml") of an update archive: the ordered list of what to do with the
// archive's content. Actions: "add", "patch" (or "diff"), "remove" (or "delete"), "move", "rename"; any
// other action is kept with empty names.
class Manifest {
public:
    // Reads the file at once; any failure throws an ErrorContainer of module 5 and nothing is kept.
    explicit Manifest(const std::filesystem::path& path);

    std::deque<ManifestEntry> getEntries() const { return entries; }
    std::size_t size() const { return entries.size(); }

private:
    std::deque<ManifestEntry> entries;
};

} // namespace Dravik
