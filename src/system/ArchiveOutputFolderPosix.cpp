#include "system/ArchiveOutputFolder.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Dravik {

namespace {

bool isSymbolicLink(int folder, const std::string& name) {
    struct stat info {};
    return ::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode);
}

// Like the read-only attribute of the players' platform: it holds for every user, administrators too.
bool isReadOnlyFile(int folder, const std::string& name) {
    struct stat info {};
    return ::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode) &&
           (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

void startWriteBack(int descriptor) {
#ifdef SYNC_FILE_RANGE_WRITE
    ::sync_file_range(descriptor, 0, 0, SYNC_FILE_RANGE_WRITE);
#else
    (void)descriptor;
#endif
}

// A name taken by another kind of entry, the other entry made by this extraction: the archive's own items
// collide (a file "a" and a file "a/b"), which no disk can hold. Every other failure is the disk's.
bool isCollision(int error) {
    return error == ENOTDIR || error == EEXIST || error == EISDIR;
}

void closeDescriptor(int& descriptor) {
    if (descriptor >= 0)
        ::close(descriptor);
    descriptor = -1;
}

} // namespace

ArchiveOutputFolder::ArchiveOutputFolder(const std::string& folder) {
    folderDescriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

ArchiveOutputFolder::~ArchiveOutputFolder() {
    discardItem();
    closeDescriptor(folderDescriptor);
}

ArchiveOutputFolder::Result ArchiveOutputFolder::openItem(const std::vector<std::string>& components,
                                                          unsigned mode) {
    discardItem();
    if (folderDescriptor < 0 || components.empty())
        return CannotCreate;

    int current = ::dup(folderDescriptor);
    if (current < 0)
        return CannotCreate;
    std::string path;
    for (std::size_t index = 0; index + 1 < components.size(); ++index) {
        const std::string& name = components[index];
        path += (path.empty() ? "" : "/") + name;
        if (::mkdirat(current, name.c_str(), 0755) == 0)
            created.insert(path);
        int next = ::openat(current, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0) {
            const bool collides = isCollision(errno) && created.count(path) != 0;
            Result result = collides || isSymbolicLink(current, name) ? Unsafe : CannotCreate;
            ::close(current);
            return result;
        }
        ::close(current);
        current = next;
    }

    const std::string& leaf = components.back();
    path += (path.empty() ? "" : "/") + leaf;
    if (isSymbolicLink(current, leaf)) {
        ::close(current);
        return Unsafe;
    }
    if (isReadOnlyFile(current, leaf)) {
        ::close(current);
        return CannotCreate;
    }
    const mode_t fileMode = (mode & 0111) != 0 ? 0755 : 0644;
    // Opened without truncation: a file this extraction wrote already must stay as it is.
    int item = ::openat(current, leaf.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, fileMode);
    if (item < 0) {
        const bool collides = isCollision(errno) && created.count(path) != 0;
        Result result = errno == ELOOP || collides ? Unsafe : CannotCreate;
        ::close(current);
        return result;
    }
    struct stat info {};
    if (::fstat(item, &info) != 0) {
        ::close(item);
        ::close(current);
        return CannotCreate;
    }
    const std::pair<std::uint64_t, std::uint64_t> identity{static_cast<std::uint64_t>(info.st_dev),
                                                           static_cast<std::uint64_t>(info.st_ino)};
    if (writtenFiles.count(identity) != 0) {
        ::close(item);
        ::close(current);
        return Unsafe;
    }
    // An existing file keeps its mode when emptied: the item's own decides.
    if (::ftruncate(item, 0) != 0 || ::fchmod(item, fileMode) != 0) {
        ::close(item);
        ::close(current);
        return CannotCreate;
    }
    writtenFiles.insert(identity);
    itemIdentity = identity;
    created.insert(path);
    itemFolderDescriptor = current;
    itemDescriptor = item;
    itemName = leaf;
    itemPosition = 0;
    return Ok;
}

ArchiveOutputFolder::Result ArchiveOutputFolder::write(std::int64_t offset, const void* data,
                                                       std::size_t size) {
    if (itemDescriptor < 0)
        return CannotWrite;
    if (offset != itemPosition) {
        if (::lseek(itemDescriptor, offset, SEEK_SET) < 0)
            return CannotWrite;
        itemPosition = offset;
    }
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t written = ::write(itemDescriptor, bytes, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return CannotWrite;
        bytes += written;
        size -= static_cast<std::size_t>(written);
        itemPosition += written;
    }
    return Ok;
}

ArchiveOutputFolder::Result ArchiveOutputFolder::closeItem() {
    if (itemDescriptor < 0)
        return CannotClose;
    // The installation flushes every file to disk before it renames it into the game; started now, the
    // writing goes on while the next items are decoded, and that flush finds it done.
    startWriteBack(itemDescriptor);
    int closed = ::close(itemDescriptor);
    itemDescriptor = -1;
    if (closed != 0) {
        ::unlinkat(itemFolderDescriptor, itemName.c_str(), 0);
        writtenFiles.erase(itemIdentity);
        closeDescriptor(itemFolderDescriptor);
        return CannotClose;
    }
    closeDescriptor(itemFolderDescriptor);
    return Ok;
}

void ArchiveOutputFolder::discardItem() {
    if (itemDescriptor < 0)
        return;
    closeDescriptor(itemDescriptor);
    ::unlinkat(itemFolderDescriptor, itemName.c_str(), 0);
    writtenFiles.erase(itemIdentity);
    closeDescriptor(itemFolderDescriptor);
}

} // namespace Dravik
