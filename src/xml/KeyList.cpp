/*
 * Turns the text of a key list into root keys and role keys, all or nothing. The parse empties the
 * object, then checks the number, the roots and the role keys in that order, and the first missing
 * piece goes through one failure path that empties the object again. The number is stored last, so
 * getNumber() stays at -1 until the whole list has been accepted.
 */
#include "xml/KeyList.h"

#include "xml/DecimalNumber.h"

#include <tinyxml2.h>

namespace Dravik {

bool KeyList::parse(const std::string& text) {
    number = -1;
    roots.clear();
    keys.clear();
    // Returns false so that a check can record its reason, drop what was read so far and leave in
    // a single return statement.
    auto fail = [&](std::string why) {
        errorMessage = std::move(why);
        number = -1;
        roots.clear();
        keys.clear();
        return false;
    };
    tinyxml2::XMLDocument document(true, tinyxml2::COLLAPSE_WHITESPACE);
    if (document.Parse(text.data(), text.size()) != tinyxml2::XML_SUCCESS)
        return fail(std::string("Unable to parse XML data ") + document.ErrorStr());
    const tinyxml2::XMLElement* list = document.FirstChildElement("keys");
    if (list == nullptr)
        return fail("Malformed XML : root is not keys element");
    const char* attribute = list->Attribute("number");
    // A std::string cannot be built from a null pointer, so a missing attribute is handed on as
    // empty text and countValue alone decides.
    std::optional<std::int64_t> value = countValue(attribute != nullptr ? attribute : "");
    if (!value)
        return fail("No list number (attribute number) for tag keys");
    for (const tinyxml2::XMLElement* root = list->FirstChildElement("root"); root != nullptr;
         root = root->NextSiblingElement("root")) {
        const char* key = root->Attribute("key");
        if (key == nullptr || *key == '\0')
            return fail("No key attribute for tag root");
        roots.emplace_back(key);
    }
    if (roots.empty())
        return fail("No root key in the key list");
    // A list without any "key" element is accepted, unlike one without a root. Only the presence
    // of the three attributes is checked here; the role name and the date are kept as written.
    for (const tinyxml2::XMLElement* element = list->FirstChildElement("key"); element != nullptr;
         element = element->NextSiblingElement("key")) {
        RoleKey entry;
        const char* role = element->Attribute("role");
        const char* key = element->Attribute("key");
        const char* expires = element->Attribute("expires");
        if (role == nullptr || *role == '\0')
            return fail("No role attribute for tag key");
        if (key == nullptr || *key == '\0')
            return fail(std::string("No key attribute for the key of role ") + role);
        // A signing key without an end would stay good for ever once stolen.
        if (expires == nullptr || *expires == '\0')
            return fail(std::string("No expires attribute for the key of role ") + role);
        entry.role = role;
        entry.key = key;
        entry.expires = expires;
        keys.push_back(std::move(entry));
    }
    number = *value;
    errorMessage.clear();
    return true;
}

} // namespace Dravik
