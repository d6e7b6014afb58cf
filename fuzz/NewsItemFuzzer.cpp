// The news item helpers on fields of any content: the input is cut at NUL bytes into description,
// category, publication date and date pattern.
#include "FuzzSupport.h"

#include "core/OrvaneRssItem.h"

#include <string>
#include <vector>

using namespace Dravik;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    DravikFuzz::workFolder();
    std::vector<std::string> fields(4);
    std::size_t field = 0;
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0 && field + 1 < fields.size())
            ++field;
        else
            fields[field] += static_cast<char>(data[i]);
    }

    OrvaneRssItem item;
    item.setDescription(fields[0]);
    item.setCategory(fields[1]);
    item.setPubDate(fields[2]);

    int category = item.getCategory();
    if (category < 0 || category > 11)
        DravikFuzz::fail("category outside 0..11", std::to_string(category));
    item.getDate();
    // A pattern from the catalogue is trusted; an arbitrary one must still not crash the filling.
    item.getDateText(fields[3]);
    item.getDateText("%1%.%2%.%3%");
    std::string linked = item.getLinkedDescription();
    for (const std::string& summary :
         {item.getSummary(""), item.getSummary(linked), item.getSummary(fields[0])}) {
        if (summary.size() > 48 ||
            (summary.size() > 45 && summary.compare(summary.size() - 3, 3, "...") != 0))
            DravikFuzz::fail("summary is not one short line", summary);
    }
    return 0;
}
