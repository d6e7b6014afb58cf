#include "net/TransferSettings.h"

#include "BuildSettings.h"
#include "core/Options.h"

namespace Dravik {

TransferSettings TransferSettings::fromOptions() {
    TransferSettings settings;
    settings.keyPassPhrase = BuildSettings::keyPassphrase;
    // The store is created at start-up on the main thread; a transfer never creates it.
    if (Options::exists()) {
        Options::ProxyOptions proxy = Options::instance().getProxyOptions();
        settings.proxyEnabled = proxy.enabled;
        settings.proxyType = proxy.type;
        settings.proxyUrl = proxy.url;
        settings.proxyPort = proxy.port;
        settings.proxyLogin = proxy.login;
        settings.proxyPassword = proxy.password;
    }
    return settings;
}

} // namespace Dravik
