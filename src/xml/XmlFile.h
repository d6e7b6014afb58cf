#pragma once

#include <tinyxml2.h>

#include <filesystem>
#include <string>

namespace Dravik {

// Loads an XML file into a document. Only regular files are opened: a folder or a device named like the
// document fails cleanly instead of being read. On failure, errorText holds the parser's description.
bool loadXmlFile(tinyxml2::XMLDocument& document, const std::filesystem::path& path, std::string& errorText);

// The text of an element's first child node when that node is text, else null.
const char* elementText(const tinyxml2::XMLElement* element);

} // namespace Dravik
