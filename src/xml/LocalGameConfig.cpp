/*
 * Finds one game's installed version and path in the local games file. The load goes from the root
 * to the element of the game, then to its "version" and "path" children, and stops with a message
 * at the first one missing. Nothing is reset at the start and a successful load does not clear the
 * message, so only the return value tells whether the load worked.
 */
#include "xml/LocalGameConfig.h"

#include "xml/XmlFile.h"

#include <tinyxml2.h>

namespace Dravik {

bool LocalGameConfig::load(const std::filesystem::path& filePath, const std::string& gameId) {
    // Collapsed whitespace: a hand-indented file still gives the bare version text.
    tinyxml2::XMLDocument document(true, tinyxml2::COLLAPSE_WHITESPACE);
    std::string parserError;
    if (!loadXmlFile(document, filePath, parserError)) {
        errorMessage = "Unable to load XML file " + filePath.string();
        return false;
    }

    const tinyxml2::XMLElement* root = document.FirstChildElement("GamesConfigurations");
    if (root == nullptr) {
        errorMessage = "Malformed XML : root is not a GamesConfigurations element";
        return false;
    }
    if (root->Attribute("version") == nullptr) {
        errorMessage = "No version attribute for tag GamesConfigurations";
        return false;
    }

    // The game id is itself the element name: for the id "abc" the entry is the "abc" element
    // under the root. An empty id is refused whatever the lookup gives.
    const tinyxml2::XMLElement* game = root->FirstChildElement(gameId.c_str());
    if (gameId.empty() || game == nullptr) {
        errorMessage = "No data for game " + gameId;
        return false;
    }

    const tinyxml2::XMLElement* versionElement = game->FirstChildElement("version");
    if (versionElement == nullptr) {
        errorMessage = "No ELEMENT_VERSION element for the game";
        return false;
    }
    const char* versionText = elementText(versionElement);
    if (versionText == nullptr) {
        errorMessage = "ELEMENT_VERSION element no valid for the game";
        return false;
    }
    // Stored before the path is looked at, so if the path then fails, the object holds this
    // version next to the path of an earlier load.
    version = versionText;

    const tinyxml2::XMLElement* pathElement = game->FirstChildElement("path");
    if (pathElement == nullptr) {
        errorMessage = "No ELEMENT_PATH element for the game";
        return false;
    }
    const char* pathText = elementText(pathElement);
    if (pathText == nullptr) {
        errorMessage = "ELEMENT_PATH element no valid for the game";
        return false;
    }
    path = pathText;
    return true;
}

} // namespace Dravik
