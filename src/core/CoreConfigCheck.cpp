// Signed updates: a launcher built with the publisher's root keys takes a patch configuration only when the
// key list, its detached signature, the freshness document, its expiry, the version it is for, its
// publication, the order of its offers and its archives' signed sizes and hashes hold.
#include "core/Core.h"

#include "core/GameFiles.h"
#include "core/LauncherSignature.h"
#include "core/Log.h"
#include "core/UpdateTrust.h"
#include "xml/PatchConfig.h"

#include <chrono>

namespace Dravik {

bool Core::verifiesUpdates() const {
    return !LauncherSignature::splitKeys(settings.launcherPublicKey).empty();
}

Core::ConfigTrust Core::checkConfigSignature(const std::string& address, const std::string& text,
                                             ErrorContainer& refusal) {
    if (!verifiesUpdates()) {
        if (!unverifiedUpdatesLogged) {
            LOG(WARN, "Mises a jour non verifiees : ce lanceur n'a pas de cle publique");
            // The player must know too, not only whoever reads the log.
            postToUI(makeEvent(EVT_UI_UPDATES_NOT_VERIFIED));
        }
        unverifiedUpdatesLogged = true;
        return ConfigTrust::unverified;
    }
    if (!updateTrust)
        updateTrust = std::make_shared<UpdateTrust>(
            settings.launcherPublicKey, std::filesystem::path(workingFolder) / GameFiles::trustFile);
    switch (updateTrust->fetch(address, text, checkTransferSettings(), refusal)) {
    case UpdateTrust::Fetch::verified:
        return ConfigTrust::verified;
    case UpdateTrust::Fetch::unreachable:
        return ConfigTrust::unreachable;
    case UpdateTrust::Fetch::refused:
        break;
    }
    LOG(ERROR, "Configuration refusee : %s : %s", address.c_str(), refusal.message.c_str());
    return ConfigTrust::refused;
}

bool Core::checkConfigContent(const std::string& address, const std::string& installedVersion,
                              ErrorContainer& refusal) {
    if (!verifiesUpdates())
        return true;
    const PatchConfig& config = PatchConfig::instance();
    if (updateTrust && updateTrust->check(config, installedVersion, settings.launcherVersion,
                                          std::chrono::system_clock::now(), refusal)) {
        LOG(INFO, "Configuration verifiee : %s (signee, publication %lld, expire le %s)", address.c_str(),
            static_cast<long long>(config.getPublication()), config.getExpires().c_str());
        return true;
    }
    LOG(ERROR, "Configuration refusee : %s : %s", address.c_str(), refusal.message.c_str());
    return false;
}

} // namespace Dravik
