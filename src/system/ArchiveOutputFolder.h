#pragma once

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace Dravik {

// Writes the items of an archive below one folder, never outside it: every step of an item's path is
// opened without following symbolic links, so neither a crafted name nor a link planted in the folder
// can send a write elsewhere. One item is open at a time.
class ArchiveOutputFolder {
public:
    enum Result {
        Ok = 0,
        CannotCreate = 16,
        CannotWrite = 17,
        CannotClose = 18,
        Unsafe = 19,
    };

    explicit ArchiveOutputFolder(const std::string& folder);
    ~ArchiveOutputFolder();
    ArchiveOutputFolder(const ArchiveOutputFolder&) = delete;
    ArchiveOutputFolder& operator=(const ArchiveOutputFolder&) = delete;

    // Creates the missing folders of the item (an existing one is no error) and creates or truncates the
    // file. A file without any write permission counts as read-only and is not replaced. The file is
    // executable when `mode`, the item's permission bits as the archive records them, has an execute bit.
    // An item that collides with one written before by this object is Unsafe, and the file written first
    // stays as it was: a file "a", then "a/b", which no disk can hold both; or a second item that lands on
    // a file this object already wrote (the same name twice, names that differ only in a form the reader
    // or the disk does not tell apart), which would silently keep only one of them.
    Result openItem(const std::vector<std::string>& components, unsigned mode = 0644);
    // Writes at the given offset of the open item; a gap before it reads back as zeros.
    Result write(std::int64_t offset, const void* data, std::size_t size);
    Result closeItem();
    // Closes and removes the open item: a half-written file must not pass for an extracted one.
    void discardItem();

private:
    int folderDescriptor = -1;
    int itemFolderDescriptor = -1;
    int itemDescriptor = -1;
    std::string itemName;
    std::int64_t itemPosition = 0;
    // Relative paths ("a/b") of the folders and files this object made.
    std::set<std::string> created;
    // The identity on disk (volume, file number) of every file this object wrote and kept; a discarded
    // item's is given back, since the system may hand its number to the next file.
    std::set<std::pair<std::uint64_t, std::uint64_t>> writtenFiles;
    std::pair<std::uint64_t, std::uint64_t> itemIdentity{};
};

} // namespace Dravik
