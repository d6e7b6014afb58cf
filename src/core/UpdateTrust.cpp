/*
 * Downloads the signed documents that surround an update configuration, verifies them, and then
 * judges the parsed configuration against them. A fetch obtains the key list first, because it
 * supplies the keys for the configuration's signature and for the freshness document that follow.
 * The key list stays for the whole run, while the freshness document is replaced by each fetch.
 * Both feed the later check, which also compares with the stored publication and raises it, so a
 * fetch has to return verified before check can succeed.
 */
#include "core/UpdateTrust.h"

#include "core/LauncherSignature.h"
#include "core/Log.h"
#include "core/SignedConfig.h"
#include "net/HttpFtpClient.h"
#include "xml/PatchConfig.h"

#include <curl/curl.h>

namespace Dravik {

namespace {

ErrorContainer refusalOf(ErrorCode kind, std::string why) {
    ErrorContainer refusal(kind);
    refusal.message = std::move(why);
    return refusal;
}

} // namespace

UpdateTrust::UpdateTrust(std::string rootKeys, std::filesystem::path storeFile)
    : buildRoots(std::move(rootKeys)), store(std::move(storeFile)) {}

// The flag is set before the read, so a failed load is not repeated. Loading again would reset the
// store's values and lose any that were taken in this run but could not be written.
void UpdateTrust::loadStore() {
    if (storeLoaded)
        return;
    storeLoaded = true;
    std::string reason;
    // The file is the launcher's own: unreadable, it is written again from the next documents taken.
    if (!store.load(reason))
        LOG(ERROR, "Etat des mises a jour signees illisible, repris a zero : %s", reason.c_str());
}

// Here verified means only that both downloads arrived; no signature is examined, so each caller
// must check it before relying on the text. The two outputs belong together only on that result,
// as the text may already be filled when the signature is missing.
UpdateTrust::Fetch UpdateTrust::fetchSigned(const std::string& address, ErrorCode missing, std::string& text,
                                            std::string& signature, ErrorContainer& refusal) {
    for (const std::string& wanted : {address, SignedConfig::signatureAddress(address)}) {
        HttpFtpClient client(transfers);
        std::string answer;
        int result = client.getToString(wanted, -1, nullptr, answer);
        // libcurl gives this code when the server answers with an error status such as 404, which
        // becomes a refusal; a timeout or failed connection falls through to unreachable.
        if (result == CURLE_HTTP_RETURNED_ERROR) {
            refusal = refusalOf(missing, "not on the server: " + wanted);
            return Fetch::refused;
        }
        if (result != CURLE_OK) {
            LOG(ERROR, "Erreur ? la r?cup?ration du fichier de config online : %s", wanted.c_str());
            return Fetch::unreachable;
        }
        (wanted == address ? text : signature) = std::move(answer);
    }
    return Fetch::verified;
}

// The list is kept only once every check has passed, so a failed attempt is tried again by the
// next fetch, while a success is reused until the run ends.
UpdateTrust::Fetch UpdateTrust::fetchKeyList(const std::string& folder, ErrorContainer& refusal) {
    if (keyList)
        return Fetch::verified;
    loadStore();
    const std::string address = folder + keyListName;
    std::string text, signature;
    Fetch fetched = fetchSigned(address, Errors::KeyListRefused, text, signature, refusal);
    if (fetched != Fetch::verified)
        return fetched;
    KeyList list;
    if (!list.parse(text)) {
        refusal = refusalOf(Errors::KeyListRefused, "unreadable key list: " + list.getErrorMessage());
        return Fetch::refused;
    }
    // Until a key list has been taken, the roots are the build's; afterwards those of the newest list, so a
    // root replaced by its own signed list is trusted no more.
    std::vector<std::string> roots =
        store.getRoots().empty() ? LauncherSignature::splitKeys(buildRoots) : store.getRoots();
    // The signature covers the raw text, but the parsed list is needed too, for its own roots and
    // its number. With 3 stored, a list numbered 2 is refused even if correctly signed.
    if (!SignedConfig::checkKeyList(text, list, signature, roots, store.getKeyListNumber(), refusal))
        return Fetch::refused;
    std::string reason;
    // A failed write is only logged: the list still serves this run, and the next run starts from
    // what the file last held.
    if (!store.takeKeyList(list.getNumber(), list.getRoots(), reason))
        LOG(ERROR, "Impossible d'enregistrer la liste de cles : %s", reason.c_str());
    LOG(INFO, "Liste de cles verifiee : numero %lld", static_cast<long long>(list.getNumber()));
    keyList = std::move(list);
    return Fetch::verified;
}

UpdateTrust::Fetch UpdateTrust::fetch(const std::string& address, const std::string& text,
                                      TransferSettingsSource transferSource, ErrorContainer& refusal) {
    // Set before anything is requested, since fetchKeyList and fetchSigned build their clients
    // from this member.
    transfers = std::move(transferSource);
    // Keeps the last slash: "a/b/config.xml" gives "a/b/". Without a slash, npos + 1 wraps to 0
    // and the folder is empty.
    const std::string folder = address.substr(0, address.rfind('/') + 1);
    Fetch fetched = fetchKeyList(folder, refusal);
    if (fetched != Fetch::verified)
        return fetched;
    // One instant serves both key selections below, so the configuration and freshness keys are
    // judged at the same time.
    const auto now = std::chrono::system_clock::now();

    const std::string signatureAddress = SignedConfig::signatureAddress(address);
    HttpFtpClient client(transfers);
    std::string signature;
    // Only the signature is requested, because the caller already holds the configuration; the
    // check then covers exactly the text passed in.
    int result = client.getToString(signatureAddress, -1, nullptr, signature);
    if (result == CURLE_HTTP_RETURNED_ERROR) {
        refusal = refusalOf(Errors::ConfigNotSigned, "no signature on the server (" + signatureAddress + ")");
        return Fetch::refused;
    }
    if (result != CURLE_OK) {
        LOG(ERROR, "Erreur ? la r?cup?ration du fichier de config online : %s", signatureAddress.c_str());
        return Fetch::unreachable;
    }
    // Keys are chosen by role, so one listed only for launchers cannot sign a configuration. An
    // empty result gets its own message, which tells a lapsed or missing key from a bad signature.
    const std::string configKeys = SignedConfig::keysFor(*keyList, SignedConfig::configRole, now);
    if (configKeys.empty()) {
        refusal =
            refusalOf(Errors::ConfigNotSigned, "signature refused: the key list gives no key in force the "
                                               "right to sign configurations");
        return Fetch::refused;
    }
    std::string reason;
    if (!SignedConfig::checkSignature(text, signature, configKeys, reason)) {
        refusal = refusalOf(Errors::ConfigNotSigned, reason);
        return Fetch::refused;
    }

    // Cleared before the download, so a failure from here on leaves check with no freshness
    // document and it refuses.
    freshness.reset();
    std::string freshnessText, freshnessSignature;
    fetched =
        fetchSigned(folder + freshnessName, Errors::ConfigFrozen, freshnessText, freshnessSignature, refusal);
    if (fetched != Fetch::verified)
        return fetched;
    const std::string freshnessKeys = SignedConfig::keysFor(*keyList, SignedConfig::freshnessRole, now);
    if (freshnessKeys.empty()) {
        refusal = refusalOf(Errors::ConfigFrozen, "the key list gives no key in force the right to sign the "
                                                  "freshness document");
        return Fetch::refused;
    }
    if (!SignedConfig::checkSignature(freshnessText, freshnessSignature, freshnessKeys, reason)) {
        refusal = refusalOf(Errors::ConfigFrozen, "freshness document " + reason);
        return Fetch::refused;
    }
    // Parsed into a local after its signature holds, and moved to the member only if parsing
    // succeeds. Its expiry and publication are compared later, in check, which has the parsed
    // configuration.
    Freshness document;
    if (!document.parse(freshnessText)) {
        refusal =
            refusalOf(Errors::ConfigFrozen, "unreadable freshness document: " + document.getErrorMessage());
        return Fetch::refused;
    }
    freshness = std::move(document);
    return Fetch::verified;
}

bool UpdateTrust::check(const PatchConfig& config, const std::string& installedVersion,
                        const std::string& launcherVersion, std::chrono::system_clock::time_point now,
                        ErrorContainer& refusal) {
    loadStore();
    if (!keyList || !freshness) {
        refusal = refusalOf(Errors::ConfigNotSigned, "the configuration was not fetched with its signature");
        return false;
    }
    // The checks stop at the first failure, so the refusal describes that one alone.
    if (!SignedConfig::checkContent(config, now, refusal) ||
        !SignedConfig::checkOrder(config, installedVersion, launcherVersion, store.getPublication(),
                                  refusal) ||
        !SignedConfig::checkFreshness(*freshness, config, installedVersion, keyList->getNumber(),
                                      store.getPublication(), now, refusal))
        return false;
    std::string reason;
    // Reached only when all checks hold, so a refused configuration cannot raise the stored
    // number. After 18 is accepted over 17, a configuration of publication 17 is refused, while 18
    // passes again without a write. A failed write does not turn the acceptance into a refusal.
    if (!store.takePublication(config.getPublication(), reason))
        LOG(ERROR, "Impossible d'enregistrer la publication : %s", reason.c_str());
    return true;
}

// Selected anew at each call, so a key that expires during the run drops out although the key list
// itself is kept.
std::string UpdateTrust::launcherKeys(std::chrono::system_clock::time_point now) const {
    return keyList ? SignedConfig::keysFor(*keyList, SignedConfig::launcherRole, now) : std::string();
}

} // namespace Dravik
