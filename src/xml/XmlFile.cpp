/*
 * Puts checks of the file's type in front of tinyxml2's loader, so that a bad path comes back as
 * false with a text.
 */
#include "xml/XmlFile.h"

#include <system_error>

namespace fs = std::filesystem;

namespace Dravik {

bool loadXmlFile(tinyxml2::XMLDocument& document, const fs::path& path, std::string& errorText) {
    std::error_code error;
    // With an error_code, status() does not throw; a status it cannot determine counts as "does
    // not exist" in the check below.
    fs::file_status status = fs::status(path, error);
    if (!fs::exists(status)) {
        errorText = tinyxml2::XMLDocument::ErrorIDToName(tinyxml2::XML_ERROR_FILE_NOT_FOUND);
        return false;
    }
    if (!fs::is_regular_file(status)) {
        errorText = tinyxml2::XMLDocument::ErrorIDToName(tinyxml2::XML_ERROR_FILE_READ_ERROR);
        return false;
    }
    if (document.LoadFile(path.c_str()) != tinyxml2::XML_SUCCESS) {
        errorText = document.ErrorStr();
        return false;
    }
    return true;
}

const char* elementText(const tinyxml2::XMLElement* element) {
    if (element == nullptr)
        return nullptr;
    return element->GetText();
}

} // namespace Dravik
