// The install manifest of a downloaded archive: every failure is an ErrorContainer of module 5, and no name
// it accepts can lead outside the folder it is relative to.
#include "FuzzSupport.h"

#include "events/ErrorContainer.h"
#include "xml/Manifest.h"

#include <string>
#include <string_view>

using namespace Dravik;

namespace {

// Written apart from the reader's own check so that a fault in one is not hidden by the same fault.
bool staysInside(std::string_view name) {
    if (!name.empty() && (name[0] == '/' || name[0] == '\\'))
        return false;
    // A drive ("C:Kelto.exe"); "1:x" names no drive, and a stream name is the platform layer's to refuse.
    if (name.size() >= 2 && name[1] == ':' && (name[0] | 0x20) >= 'a' && (name[0] | 0x20) <= 'z')
        return false;
    std::string component;
    for (std::size_t i = 0; i <= name.size(); ++i) {
        if (i == name.size() || name[i] == '/' || name[i] == '\\') {
            if (component == "..")
                return false;
            component.clear();
        } else {
            component += name[i];
        }
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto path = DravikFuzz::writeInput("manifest.xml", data, size);
    try {
        Manifest manifest(path);
        for (const ManifestEntry& entry : manifest.getEntries()) {
            if (!staysInside(entry.nameFrom) || !staysInside(entry.nameTo))
                DravikFuzz::fail("accepted an unsafe name", entry.nameFrom + " -> " + entry.nameTo);
        }
    } catch (const ErrorContainer& error) {
        if (error.module != 5)
            DravikFuzz::fail("manifest failure outside module 5", error.message);
    }
    return 0;
}
