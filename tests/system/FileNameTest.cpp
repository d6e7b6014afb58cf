#include "system/FileName.h"

#include <gtest/gtest.h>

#include <string>

namespace Dravik {
namespace {

// Names this system stores as written; what only another system refuses ("C:Kelto.exe", "nul") is fine here.
TEST(PlainFileName, OneComponentStoredAsWritten) {
    struct Row {
        std::string name;
        bool plain;
    };
    const Row rows[] = {
        {"Kelto.exe", true},
        {"C:Kelto.exe", true},
        {"nul", true},
        {"a.", true},
        {"data\\a.bin", true},
        {"", false},
        {".", false},
        {"..", false},
        {"a/b", false},
        {"/", false},
        {std::string("a\0b", 3), false},
    };
    for (const Row& row : rows)
        EXPECT_EQ(isPlainFileName(row.name), row.plain) << row.name;
}

} // namespace
} // namespace Dravik
