// The update server's patch configuration: parsed from memory, so any text the server sends is met here.
#include "FuzzSupport.h"

#include "xml/PatchConfig.h"

#include <string>

using namespace Dravik;

namespace {

// A launcher or archive location with a last component that names no file must never be accepted.
bool namesAFile(const std::string& path) {
    std::size_t slash = path.find_last_of("/\\");
    std::string last = slash == std::string::npos ? path : path.substr(slash + 1);
    return !last.empty() && last != "." && last != "..";
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    DravikFuzz::workFolder();
    PatchConfig& config = PatchConfig::instance();
    std::string text(reinterpret_cast<const char*>(data), size);
    bool parsed = config.parse(text);
    if (!parsed && config.getErrorMessage().empty())
        DravikFuzz::fail("failed parse without a reason", "");
    if (parsed) {
        for (const auto& file : config.getFiles()) {
            if (!file || file->paths.empty())
                DravikFuzz::fail("accepted a file without any path", text);
            for (const auto& path : file->paths)
                if (!namesAFile(path->path))
                    DravikFuzz::fail("accepted a path that names no file", path->path);
        }
    }
    PatchConfig::destroy();
    return 0;
}
