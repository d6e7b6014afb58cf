// The 7z header reader alone, fed from memory: whatever the bytes, it answers (a layout, or one of its
// refusals) without reading outside them and within the run's memory limit, and a layout it gives holds
// together, so the extraction's parallel runs start where folders start.
#include "FuzzSupport.h"

#include "system/ArchiveManagerFolders.h"

#include <string>

using namespace Dravik;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ArchiveFolderLayout layout;
    ArchiveHeader header = readArchiveFolderLayout(data, size, layout);
    if (header != ArchiveHeader::Read) {
        if (!layout.itemFolders.empty() || !layout.folderSizes.empty())
            DravikFuzz::fail("a refused header left a layout behind",
                             std::to_string(static_cast<int>(header)));
        return 0;
    }

    const std::size_t folders = layout.folderSizes.size();
    int previous = -1;
    for (int folder : layout.itemFolders) {
        if (folder < -1 || (folder >= 0 && static_cast<std::size_t>(folder) >= folders))
            DravikFuzz::fail("an item points at no folder", std::to_string(folder));
        if (folder >= 0 && folder < previous)
            DravikFuzz::fail("an item goes back to an earlier folder", std::to_string(folder));
        if (folder >= 0)
            previous = folder;
    }

    for (std::size_t parts : {2u, 3u, 8u}) {
        std::vector<std::size_t> starts = splitArchiveItems(layout, parts);
        if (starts.empty() || starts[0] != 0 || starts.size() > parts)
            DravikFuzz::fail("the runs do not start at the first item", std::to_string(starts.size()));
        for (std::size_t index = 1; index < starts.size(); ++index) {
            if (starts[index] <= starts[index - 1] || starts[index] >= layout.itemFolders.size())
                DravikFuzz::fail("the runs are out of order", std::to_string(starts[index]));
            int folder = layout.itemFolders[starts[index]];
            // A run starts with the first item of its folder: no earlier item shares it.
            for (std::size_t item = 0; item < starts[index]; ++item)
                if (folder < 0 || layout.itemFolders[item] >= folder)
                    DravikFuzz::fail("a run starts inside a folder", std::to_string(starts[index]));
        }
    }
    return 0;
}
