/*
 * Keeps the newest publication number, key list number and root keys in memory and mirrors them in
 * a small XML file. Loading fills the three values, the two take methods compare a new number with
 * the stored one, and a change goes to memory first and then through save. Loading has to come
 * before either take, because a take on unloaded zeros would overwrite what earlier runs stored.
 */
#include "core/TrustStore.h"

#include "system/FileReplace.h"
#include "xml/DecimalNumber.h"
#include "xml/XmlFile.h"

#include <tinyxml2.h>

namespace fs = std::filesystem;

namespace Dravik {

bool TrustStore::load(std::string& reason) {
    publication = 0;
    keyListNumber = 0;
    roots.clear();
    std::error_code error;
    // symlink_status does not follow links, so a link whose target is gone still counts as a file
    // and goes on to loadXmlFile instead of passing for a first run.
    if (!fs::exists(fs::symlink_status(file, error)))
        return true;
    tinyxml2::XMLDocument document;
    std::string why;
    if (!loadXmlFile(document, file, why)) {
        reason = file.string() + " : " + why;
        return false;
    }
    const tinyxml2::XMLElement* trust = document.FirstChildElement("trust");
    const char* publicationText = trust != nullptr ? trust->Attribute("publication") : nullptr;
    const char* keysText = trust != nullptr ? trust->Attribute("keys") : nullptr;
    std::optional<std::int64_t> publicationValue = countValue(publicationText ? publicationText : "");
    std::optional<std::int64_t> keysValue = countValue(keysText ? keysText : "");
    if (!publicationValue || !keysValue) {
        reason = file.string() + " : no publication and key list numbers";
        return false;
    }
    std::vector<std::string> stored;
    for (const tinyxml2::XMLElement* root = trust->FirstChildElement("root"); root != nullptr;
         root = root->NextSiblingElement("root")) {
        const char* key = root->Attribute("key");
        if (key == nullptr || *key == '\0') {
            reason = file.string() + " : a root without its key";
            return false;
        }
        stored.emplace_back(key);
    }
    // Assigned only after the last root was read, so a file with one bad root leaves no
    // half-filled state.
    publication = *publicationValue;
    keyListNumber = *keysValue;
    roots = std::move(stored);
    return true;
}

bool TrustStore::takeKeyList(std::int64_t number, const std::vector<std::string>& listRoots,
                             std::string& reason) {
    // With 3 stored, list 2 changes nothing, list 3 is written only if its roots differ (their
    // order counts), and list 4 replaces both values.
    if (number < keyListNumber || (number == keyListNumber && listRoots == roots))
        return true;
    keyListNumber = number;
    roots = listRoots;
    return save(reason);
}

bool TrustStore::takePublication(std::int64_t number, std::string& reason) {
    // With 17 stored, 16 and 17 return true without touching the file; 18 is written.
    if (number <= publication)
        return true;
    publication = number;
    return save(reason);
}

bool TrustStore::save(std::string& reason) const {
    tinyxml2::XMLDocument document;
    document.InsertEndChild(document.NewDeclaration());
    tinyxml2::XMLElement* trust = document.NewElement("trust");
    document.InsertEndChild(trust);
    trust->SetAttribute("publication", std::to_string(publication).c_str());
    trust->SetAttribute("keys", std::to_string(keyListNumber).c_str());
    for (const std::string& key : roots) {
        tinyxml2::XMLElement* root = document.NewElement("root");
        root->SetAttribute("key", key.c_str());
        trust->InsertEndChild(root);
    }
    tinyxml2::XMLPrinter printer;
    document.Print(&printer);
    try {
        replaceFileWithContent(file, printer.CStr());
    } catch (const fs::filesystem_error& failure) {
        reason = failure.what();
        return false;
    }
    return true;
}

} // namespace Dravik
