#pragma once

#include "xml/PatchFilePath.h"

#include <list>
#include <memory>

namespace Dravik {

// One archive the server offers; "full" and "patch" archives are installed alike.
struct PatchFile {
    std::list<std::shared_ptr<PatchFilePath>> paths;
    bool isPatch = false;
};

} // namespace Dravik
