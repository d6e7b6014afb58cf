/*
 * Lists the regular files below a game folder and compares two files byte by byte. scanGameFolder
 * walks the tree once and either returns the complete map or throws at the first entry it cannot
 * take, so a caller never gets a partial list. Only metadata is collected there; contents are read
 * in sameContent.
 */
#include "publish/GameFolder.h"

#include "publish/PublishError.h"

#include <fstream>
#include <vector>

namespace fs = std::filesystem;

namespace Dravik::Publish {

std::map<std::string, GameFile> scanGameFolder(const fs::path& folder) {
    std::error_code error;
    // is_directory follows links, so a link to a folder needs its own test.
    if (!fs::is_directory(folder, error) || fs::is_symlink(folder, error))
        throw PublishError(folder.string() + " is not a folder");
    std::map<std::string, GameFile> files;
    fs::recursive_directory_iterator it(folder, error);
    if (error)
        throw PublishError("cannot read " + folder.string() + ": " + error.message());
    for (; it != fs::recursive_directory_iterator(); it.increment(error)) {
        // A failed increment also makes the iterator the end iterator, so the loop may stop
        // without getting here; the test after the loop reports the error either way.
        if (error)
            break;
        const fs::path& path = it->path();
        std::string name = path.lexically_relative(folder).generic_string();
        if (name.find('\\') != std::string::npos)
            throw PublishError(path.string() + ": a file name with \"\\\" cannot be published");
        fs::file_status status = it->symlink_status(error);
        if (error)
            break;
        if (fs::is_symlink(status))
            throw PublishError(path.string() + " is a symbolic link: archives carry regular files only");
        // Folders get no entry of their own, so an empty one leaves no trace in the map.
        if (fs::is_directory(status))
            continue;
        if (!fs::is_regular_file(status))
            throw PublishError(path.string() + " is not a regular file");
        GameFile file;
        file.path = path;
        file.size = fs::file_size(path, error);
        if (error)
            break;
        file.mode = static_cast<unsigned>(status.permissions()) & 07777;
        // Opening each file now makes an unreadable one fail during the scan.
        std::ifstream probe(path, std::ios::binary);
        if (!probe)
            throw PublishError("cannot read " + path.string());
        files.emplace(name, file);
    }
    if (error)
        throw PublishError("cannot read " + folder.string() + ": " + error.message());
    return files;
}

bool sameContent(const fs::path& a, const fs::path& b) {
    std::error_code error;
    if (fs::file_size(a, error) != fs::file_size(b, error) || error)
        return false;
    std::ifstream first(a, std::ios::binary);
    std::ifstream second(b, std::ios::binary);
    if (!first || !second)
        throw PublishError("cannot read " + (first ? b : a).string());
    std::vector<char> left(1 << 16), right(1 << 16);
    for (;;) {
        first.read(left.data(), static_cast<std::streamsize>(left.size()));
        second.read(right.data(), static_cast<std::streamsize>(right.size()));
        std::streamsize count = first.gcount();
        // Only the first count bytes are compared: after a short read the rest of the buffers is
        // left over from the piece before.
        if (count != second.gcount() || !std::equal(left.begin(), left.begin() + count, right.begin()))
            return false;
        if (first.bad() || second.bad())
            throw PublishError("cannot read " + (first.bad() ? a : b).string());
        // Same sizes: a short piece is the end of both files.
        if (count < static_cast<std::streamsize>(left.size()))
            return true;
    }
}

} // namespace Dravik::Publish
