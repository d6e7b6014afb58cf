/*
 * Prepares the new bytes under a temporary name beside the target, then renames that over the
 * target in one atomic step. Permissions and flush come before the rename, so that the target's
 * name does not lead to data still on its way to disk. The move renames source itself and falls
 * back to the copy between file systems.
 */
#include "system/FileReplace.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace fs = std::filesystem;

namespace Dravik {

namespace {

constexpr const char* temporarySuffix = ".drk-tmp";

[[noreturn]] void fail(const char* what, const fs::path& path, int error) {
    throw fs::filesystem_error(what, path, std::error_code(error, std::generic_category()));
}

void flushToDisk(const fs::path& path) {
    int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        fail("cannot open for flushing", path, errno);
    int flushed = ::fsync(descriptor);
    // Saved before close, which may change errno.
    int error = errno;
    ::close(descriptor);
    if (flushed != 0)
        fail("cannot flush", path, error);
}

// The status of an existing regular target, after refusing a read-only one; not_found when there is none.
fs::file_status checkedTargetStatus(const fs::path& target) {
    std::error_code error;
    fs::file_status status = fs::symlink_status(target, error);
    // The status is that of a link itself, so a link as target is neither refused here nor lends
    // its permissions.
    if (fs::is_regular_file(status) &&
        (status.permissions() &
         (fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write)) == fs::perms::none)
        fail("read-only target", target, EACCES);
    return status;
}

void keepTargetPermissions(const fs::path& file, const fs::file_status& targetStatus) {
    if (fs::is_regular_file(targetStatus))
        fs::permissions(file, targetStatus.permissions() & fs::perms::mask, fs::perm_options::replace);
}

} // namespace

fs::path replacementTemporaryPath(const fs::path& target) {
    fs::path temporary = target;
    temporary += temporarySuffix;
    return temporary;
}

bool isReplacementTemporaryPath(const fs::path& path) {
    const std::string name = path.filename().string();
    const std::string suffix = temporarySuffix;
    // Strictly longer: the bare suffix is no temporary name, as it has no target name before it.
    return name.size() > suffix.size() &&
           name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
}

void replaceFileWithCopy(const fs::path& source, const fs::path& target) {
    fs::file_status targetStatus = checkedTargetStatus(target);
    fs::path temporary = replacementTemporaryPath(target);
    // copy_file refuses an existing destination, so a leftover of an interrupted attempt has to go
    // first.
    fs::remove(temporary);
    try {
        fs::copy_file(source, temporary);
        keepTargetPermissions(temporary, targetStatus);
        flushToDisk(temporary);
        fs::rename(temporary, target);
    } catch (...) {
        // With an error code the removal does not throw, and the first exception is the one passed
        // on.
        std::error_code error;
        fs::remove(temporary, error);
        throw;
    }
}

void replaceFileWithContent(const fs::path& target, std::string_view content) {
    const fs::path temporary = replacementTemporaryPath(target);
    mode_t mode = 0666;
    struct stat previous {};
    if (::stat(target.c_str(), &previous) == 0)
        mode = previous.st_mode & 07777;

    int descriptor = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (descriptor < 0)
        fail("cannot create", temporary, errno);
    int error = 0;
    while (!content.empty()) {
        ssize_t count = ::write(descriptor, content.data(), content.size());
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0) {
            // A count of zero sets no errno; with error left at 0 the incomplete file would be
            // renamed over the target.
            error = count < 0 ? errno : EIO;
            break;
        }
        content.remove_prefix(static_cast<std::size_t>(count));
    }
    if (error == 0 && ::fsync(descriptor) != 0)
        error = errno;
    // Closed after a failure too, but the first error is the one reported.
    if (::close(descriptor) != 0 && error == 0)
        error = errno;
    if (error == 0 && ::rename(temporary.c_str(), target.c_str()) != 0)
        error = errno;
    if (error != 0) {
        ::unlink(temporary.c_str());
        fail("cannot write", target, error);
    }
}

void replaceFileWithMove(const fs::path& source, const fs::path& target) {
    fs::file_status targetStatus = checkedTargetStatus(target);
    std::error_code error;
    // Two names of one file: there is nothing to move. A missing target gives false and the move
    // goes on.
    if (fs::equivalent(source, target, error))
        return;
    keepTargetPermissions(source, targetStatus);
    flushToDisk(source);
    if (::rename(source.c_str(), target.c_str()) == 0)
        return;
    // EXDEV means two file systems, where only a copy helps; any other error is final.
    if (errno != EXDEV)
        fail("cannot rename", target, errno);
    replaceFileWithCopy(source, target);
}

} // namespace Dravik
