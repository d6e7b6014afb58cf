#pragma once

#include <filesystem>
#include <string_view>

namespace Dravik {

// Puts a copy of source in place of target so that a crash at any moment leaves either the old target or
// the new one, never a half file: the bytes go to a temporary file beside target, are flushed to disk,
// and the temporary file is renamed over target. A target without any write permission is read-only and
// is refused, for every user. The new file keeps the permission bits of the target it replaces (a game
// executable stays executable); a new target keeps those of source. Throws
// std::filesystem::filesystem_error; the temporary file is then gone.
void replaceFileWithCopy(const std::filesystem::path& source, const std::filesystem::path& target);

// Like replaceFileWithCopy, but source itself is flushed and renamed over target when both are on one
// file system, so its bytes are not written twice; source is gone afterwards. Across file systems it
// copies (and leaves source in place).
void replaceFileWithMove(const std::filesystem::path& source, const std::filesystem::path& target);

// Writes content in place of target the same way: beside it, flushed, renamed over it. The new file keeps
// the target's permission bits (a new one gets the usual ones). Unlike the two above it does not refuse a
// read-only target on POSIX systems: the launcher's own settings file is always its to rewrite. Throws
// std::filesystem::filesystem_error naming the file that failed; the temporary file is then gone.
void replaceFileWithContent(const std::filesystem::path& target, std::string_view content);

// The temporary name used beside target.
std::filesystem::path replacementTemporaryPath(const std::filesystem::path& target);

// True for a name that replacementTemporaryPath gives.
bool isReplacementTemporaryPath(const std::filesystem::path& path);

} // namespace Dravik
