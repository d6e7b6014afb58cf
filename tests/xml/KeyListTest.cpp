/*
 * Runs the parsers for key lists and freshness documents over tables of literal XML, each row
 * paired with the error text it must give. An empty message marks a text that must parse, so that
 * one column fixes both the expected return value and the expected error. Every row builds its own
 * parser object, so nothing carries over from one row to the next.
 */
#include "xml/KeyList.h"
#include "xml/Freshness.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Dravik {
namespace {

TEST(KeyListTest, ReadsRootsAndRoleKeysAndRefusesAListThatSaysLess) {
    struct Row {
        std::string text;
        std::string message;
    };
    // A root key alone makes a complete list, as the second row shows. The number -1 is refused
    // like a missing one, which leaves -1 free as the value getNumber gives after a failure.
    const std::vector<Row> rows = {
        {"<keys number=\"2\"><root key=\"R\"/><key role=\"config\" key=\"A\" expires=\"E\"/></keys>", ""},
        {"<keys number=\"2\"><root key=\"R\"/></keys>", ""},
        {"<list number=\"2\"><root key=\"R\"/></list>", "Malformed XML : root is not keys element"},
        {"<keys><root key=\"R\"/></keys>", "No list number (attribute number) for tag keys"},
        {"<keys number=\"-1\"><root key=\"R\"/></keys>", "No list number"},
        {"<keys number=\"2\"></keys>", "No root key in the key list"},
        {"<keys number=\"2\"><root/></keys>", "No key attribute for tag root"},
        {"<keys number=\"2\"><root key=\"R\"/><key key=\"A\" expires=\"E\"/></keys>", "No role attribute"},
        {"<keys number=\"2\"><root key=\"R\"/><key role=\"config\" expires=\"E\"/></keys>",
         "No key attribute for the key of role config"},
        // A key that never expires would sign for ever once stolen.
        {"<keys number=\"2\"><root key=\"R\"/><key role=\"launcher\" key=\"A\"/></keys>",
         "No expires attribute for the key of role launcher"},
        {"<keys number=\"2\"><root key=\"R\"/>", "Unable to parse XML data"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        KeyList list;
        EXPECT_EQ(list.parse(row.text), row.message.empty());
        // The message is searched as a part of the error text. An empty message is found in any
        // string, so for accepted rows this line checks nothing.
        EXPECT_NE(list.getErrorMessage().find(row.message), std::string::npos) << list.getErrorMessage();
        // A refused list gives nothing away, even when the fault comes late: in the row without a
        // role, number 2 and root R are good, yet the number must read -1 and the roots must be
        // empty.
        if (!row.message.empty()) {
            EXPECT_EQ(list.getNumber(), -1);
            EXPECT_TRUE(list.getRoots().empty());
        }
    }
    KeyList list;
    ASSERT_TRUE(list.parse("<keys number=\"7\"><root key=\"R1\"/><root key=\"R2\"/>"
                           "<key role=\"config\" key=\"A\" expires=\"E1\"/><key role=\"freshness\" key=\"B\" "
                           "expires=\"E2\"/></keys>"));
    EXPECT_EQ(list.getNumber(), 7);
    EXPECT_EQ(list.getRoots(), (std::vector<std::string>{"R1", "R2"}));
    ASSERT_EQ(list.getKeys().size(), 2u);
    EXPECT_EQ(list.getKeys()[1].role, "freshness");
    EXPECT_EQ(list.getKeys()[1].key, "B");
    EXPECT_EQ(list.getKeys()[1].expires, "E2");
}

TEST(KeyListTest, FreshnessDocumentNeedsItsFourValues) {
    struct Row {
        std::string text;
        std::string message;
    };
    // Each refused row differs from the accepted first row in one point only, so its error can
    // have no other cause. The text "nine" gives the same error as a missing publication.
    const std::vector<Row> rows = {
        {"<freshness newest=\"1.3\" publication=\"9\" keys=\"2\" expires=\"E\"/>", ""},
        {"<fresh newest=\"1.3\" publication=\"9\" keys=\"2\" expires=\"E\"/>",
         "root is not freshness element"},
        {"<freshness publication=\"9\" keys=\"2\" expires=\"E\"/>", "No newest attribute"},
        {"<freshness newest=\"1.3\" keys=\"2\" expires=\"E\"/>", "No publication number"},
        {"<freshness newest=\"1.3\" publication=\"nine\" keys=\"2\" expires=\"E\"/>",
         "No publication number"},
        {"<freshness newest=\"1.3\" publication=\"9\" expires=\"E\"/>", "No key list number"},
        {"<freshness newest=\"1.3\" publication=\"9\" keys=\"2\"/>", "No expires attribute"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        Freshness freshness;
        EXPECT_EQ(freshness.parse(row.text), row.message.empty());
        EXPECT_NE(freshness.getErrorMessage().find(row.message), std::string::npos)
            << freshness.getErrorMessage();
        if (row.message.empty()) {
            EXPECT_EQ(freshness.getNewest(), "1.3");
            EXPECT_EQ(freshness.getPublication(), 9);
            EXPECT_EQ(freshness.getKeyListNumber(), 2);
            EXPECT_EQ(freshness.getExpires(), "E");
        }
    }
}

} // namespace
} // namespace Dravik
