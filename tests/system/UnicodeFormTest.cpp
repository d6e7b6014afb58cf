// The composed form of names: what makes an archive item and a manifest name written in another Unicode
// form meet. Shared with the Windows tests (no POSIX call here).
#include "system/UnicodeForm.h"

#include <gtest/gtest.h>

#include <string>

namespace Dravik {
namespace {

TEST(UnicodeForm, NamesInEitherFormComeOutComposedAndOtherTextUnchanged) {
    struct Row {
        const char* name;
        std::string text;
        std::string composed;
    };
    const Row rows[] = {
        {"plain ASCII", "data/maps/a.bin", "data/maps/a.bin"},
        {"already composed", "Caf\u00e9.txt", "Caf\u00e9.txt"},
        {"e and a combining accent", "Cafe\u0301.txt", "Caf\u00e9.txt"},
        {"two accents on one letter, in canonical order", "o\u0323\u0302", "\u1ed9"},
        {"two accents in the other order", "o\u0302\u0323", "\u1ed9"},
        {"Hangul jamo", "\u1100\u1161\u11a8", "\uac01"},
        {"a letter with no composed form stays decomposed", "q\u0301", "q\u0301"},
        {"a folder and a file", "donne\u0301es/e\u0301lan.txt", "donn\u00e9es/\u00e9lan.txt"},
        {"not UTF-8", "caf\xe9.txt", "caf\xe9.txt"},
        {"cut in the middle of a letter", "caf\xc3", "caf\xc3"},
        {"empty", "", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(composedForm(row.text), row.composed);
    }
}

TEST(UnicodeForm, OnlyPlainAsciiNamesHaveASingleForm) {
    EXPECT_TRUE(isAsciiName("games.xml"));
    EXPECT_TRUE(isAsciiName(""));
    EXPECT_FALSE(isAsciiName("Caf\u00e9.txt"));
    EXPECT_FALSE(isAsciiName("caf\xe9"));
}

} // namespace
} // namespace Dravik
