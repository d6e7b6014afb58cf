/*
 * Judges a name by its text alone, without asking the system. Character and ending checks come
 * first; what passes them is compared, upper-cased and without extension, with the device names.
 */
#include "system/FileName.h"

#include <array>
#include <cctype>
#include <string>

namespace Dravik {

namespace {

std::string upperCase(std::string_view text) {
    std::string result(text);
    for (char& c : result)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return result;
}

// Device names are devices in every folder and with any extension: "nul.txt" is NUL. The superscript
// digits count as digits here.
bool isDeviceName(std::string_view name) {
    // Cut at the first dot: "nul.tar.gz" gives "NUL".
    std::string stem = upperCase(name.substr(0, name.find('.')));
    // Blanks before the extension do not hide a device: "con .txt" ends up as "CON".
    while (!stem.empty() && stem.back() == ' ')
        stem.pop_back();
    static const std::array<const char*, 6> plain = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
    for (const char* device : plain)
        if (stem == device)
            return true;
    if (stem.compare(0, 3, "COM") != 0 && stem.compare(0, 3, "LPT") != 0)
        return false;
    // "COM1" leaves "1" and is a device; "COM" leaves nothing and "COM10" two characters, so both
    // are ordinary names.
    const std::string digit = stem.substr(3);
    return (digit.size() == 1 && digit[0] >= '0' && digit[0] <= '9') || digit == "\xC2\xB9" ||
           digit == "\xC2\xB2" || digit == "\xC2\xB3";
}

} // namespace

bool isPlainFileName(std::string_view name) {
    if (name.empty() || name == "." || name == "..")
        return false;
    for (char c : name) {
        // Where char is signed, UTF-8 bytes from 0x80 up would be negative and pass for control
        // characters.
        const unsigned char byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || std::string_view("<>:\"/\\|?*").find(c) != std::string_view::npos)
            return false;
    }
    if (name.back() == '.' || name.back() == ' ')
        return false;
    return !isDeviceName(name);
}

} // namespace Dravik
