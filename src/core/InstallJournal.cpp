/*
 * Keeps the progress of an installation in a small text file: a header line, then one "key value"
 * line each for the two versions, the archives already installed and the entry under way. resume
 * comes first, since it sets the versions that save writes and loads earlier progress when the
 * file matches them. After that, enterEntry and markInstalled change the fields in memory and save
 * rewrites the whole file from them.
 */
#include "core/InstallJournal.h"

#include "core/Log.h"
#include "patch/Crc.h"
#include "patch/FileDigest.h"
#include "system/FileReplace.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <locale>
#include <sstream>

namespace fs = std::filesystem;

namespace Dravik {

namespace {

constexpr const char* header = "dravik-install-journal 1";

// Versions come from documents: every byte outside plain visible ASCII is written as %XX, so a value is
// always one word of one line.
std::string escaped(const std::string& text) {
    // A lone "%" never comes out of a text that has bytes, so it stands for the empty one.
    if (text.empty())
        return "%";
    std::string result;
    for (char character : text) {
        const auto byte = static_cast<unsigned char>(character);
        // For example "1.0 b" becomes "1.0%20b" and "5%" becomes "5%25". The percent sign must be
        // escaped as well, or two different texts could give the same word.
        if (byte <= 0x20 || byte >= 0x7F || byte == '%') {
            char code[4];
            std::snprintf(code, sizeof code, "%%%02X", byte);
            result += code;
        } else {
            result += character;
        }
    }
    return result;
}

} // namespace

InstallJournal::InstallJournal(fs::path file) : file(std::move(file)) {}

// Holds the words as they stand in the file, still escaped. Nothing decodes them, so callers
// compare them with the escaped form of their own values.
struct InstallJournal::Content {
    std::string from;
    std::string to;
    std::vector<std::string> installed;
    std::string current;
    std::size_t currentEntry = 0;
};

bool InstallJournal::read(Content& content) const {
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return false;
    std::string line;
    bool valid = std::getline(in, line) && line == header;
    while (valid && std::getline(in, line)) {
        std::istringstream words(line);
        words.imbue(std::locale::classic());
        std::string key, value, extra;
        words >> key >> value;
        if (key == "from") {
            content.from = value;
        } else if (key == "to") {
            content.to = value;
        } else if (key == "installed") {
            content.installed.push_back(value);
        } else if (key == "entry") {
            content.current = value;
            valid = static_cast<bool>(words >> content.currentEntry);
        } else {
            valid = false;
        }
        // One bad line rejects the whole journal: a missing value, a word too many, an unknown key
        // or an empty line. "entry a 3" passes, "entry a" and "entry a 3 x" do not.
        valid = valid && !value.empty() && !(words >> extra);
    }
    if (!valid)
        LOG(WARN, "Journal d'installation illisible, ignore : %s", file.c_str());
    return valid;
}

// The fields are reset before the file is read, so after a false return the next save starts a new
// journal for these versions.
bool InstallJournal::resume(const std::string& fromVersion, const std::string& toVersion) {
    from = fromVersion;
    to = toVersion;
    installed.clear();
    current.clear();
    currentEntry = 0;
    Content content;
    if (!read(content))
        return false;
    // A journal without a "from" or "to" line fails here too: its field is empty, while escaped
    // never returns an empty text.
    if (content.from != escaped(from) || content.to != escaped(to)) {
        LOG(INFO, "Journal d'une autre installation (%s -> %s), ignore", content.from.c_str(),
            content.to.c_str());
        return false;
    }
    installed = std::move(content.installed);
    current = std::move(content.current);
    currentEntry = content.currentEntry;
    return true;
}

bool InstallJournal::isFrom(const std::string& fromVersion) const {
    Content content;
    return read(content) && content.from == escaped(fromVersion);
}

bool InstallJournal::isInstalled(const std::string& archive) const {
    return std::find(installed.begin(), installed.end(), archive) != installed.end();
}

std::size_t InstallJournal::nextEntry(const std::string& archive) const {
    return archive == current ? currentEntry : 0;
}

void InstallJournal::enterEntry(const std::string& archive, std::size_t index) {
    // Going back into the entry a stopped run had recorded needs no write, unless the file has
    // gone since.
    if (archive == current && index == currentEntry && fs::exists(file))
        return;
    current = archive;
    currentEntry = index;
    save();
}

void InstallJournal::markInstalled(const std::string& archive) {
    if (!isInstalled(archive))
        installed.push_back(archive);
    // Dropping the entry and adding the archive go to disk in the same save, so no journal on disk
    // shows the archive as both installed and under way.
    if (current == archive) {
        current.clear();
        currentEntry = 0;
    }
    save();
}

void InstallJournal::save() const {
    std::string text = std::string(header) + "\nfrom " + escaped(from) + "\nto " + escaped(to) + "\n";
    // Archive identities are written unescaped, so each must be one non-empty word; a blank inside
    // would make read reject the file.
    for (const std::string& archive : installed)
        text += "installed " + archive + "\n";
    if (!current.empty())
        text += "entry " + current + " " + std::to_string(currentEntry) + "\n";
    replaceFileWithContent(file, text);
}

std::string InstallJournal::archiveIdentity(const fs::path& archive) {
    std::error_code error;
    const auto size = fs::file_size(archive, error);
    if (error)
        return {};
    // Eight hexadecimal digits and the terminator. A file of 1024 bytes with CRC 0x1A2B gives
    // "archive-1024-00001A2B".
    char crc[9];
    std::snprintf(crc, sizeof crc, "%08X", static_cast<unsigned>(fileCrc32(archive)));
    return "archive-" + std::to_string(size) + "-" + crc;
}

std::string InstallJournal::manifestIdentity(const fs::path& manifest) {
    FileDigests digests;
    if (!fileDigests(manifest, digests))
        return {};
    return "manifest-" + digests.sha256;
}

} // namespace Dravik
