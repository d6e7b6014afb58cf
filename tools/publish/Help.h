#pragma once

#include <map>
#include <string>

namespace Dravik::Publish {

// What `dravik-publish --help` and `dravik-publish COMMAND --help` print.
const std::string& overviewText();
const std::map<std::string, std::string>& helpTexts();

} // namespace Dravik::Publish
