// The local games file: any bytes in "games.xml" give a version or an error text, never a crash.
#include "FuzzSupport.h"

#include "xml/LocalGameConfig.h"

using namespace Dravik;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto path = DravikFuzz::writeInput("games.xml", data, size);
    LocalGameConfig& config = LocalGameConfig::instance();
    bool loaded = config.load(path, "kelto");
    if (!loaded && config.getErrorMessage().empty())
        DravikFuzz::fail("failed load without a reason", "");
    LocalGameConfig::destroy();
    return 0;
}
