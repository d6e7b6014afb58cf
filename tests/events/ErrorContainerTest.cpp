/*
 * Checks that an error prints its module, category and code as five digits and starts with the
 * build's version and no message.
 */
#include "events/ErrorContainer.h"

#include "BuildSettings.h"

#include <gtest/gtest.h>

namespace Dravik {

TEST(ErrorContainer, ShowsFiveDigitsWithTheBuildVersion) {
    struct Row {
        int module, category, code;
        const char* shown;
    };
    // One digit, then two and two, zero-padded: 2, 5, 0 gives 20500.
    const Row rows[] = {
        {3, 1, 10, "30110"}, {2, 5, 0, "20500"}, {3, 6, 1, "30601"}, {1, 4, 19, "10419"}, {0, 0, 7, "00007"}};
    for (const Row& row : rows) {
        ErrorContainer error(row.module, row.category, row.code);
        EXPECT_EQ(error.display(), row.shown);
        EXPECT_EQ(error.version, BuildSettings::version);
        EXPECT_TRUE(error.message.empty());
    }
}

} // namespace Dravik
