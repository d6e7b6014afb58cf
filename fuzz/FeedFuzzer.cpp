// The news feed as the server sends it: repaired, parsed and shown through every item helper the window
// uses. Nothing may be thrown out of the reader, and a summary is always one short line.
#include "FuzzSupport.h"

#include "xml/RSSHelper.h"

#include <string>

using namespace Dravik;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    DravikFuzz::workFolder();
    RSSHelper helper = RSSHelper::fromText(std::string(reinterpret_cast<const char*>(data), size));
    for (const OrvaneRssItem& item : helper.getItems()) {
        int category = item.getCategory();
        if (category < 0 || category > 11)
            DravikFuzz::fail("category outside 0..11", std::to_string(category));
        item.getDateText("%1%/%2%/%3%");
        std::string summary = item.getSummary(item.getLinkedDescription());
        if (summary.size() > 48 ||
            (summary.size() > 45 && summary.compare(summary.size() - 3, 3, "...") != 0))
            DravikFuzz::fail("summary is not one short line", summary);
        if (summary.find_first_of("\r\n") != std::string::npos)
            DravikFuzz::fail("summary holds a line break", summary);
    }
    return 0;
}
