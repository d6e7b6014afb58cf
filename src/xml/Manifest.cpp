/*
 * Turns the manifest of an update archive into a queue of entries in document order. For each
 * "file" element the constructor takes the attributes its action needs, checks both names, and
 * reads the checksum for the actions that bring content. The first problem throws out of the
 * constructor, so no Manifest with half a list can exist.
 */
#include "xml/Manifest.h"

#include "events/ErrorContainer.h"
#include "patch/CrcText.h"
#include "xml/XmlFile.h"

#include <tinyxml2.h>

#include <string>
#include <string_view>
#include <system_error>

namespace fs = std::filesystem;

namespace Dravik {

namespace {

// Marked noreturn because the callers go on without an else: after a null check that ends here,
// the pointer can be used directly.
[[noreturn]] void fail(ErrorCode kind, std::string message) {
    ErrorContainer error(kind);
    error.message = std::move(message);
    throw error;
}

// Names come from a downloaded archive: they must stay inside the folder they are relative to, on any
// platform the launcher runs on, so both slash kinds separate components. A name must also name something
// inside it: "", "." or "./" would be the folder itself.
bool isSafeName(std::string_view name) {
    // A leading slash makes the name absolute or relative to the drive's root, and joining it to a
    // folder path would then drop folders of the base.
    if (!name.empty() && (name.front() == '/' || name.front() == '\\'))
        return false;
    // A drive letter needs no slash to lead elsewhere: "C:a.txt" means the current folder of drive
    // C, so it is refused as well.
    if (name.size() >= 2 && name[1] == ':' &&
        ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z')))
        return false;
    bool namesSomething = false;
    std::size_t start = 0;
    // The bound includes name.size() so that the empty piece after a trailing slash is visited
    // too. "data/" gives "data" and then "" at start 5, and passes because "data" names something;
    // "./" gives "." and "", and is refused.
    while (start <= name.size()) {
        std::size_t end = name.find_first_of("/\\", start);
        if (end == std::string_view::npos)
            end = name.size();
        std::string_view component = name.substr(start, end - start);
        // Whole components are compared, so "a..b" passes, while "a/../b" is refused even though
        // it would end up inside the folder.
        if (component == "..")
            return false;
        if (!component.empty() && component != ".")
            namesSomething = true;
        start = end + 1;
    }
    return namesSomething;
}

void checkName(const std::string& name) {
    if (!isSafeName(name))
        fail(Errors::UnsafeEntryName, "Unsafe file name in manifest : " + name);
}

} // namespace

Manifest::Manifest(const fs::path& path) {
    // With an error_code, exists() reports trouble without throwing a filesystem_error, so callers
    // need to expect only the ErrorContainer from this check.
    std::error_code error;
    if (!fs::exists(path, error))
        fail(Errors::ManifestMissing, "XML file doesn't exist");

    tinyxml2::XMLDocument document;
    std::string parserError;
    if (!loadXmlFile(document, path, parserError))
        fail(Errors::ManifestUnreadable, "Unable to load XML file " + parserError);

    const tinyxml2::XMLElement* root = document.FirstChildElement("modifications");
    if (root == nullptr)
        fail(Errors::ManifestNoRoot, "Malformed manifest XML : root is not a ELEMENT_ROOT element");

    for (const tinyxml2::XMLElement* file = root->FirstChildElement("file"); file != nullptr;
         file = file->NextSiblingElement("file")) {
        const char* action = file->Attribute("action");
        if (action == nullptr)
            fail(Errors::EntryWithoutAction, "No attribute for tag ELEMENT_FILE");

        ManifestEntry entry;
        entry.action = action;
        const char* name = file->Attribute("name");
        const char* nameFrom = file->Attribute("nameFrom");
        const char* nameTo = file->Attribute("nameTo");
        // Stays false for removals, moves and unknown actions, whose entries keep the default crc
        // of 0.
        bool readsCrc = false;

        if (entry.action == "add") {
            // "name" wins over the other two attributes, which are then ignored. With
            // name="data/a.bin" the file is taken from data/a.bin in the archive and goes to
            // data/a.bin in the game folder.
            if (name != nullptr) {
                entry.nameFrom = entry.nameTo = name;
            } else {
                if (nameFrom == nullptr)
                    fail(Errors::AddWithoutSource, "No attribute for tag Name or NameFrom");
                if (nameTo == nullptr)
                    fail(Errors::AddWithoutTarget, "No attribute for tag NameTo");
                entry.nameFrom = nameFrom;
                entry.nameTo = nameTo;
            }
            readsCrc = true;
        } else if (entry.action == "patch" || entry.action == "diff") {
            if (nameFrom == nullptr)
                fail(Errors::PatchWithoutSource, "No attribute for tag NameFrom");
            if (nameTo == nullptr)
                fail(Errors::PatchWithoutTarget, "No attribute for tag NameTo");
            entry.nameFrom = nameFrom;
            entry.nameTo = nameTo;
            readsCrc = true;
        } else if (entry.action == "remove" || entry.action == "delete") {
            if (name == nullptr)
                fail(Errors::RemoveWithoutName, "Tag ATTRIBUTE_NAME is needed with action remove");
            // Both fields get the one name, so neither is empty when the names are checked below.
            entry.nameFrom = entry.nameTo = name;
        } else if (entry.action == "move" || entry.action == "rename") {
            if (nameFrom == nullptr)
                fail(Errors::MoveWithoutSource, "No attribute for tag NameFrom");
            if (nameTo == nullptr)
                fail(Errors::MoveWithoutTarget, "No attribute for tag NameTo");
            entry.nameFrom = nameFrom;
            entry.nameTo = nameTo;
        }

        // Entries of unknown actions carry no names and do nothing.
        const bool readsNames = entry.action == "add" || entry.action == "patch" || entry.action == "diff" ||
                                entry.action == "remove" || entry.action == "delete" ||
                                entry.action == "move" || entry.action == "rename";
        // The check must be skipped for unknown actions: their empty names would be refused as
        // naming nothing, and the whole manifest with them. An action added to the branches above
        // has to be added to this condition too, or its names go unchecked.
        if (readsNames) {
            checkName(entry.nameFrom);
            checkName(entry.nameTo);
        }

        if (readsCrc) {
            const char* crc = file->Attribute("crc");
            if (crc == nullptr)
                fail(Errors::EntryWithoutCrc, "No ATTRIBUTE_CRC attribute for tag ELEMENT_ROOT");
            entry.crc = crcFromText(crc);
        }
        entries.push_back(std::move(entry));
    }
}

} // namespace Dravik
