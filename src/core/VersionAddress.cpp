#include "core/VersionAddress.h"

namespace Dravik {

namespace {

bool isUnreserved(char character) {
    return (character >= 'a' && character <= 'z') || (character >= 'A' && character <= 'Z') ||
           (character >= '0' && character <= '9') || character == '-' || character == '.' ||
           character == '_' || character == '~';
}

} // namespace

std::string versionAddressProblem(const std::string& version) {
    bool usable = !version.empty();
    // Shown in the log with every byte that is not plain visible ASCII as '?', so no text can forge a line.
    std::string shown;
    for (char character : version) {
        usable = usable && isUnreserved(character);
        const auto byte = static_cast<unsigned char>(character);
        shown += byte >= 0x20 && byte < 0x7F ? character : '?';
    }
    return usable ? std::string() : "Version not usable in an address : \"" + shown + "\"";
}

} // namespace Dravik
