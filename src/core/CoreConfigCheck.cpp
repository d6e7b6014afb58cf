// Signed updates: a launcher built with the publisher's keys takes a patch configuration only when its
// detached signature, its expiry and its archives' signed sizes and hashes hold.
#include "core/Core.h"

#include "core/LauncherSignature.h"
#include "core/Log.h"
#include "core/SignedConfig.h"
#include "net/HttpFtpClient.h"
#include "xml/PatchConfig.h"

#include <chrono>
#include <curl/curl.h>

namespace Dravik {

bool Core::verifiesUpdates() const {
    return !LauncherSignature::splitKeys(settings.launcherPublicKey).empty();
}

Core::ConfigTrust Core::checkConfigSignature(const std::string& address, const std::string& text,
                                             std::string& refusal) {
    if (!verifiesUpdates()) {
        if (!unverifiedUpdatesLogged)
            LOG(WARN, "Mises a jour non verifiees : ce lanceur n'a pas de cle publique");
        unverifiedUpdatesLogged = true;
        return ConfigTrust::unverified;
    }
    const std::string signatureAddress = SignedConfig::signatureAddress(address);
    HttpFtpClient client(checkTransferSettings());
    std::string signature;
    int result = client.getToString(signatureAddress, -1, nullptr, signature);
    if (result == CURLE_HTTP_RETURNED_ERROR) {
        refusal = "no signature on the server (" + signatureAddress + ")";
    } else if (result != CURLE_OK) {
        LOG(ERROR, "Erreur ? la r?cup?ration du fichier de config online : %s", signatureAddress.c_str());
        return ConfigTrust::unreachable;
    } else if (SignedConfig::checkSignature(text, signature, settings.launcherPublicKey, refusal)) {
        return ConfigTrust::verified;
    }
    LOG(ERROR, "Configuration refusee : %s : %s", address.c_str(), refusal.c_str());
    return ConfigTrust::refused;
}

bool Core::checkConfigContent(const std::string& address, std::string& refusal) {
    if (!verifiesUpdates())
        return true;
    const PatchConfig& config = PatchConfig::instance();
    if (SignedConfig::checkContent(config, std::chrono::system_clock::now(), refusal)) {
        LOG(INFO, "Configuration verifiee : %s (signee, expire le %s)", address.c_str(),
            config.getExpires().c_str());
        return true;
    }
    LOG(ERROR, "Configuration refusee : %s : %s", address.c_str(), refusal.c_str());
    return false;
}

} // namespace Dravik
