#include "stringHelper/TitleFolding.h"

#include <string_view>
#include <utility>

namespace Dravik {

namespace {

// UTF-8 key and its ASCII form, in ascending byte order of the keys: the order in which they are replaced.
// C2 E7 and CA CB are apostrophes as some publishing tools mangle them; the acute accent folds to an
// apostrophe too, so the result stays ASCII wherever the table applies.
constexpr std::pair<std::string_view, std::string_view> foldingTable[] = {
    {"\xC2\xA0", " "},   {"\xC2\xA1", "i"},     {"\xC2\xA2", "c"},     {"\xC2\xA3", "L"},
    {"\xC2\xA4", "o"},   {"\xC2\xA5", "Y"},     {"\xC2\xA6", "I"},     {"\xC2\xA7", "S"},
    {"\xC2\xA9", "(c)"}, {"\xC2\xAB", "<<"},    {"\xC2\xAE", "(R)"},   {"\xC2\xAF", "-"},
    {"\xC2\xB1", "+"},   {"\xC2\xB4", "'"},     {"\xC2\xB5", "u"},     {"\xC2\xBB", ">>"},
    {"\xC2\xBC", "1/4"}, {"\xC2\xBD", "1/2"},   {"\xC2\xBE", "3/4"},   {"\xC2\xE7", "'"},
    {"\xC3\x80", "A"},   {"\xC3\x81", "A"},     {"\xC3\x82", "A"},     {"\xC3\x83", "A"},
    {"\xC3\x84", "A"},   {"\xC3\x85", "A"},     {"\xC3\x86", "A"},     {"\xC3\x87", "C"},
    {"\xC3\x88", "E"},   {"\xC3\x89", "E"},     {"\xC3\x8A", "E"},     {"\xC3\x8B", "E"},
    {"\xC3\x8C", "I"},   {"\xC3\x8D", "I"},     {"\xC3\x8E", "I"},     {"\xC3\x8F", "I"},
    {"\xC3\x90", "D"},   {"\xC3\x91", "N"},     {"\xC3\x92", "O"},     {"\xC3\x93", "O"},
    {"\xC3\x94", "O"},   {"\xC3\x95", "O"},     {"\xC3\x96", "O"},     {"\xC3\x97", "x"},
    {"\xC3\x98", "O"},   {"\xC3\x99", "U"},     {"\xC3\x9A", "U"},     {"\xC3\x9B", "U"},
    {"\xC3\x9C", "U"},   {"\xC3\x9D", "Y"},     {"\xC3\x9F", "ss"},    {"\xC3\xA0", "a"},
    {"\xC3\xA1", "a"},   {"\xC3\xA2", "a"},     {"\xC3\xA3", "a"},     {"\xC3\xA4", "a"},
    {"\xC3\xA5", "a"},   {"\xC3\xA6", "a"},     {"\xC3\xA7", "c"},     {"\xC3\xA8", "e"},
    {"\xC3\xA9", "e"},   {"\xC3\xAA", "e"},     {"\xC3\xAB", "e"},     {"\xC3\xAC", "i"},
    {"\xC3\xAD", "i"},   {"\xC3\xAE", "i"},     {"\xC3\xAF", "i"},     {"\xC3\xB1", "n"},
    {"\xC3\xB2", "o"},   {"\xC3\xB3", "o"},     {"\xC3\xB4", "o"},     {"\xC3\xB5", "o"},
    {"\xC3\xB6", "o"},   {"\xC3\xB7", "/"},     {"\xC3\xB8", "o"},     {"\xC3\xB9", "u"},
    {"\xC3\xBA", "u"},   {"\xC3\xBB", "u"},     {"\xC3\xBC", "u"},     {"\xC3\xBD", "y"},
    {"\xC3\xBF", "y"},   {"\xC5\x92", "OE"},    {"\xC5\x93", "oe"},    {"\xC5\xB8", "Y"},
    {"\xCA\xCB", "'"},   {"\xE2\x80\x99", "'"}, {"\xE2\x82\xAC", "E"},
};

} // namespace

std::string foldTitle(const std::string& title) {
    std::string text = title;
    for (const auto& [key, replacement] : foldingTable) {
        for (std::size_t at = text.find(key); at != std::string::npos;
             at = text.find(key, at + replacement.size()))
            text.replace(at, key.size(), replacement);
    }
    return text;
}

} // namespace Dravik
