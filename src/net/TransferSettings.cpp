#include "net/TransferSettings.h"

#include "BuildSettings.h"

namespace Dravik {

TransferSettings TransferSettings::fromOptions() {
    TransferSettings settings;
    settings.keyPassPhrase = BuildSettings::keyPassphrase;
    return settings;
}

} // namespace Dravik
