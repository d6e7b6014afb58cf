/*
 * Checks foldTitle from three sides: characters that have an ASCII replacement, characters that
 * must pass through untouched, and whole sentences mixing both. The expected strings are compared
 * byte by byte.
 */
#include "stringHelper/TitleFolding.h"

#include <gtest/gtest.h>

#include <string>

namespace Dravik {

TEST(TitleFolding, EveryTableEntryFoldsToItsAsciiForm) {
    struct Row {
        const char* from;
        const char* to;
    };
    // A row may hold several characters that are folded together, and a replacement may be longer
    // than one letter, as ß to "ss" or ¼ to "1/4". The last two rows are byte pairs that are not
    // well-formed UTF-8, so the folding has to match bytes, not decoded characters.
    const Row rows[] = {
        {"ÀÁÂÃÄÅ", "AAAAAA"}, {"ÈÉÊË", "EEEE"},   {"ÌÍÎÏ", "IIII"}, {"ÒÓÔÕÖ", "OOOOO"},   {"ÙÚÛÜ", "UUUU"},
        {"Ñ", "N"},           {"Ç", "C"},         {"Ý", "Y"},       {"àáâãäå", "aaaaaa"}, {"èéêë", "eeee"},
        {"ìíîï", "iiii"},     {"òóôõö", "ooooo"}, {"ùúûü", "uuuu"}, {"ñ", "n"},           {"ç", "c"},
        {"ýÿ", "yy"},         {"Æ", "A"},         {"æ", "a"},       {"Ð", "D"},           {"Ø", "O"},
        {"ø", "o"},           {"ß", "ss"},        {"×", "x"},       {"÷", "/"},           {"\u00A0", " "},
        {"¡", "i"},           {"¢", "c"},         {"£", "L"},       {"¤", "o"},           {"¥", "Y"},
        {"¦", "I"},           {"§", "S"},         {"©", "(c)"},     {"«", "<<"},          {"®", "(R)"},
        {"¯", "-"},           {"±", "+"},         {"´", "'"},       {"µ", "u"},           {"»", ">>"},
        {"¼", "1/4"},         {"½", "1/2"},       {"¾", "3/4"},     {"Œ", "OE"},          {"œ", "oe"},
        {"Ÿ", "Y"},           {"€", "E"},         {"’", "'"},       {"\xC2\xE7", "'"},    {"\xCA\xCB", "'"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(foldTitle(row.from), row.to) << row.from;
}

TEST(TitleFolding, CharactersOutsideTheTableKeepTheirBytes) {
    // The dash and the opening quote stay, although the closing quote and « are replaced.
    const char* const kept[] = {
        "¨", "ª", "°", "²", "¿", "Þ", "ð", "þ", "ĳ", "—", "“", "日本", "plain ASCII 1.2"};
    for (const char* text : kept)
        EXPECT_EQ(foldTitle(text), text) << text;
}

TEST(TitleFolding, EveryOccurrenceIsReplacedInPlace) {
    EXPECT_EQ(foldTitle("Mise à jour : été, fête et château à Kelto"),
              "Mise a jour : ete, fete et chateau a Kelto");
    EXPECT_EQ(foldTitle("L’été’s « spécial » — 5 €"), "L'ete's << special >> — 5 E");
    // Adjacent matches: each é shrinks from two bytes to one, and the next one must still be
    // found.
    EXPECT_EQ(foldTitle("ééé"), "eee");
    EXPECT_EQ(foldTitle(""), "");
}

} // namespace Dravik
