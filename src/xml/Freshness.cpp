/*
 * Reads the root element's four attributes and stores them only when all pass, so a failed parse
 * leaves the fields at their reset values and the reason in errorMessage. The expiry is only
 * checked for being present.
 */
#include "xml/Freshness.h"

#include "xml/DecimalNumber.h"

#include <tinyxml2.h>

namespace Dravik {

bool Freshness::parse(const std::string& text) {
    newest.clear();
    publication = -1;
    keyListNumber = -1;
    expires.clear();
    // The attribute pointers below belong to this document and die with it, so the fields take
    // copies.
    tinyxml2::XMLDocument document(true, tinyxml2::COLLAPSE_WHITESPACE);
    if (document.Parse(text.data(), text.size()) != tinyxml2::XML_SUCCESS) {
        errorMessage = std::string("Unable to parse XML data ") + document.ErrorStr();
        return false;
    }
    const tinyxml2::XMLElement* root = document.FirstChildElement("freshness");
    if (root == nullptr) {
        errorMessage = "Malformed XML : root is not freshness element";
        return false;
    }
    const char* newestText = root->Attribute("newest");
    const char* publicationText = root->Attribute("publication");
    const char* keysText = root->Attribute("keys");
    const char* expiresText = root->Attribute("expires");
    // A null pointer must not reach string_view, which would read through it. Missing and
    // malformed numbers share one message below.
    std::optional<std::int64_t> publicationValue = countValue(publicationText ? publicationText : "");
    std::optional<std::int64_t> keysValue = countValue(keysText ? keysText : "");
    if (newestText == nullptr || *newestText == '\0') {
        errorMessage = "No newest attribute for tag freshness";
        return false;
    }
    if (!publicationValue) {
        errorMessage = "No publication number for tag freshness";
        return false;
    }
    if (!keysValue) {
        errorMessage = "No key list number (attribute keys) for tag freshness";
        return false;
    }
    if (expiresText == nullptr || *expiresText == '\0') {
        errorMessage = "No expires attribute for tag freshness";
        return false;
    }
    newest = newestText;
    publication = *publicationValue;
    keyListNumber = *keysValue;
    expires = expiresText;
    // Removes the message an earlier failed parse on the same object may have left.
    errorMessage.clear();
    return true;
}

} // namespace Dravik
