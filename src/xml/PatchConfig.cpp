/*
 * Reads the update server's document into the shared PatchConfig object: attributes of the root
 * describe the launcher and the release, child elements give the game version, an optional report
 * number and the archives to fetch. Values are stored as soon as they are read, and the first
 * error ends the parse. Single values are replaced by the next document while the file list only
 * grows, so clearFiles() has to run in between or the archives of both documents are listed
 * together.
 */
#include "xml/PatchConfig.h"

#include "xml/DecimalNumber.h"
#include "xml/XmlFile.h"

#include <tinyxml2.h>

#include <cctype>
#include <charconv>
#include <optional>
#include <string_view>

namespace Dravik {

namespace {

// A report number counts up from 1: a sign other than "+" is no number (a negative one would compare as a
// huge unsigned number and make a report due at every check).
std::optional<std::int32_t> decimalNumber(std::string_view text) {
    // std::from_chars does not accept a leading "+", so it is removed first: "+12" gives 12. The
    // test for "-" comes after this, which also refuses "+-5".
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    if (!text.empty() && text.front() == '-')
        return std::nullopt;
    std::int32_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The number must use up the whole text: "12a" stops after two characters and is refused.
    // "3000000000" is refused as out of range, since the largest std::int32_t is 2147483647.
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// The last component of a path names the downloaded file: it must be a real file name.
bool isUsableFilePath(std::string_view path) {
    // "files/a.zip" leaves "a.zip" and passes, "files/" leaves nothing and is refused. Without a
    // separator the whole text is the name.
    std::size_t separator = path.find_last_of("/\\");
    std::string_view last = separator == std::string_view::npos ? path : path.substr(separator + 1);
    return !last.empty() && last != "." && last != "..";
}

// Only a launcher that verifies updates reads these; for any other the documents stay as documented.
std::string hashText(const char* text) {
    std::string value = text;
    bool hex = value.size() == 64;
    // The copy is lower-cased even after a wrong character has been found, which does no harm
    // because the untouched text is returned in that case. The casts to unsigned char are needed
    // because the cctype functions are undefined for negative values.
    for (char& character : value) {
        hex = hex && std::isxdigit(static_cast<unsigned char>(character));
        character = static_cast<char>(std::tolower(static_cast<unsigned char>(character)));
    }
    return hex ? value : std::string(text);
}

// Text that countValue refuses becomes -1, the same value the callers store for an absent
// attribute, so the two cases look alike afterwards.
std::int64_t sizeValue(std::string_view text) {
    return countValue(text).value_or(-1);
}

} // namespace

bool PatchConfig::parse(const std::string& text) {
    tinyxml2::XMLDocument document(true, tinyxml2::COLLAPSE_WHITESPACE);
    if (document.Parse(text.data(), text.size()) != tinyxml2::XML_SUCCESS) {
        errorMessage = std::string("Unable to parse XML data ") + document.ErrorStr();
        return false;
    }

    const tinyxml2::XMLElement* root = document.FirstChildElement("Dravik");
    if (root == nullptr) {
        errorMessage = "Malformed XML : root is not Dravik element";
        return false;
    }

    const char* attribute = root->Attribute("version");
    if (attribute == nullptr) {
        errorMessage = "No version attribute for tag Dravik";
        return false;
    }
    launcherVersion = attribute;

    attribute = root->Attribute("path");
    if (attribute == nullptr) {
        errorMessage = "No path attribute for tag Dravik";
        return false;
    }
    launcherPath = attribute;

    attribute = root->Attribute("win");
    if (attribute == nullptr) {
        errorMessage = "No platform specific (win, mac, nux) attribute for tag Dravik";
        return false;
    }
    // The two parts are joined as they stand, with no separator put in: path="launcher/" and
    // win="setup.exe" give "launcher/setup.exe".
    launcherPath += attribute;

    // Each optional attribute is assigned even when it is absent, so that a value from an earlier
    // document cannot survive in this shared object.
    attribute = root->Attribute("signature");
    launcherSignature = attribute != nullptr ? attribute : "";
    attribute = root->Attribute("expires");
    expires = attribute != nullptr ? attribute : "";
    attribute = root->Attribute("size");
    launcherSize = attribute != nullptr ? sizeValue(attribute) : -1;
    attribute = root->Attribute("sha256");
    launcherSha256 = attribute != nullptr ? hashText(attribute) : "";
    attribute = root->Attribute("installed");
    // An empty optional and an empty string differ here: the first means the attribute is absent,
    // the second that it was written as "".
    installedVersion = attribute != nullptr ? std::optional<std::string>(attribute) : std::nullopt;
    attribute = root->Attribute("publication");
    publication = attribute != nullptr ? sizeValue(attribute) : -1;
    attribute = root->Attribute("rollback");
    rollback = attribute != nullptr ? attribute : "";

    const tinyxml2::XMLElement* element = root->FirstChildElement("version");
    if (element == nullptr) {
        errorMessage = "No version number for the game";
        return false;
    }
    const char* content = elementText(element);
    if (content == nullptr) {
        errorMessage = "Version number for the game is NULL";
        return false;
    }
    gameVersion = content;

    element = root->FirstChildElement("report");
    if (element == nullptr) {
        // A missing report is no failure: the number becomes 0 and the parse goes on. This message
        // stays set even when the parse succeeds, so success must be read from the return value.
        errorMessage = "No report request in this patch";
        reportNumber = 0;
    } else {
        content = elementText(element);
        if (content == nullptr) {
            errorMessage = "Report number is NULL";
            reportNumber = 0;
            return false;
        }
        std::optional<std::int32_t> number = decimalNumber(content);
        if (!number) {
            errorMessage = std::string("Report number is not a number : ") + content;
            reportNumber = 0;
            return false;
        }
        reportNumber = *number;
    }

    for (const tinyxml2::XMLElement* fileElement = root->FirstChildElement("file"); fileElement != nullptr;
         fileElement = fileElement->NextSiblingElement("file")) {
        const char* type = fileElement->Attribute("type");
        if (type == nullptr) {
            errorMessage = "No patch file type attribute (full or patch)";
            return false;
        }
        std::string_view typeText(type);
        if (typeText != "full" && typeText != "patch") {
            errorMessage = std::string("Unknow file type : ") + type;
            return false;
        }

        auto file = std::make_shared<PatchFile>();
        file->isPatch = typeText == "patch";
        // The list holds the file before its paths are read, and the shared pointer makes paths
        // added later visible there. After a failure below, the last file can therefore have only
        // some of its paths, or none.
        files.push_back(file);

        for (const tinyxml2::XMLElement* pathElement = fileElement->FirstChildElement("path");
             pathElement != nullptr; pathElement = pathElement->NextSiblingElement("path")) {
            auto path = std::make_shared<PatchFilePath>();
            // Absent attributes leave the defaults of PatchFilePath in place: "00000000" for the
            // crc, an empty hash and a size of -1.
            if (const char* crc = pathElement->Attribute("crc"))
                path->crc = crc;
            if (const char* location = elementText(pathElement))
                path->path = location;
            if (const char* sha256 = pathElement->Attribute("sha256"))
                path->sha256 = hashText(sha256);
            if (const char* size = pathElement->Attribute("size"))
                path->size = sizeValue(size);
            // This also catches a "path" element without text, because its path is still empty
            // here.
            if (!isUsableFilePath(path->path)) {
                errorMessage = "Invalid file path : " + path->path;
                return false;
            }
            file->paths.push_back(path);
        }
        if (file->paths.empty()) {
            errorMessage = "No path specified for a file";
            return false;
        }
    }
    return true;
}

} // namespace Dravik
