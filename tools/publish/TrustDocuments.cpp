/*
 * Reads and produces the documents that tell launchers which keys hold which role and which
 * version is newest. For a release, readPublishedState finds what a folder holds,
 * choosePublication picks a number above it, readKeyListToPublish loads the key list and tests the
 * signing keys against it through checkKeyRole, and trustDocuments pairs file names with texts for
 * the caller to write. keyListDocument builds a new key list. Signatures cover the exact text, so
 * a text must be written unchanged beside its signature.
 */
#include "publish/TrustDocuments.h"

#include "core/SignedConfig.h"
#include "publish/ConfigWriter.h"
#include "publish/PublishError.h"
#include "stringHelper/VersionOrder.h"
#include "xml/KeyList.h"
#include "xml/PatchConfig.h"

#include <tinyxml2.h>

#include <algorithm>

namespace fs = std::filesystem;

namespace Dravik::Publish {

void checkKeyRole(const KeyList& list, const fs::path& file, const SigningKey& key, const char* role,
                  std::chrono::system_clock::time_point until) {
    const std::string publicKey = key.publicKey();
    // The first entry with both this role and this key decides; later ones are not looked at. The
    // same key under another role does not count.
    for (const KeyList::RoleKey& entry : list.getKeys()) {
        if (entry.role != role || entry.key != publicKey)
            continue;
        auto expiry = SignedConfig::parseUtc(entry.expires);
        if (!expiry)
            throw PublishError(file.string() + ": unreadable expiry \"" + entry.expires + "\" of the " +
                               role + " key");
        // An expiry equal to until still passes.
        if (*expiry < until)
            throw PublishError("the key list " + file.string() + " gives " + key.path().string() +
                               " the role " + role + " only until " + entry.expires +
                               ", before the documents expire: make a new key list (keylist)");
        return;
    }
    throw PublishError("the key list " + file.string() + " does not give " + key.path().string() +
                       " the role " + role + ": launchers would refuse what it signs");
}

// signing.config must be set, as it is dereferenced below without a test.
PublishedKeyList readKeyListToPublish(const Signing& signing, bool launcherSigned,
                                      std::chrono::system_clock::time_point until) {
    if (signing.keyList.empty())
        throw PublishError("--key needs --keys LIST, the key list that gives the key its role (see keylist): "
                           "launchers that verify updates take nothing without it");
    PublishedKeyList published;
    published.text = readWholeFile(signing.keyList);
    fs::path signatureFile = signing.keyList;
    signatureFile += ".sig";
    published.signature = readWholeFile(signatureFile);
    KeyList list;
    if (!list.parse(published.text))
        throw PublishError(signing.keyList.string() + " is not a key list: " + list.getErrorMessage());
    published.number = list.getNumber();
    // The configuration key must stay in force until the documents expire. The freshness key need
    // only be in force now, since runFreshness can sign that document again later.
    checkKeyRole(list, signing.keyList, *signing.config, SignedConfig::configRole, until);
    checkKeyRole(list, signing.keyList, signing.freshnessKey(), SignedConfig::freshnessRole,
                 std::chrono::system_clock::now());
    if (launcherSigned)
        checkKeyRole(list, signing.keyList, signing.launcherKey(), SignedConfig::launcherRole, until);
    return published;
}

PublishedState readPublishedState(const fs::path& configDir) {
    PublishedState state;
    std::error_code error;
    // A folder that does not exist yet gives the empty state, with publication -1, and is no
    // error.
    if (!fs::is_directory(configDir, error))
        return state;
    std::vector<std::pair<std::int64_t, std::string>> offers;
    for (const fs::directory_entry& entry : fs::directory_iterator(configDir, error)) {
        const std::string name = entry.path().filename().string();
        // The prefix takes 6 characters and the suffix 4, so a length above 10 leaves at least one
        // for the version: kelto_1.4.2.xml has 15, and substr(6, 5) below yields 1.4.2.
        if (name.rfind("kelto_", 0) != 0 || name.size() <= 10 ||
            name.compare(name.size() - 4, 4, ".xml") != 0 || !entry.is_regular_file(error))
            continue;
        PatchConfig::destroy();
        PatchConfig& config = PatchConfig::instance();
        bool parsed = config.parse(readWholeFile(entry.path()));
        if (parsed) {
            // Only an installed version that is present and empty marks a first install; an absent
            // one files the configuration under the version in its name.
            if (config.getInstalledVersion() && config.getInstalledVersion()->empty())
                state.firstInstallFiles.push_back(name);
            else
                state.versions.push_back(name.substr(6, name.size() - 10));
            offers.emplace_back(config.getPublication(), config.getGameVersion());
            state.publication = std::max(state.publication, config.getPublication());
        }
        PatchConfig::destroy();
    }
    // Needs the final maximum, hence a second pass. Offers of 2.0 at publication 7 and 1.9 at
    // publication 8 give 1.9, because the publication outranks the version.
    for (const auto& [publication, offered] : offers)
        if (publication == state.publication &&
            (state.newest.empty() || compareVersions(offered, state.newest) > 0))
            state.newest = offered;
    // Read after the newest version is chosen: a freshness document numbered above the
    // configurations would otherwise match no offer and leave newest empty.
    tinyxml2::XMLDocument freshness;
    if (fs::is_regular_file(configDir / freshnessFileName, error) &&
        freshness.LoadFile((configDir / freshnessFileName).c_str()) == tinyxml2::XML_SUCCESS) {
        // An absent attribute reads as -1 and leaves the maximum as it is.
        if (const tinyxml2::XMLElement* root = freshness.FirstChildElement("freshness"))
            state.publication =
                std::max<std::int64_t>(state.publication, root->Int64Attribute("publication", -1));
    }
    KeyList list;
    if (fs::is_regular_file(configDir / keyListFileName, error) &&
        list.parse(readWholeFile(configDir / keyListFileName)))
        state.keyListNumber = list.getNumber();
    std::sort(state.versions.begin(), state.versions.end(),
              [](const std::string& a, const std::string& b) { return compareVersions(a, b) < 0; });
    return state;
}

std::int64_t choosePublication(std::int64_t previous, std::optional<std::int64_t> requested) {
    if (requested) {
        if (*requested <= previous)
            throw PublishError("publication " + std::to_string(*requested) + " is not above publication " +
                               std::to_string(previous) +
                               " already published: launchers that saw it would refuse this one");
        return *requested;
    }
    const std::int64_t now =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    // With previous at 1900000000 and the clock at 1800000000 the result is 1900000001, so numbers
    // still rise when the clock is behind.
    return std::max(previous + 1, now);
}

std::vector<std::pair<fs::path, std::string>>
trustDocuments(const fs::path& configDir, const Signing& signing, const PublishedKeyList& keyList,
               const std::string& newest, std::int64_t publication,
               std::chrono::system_clock::time_point expires) {
    std::vector<std::pair<fs::path, std::string>> documents;
    documents.emplace_back(configDir / keyListFileName, keyList.text);
    documents.emplace_back(configDir / detachedSignatureName(keyListFileName), keyList.signature);
    // The text carries the key list's number, which runCheck later compares with the list in the
    // folder.
    const std::string text =
        freshnessText(newest, publication, keyList.number, SignedConfig::formatUtc(expires));
    documents.emplace_back(configDir / freshnessFileName, text);
    documents.emplace_back(configDir / detachedSignatureName(freshnessFileName),
                           signing.freshnessKey().sign(text) + "\n");
    return documents;
}

std::pair<std::string, std::string> keyListDocument(const KeyListRequest& request,
                                                    const std::vector<SigningKey>& signers) {
    tinyxml2::XMLDocument document;
    document.InsertEndChild(document.NewDeclaration());
    tinyxml2::XMLElement* list = document.NewElement("keys");
    document.InsertEndChild(list);
    list->SetAttribute("number", std::to_string(request.number).c_str());
    for (const std::string& key : request.roots) {
        tinyxml2::XMLElement* root = document.NewElement("root");
        root->SetAttribute("key", key.c_str());
        list->InsertEndChild(root);
    }
    // The keys share this one expiry; roots are written without any.
    const std::string expires = SignedConfig::formatUtc(request.expires);
    for (const auto& [role, key] : request.keys) {
        tinyxml2::XMLElement* entry = document.NewElement("key");
        entry->SetAttribute("role", role.c_str());
        entry->SetAttribute("key", key.c_str());
        entry->SetAttribute("expires", expires.c_str());
        list->InsertEndChild(entry);
    }
    // The signatures are made over the printed text, so printing must follow the last change to
    // the document.
    tinyxml2::XMLPrinter printer;
    document.Print(&printer);
    std::string text = printer.CStr();
    std::string signatures;
    for (const SigningKey& signer : signers)
        signatures += signer.sign(text) + "\n";
    return {text, signatures};
}

} // namespace Dravik::Publish
