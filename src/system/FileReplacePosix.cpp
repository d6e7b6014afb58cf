#include "system/FileReplace.h"

#include <cerrno>
#include <fcntl.h>
#include <system_error>
#include <unistd.h>

namespace fs = std::filesystem;

namespace Dravik {

namespace {

[[noreturn]] void fail(const char* what, const fs::path& path, int error) {
    throw fs::filesystem_error(what, path, std::error_code(error, std::generic_category()));
}

void flushToDisk(const fs::path& path) {
    int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        fail("cannot open for flushing", path, errno);
    int flushed = ::fsync(descriptor);
    int error = errno;
    ::close(descriptor);
    if (flushed != 0)
        fail("cannot flush", path, error);
}

} // namespace

fs::path replacementTemporaryPath(const fs::path& target) {
    fs::path temporary = target;
    temporary += ".drk-tmp";
    return temporary;
}

void replaceFileWithCopy(const fs::path& source, const fs::path& target) {
    std::error_code error;
    fs::file_status targetStatus = fs::symlink_status(target, error);
    if (fs::is_regular_file(targetStatus) &&
        (targetStatus.permissions() &
         (fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write)) == fs::perms::none)
        fail("read-only target", target, EACCES);

    fs::path temporary = replacementTemporaryPath(target);
    fs::remove(temporary);
    try {
        fs::copy_file(source, temporary);
        flushToDisk(temporary);
        fs::rename(temporary, target);
    } catch (...) {
        fs::remove(temporary, error);
        throw;
    }
}

} // namespace Dravik
