/*
 * Compares two version texts in step, taking a whole run of digits at once where both sides have
 * one and a single byte otherwise. The first difference decides.
 */
#include "stringHelper/VersionOrder.h"

namespace Dravik {

namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

} // namespace

int compareVersions(std::string_view a, std::string_view b) {
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (isDigit(a[i]) && isDigit(b[j])) {
            std::size_t iEnd = i, jEnd = j;
            while (iEnd < a.size() && isDigit(a[iEnd]))
                ++iEnd;
            while (jEnd < b.size() && isDigit(b[jEnd]))
                ++jEnd;
            // Leading zeros do not count: compare the significant digits by length, then by value.
            while (i + 1 < iEnd && a[i] == '0')
                ++i;
            while (j + 1 < jEnd && b[j] == '0')
                ++j;
            // More significant digits means a larger number: in 1.9 against 1.10, one digit is
            // less than two.
            if (iEnd - i != jEnd - j)
                return iEnd - i < jEnd - j ? -1 : 1;
            // At equal length, text order is numeric order, so long runs cannot overflow an
            // integer.
            int order = a.substr(i, iEnd - i).compare(b.substr(j, jEnd - j));
            if (order != 0)
                return order < 0 ? -1 : 1;
            i = iEnd;
            j = jEnd;
        } else {
            if (a[i] != b[j])
                return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]) ? -1 : 1;
            ++i;
            ++j;
        }
    }
    // The longer text wins when all before it is equal: 1.2 < 1.2.1.
    if (i < a.size())
        return 1;
    if (j < b.size())
        return -1;
    return 0;
}

} // namespace Dravik
