/*
 * Checks that an output may be written, reserves a hidden temporary name beside the target, and
 * moves the finished output into place with a rename. A caller constructs the object, writes to
 * the temporary path and calls commit() last; the flag set there tells the destructor whether to
 * delete the temporary output.
 */
#include "publish/StagedOutput.h"

#include "publish/PublishError.h"

#include <atomic>
#include <system_error>
#include <unistd.h>

namespace fs = std::filesystem;

namespace Dravik::Publish {

namespace {

std::atomic<unsigned> stagedCount{0};

} // namespace

void checkOutputFree(const fs::path& target, bool replace) {
    std::error_code error;
    // symlink_status looks at the link itself, so a dangling link counts as existing.
    if (fs::symlink_status(target, error).type() != fs::file_type::not_found && !replace)
        throw PublishError(target.string() + " exists already (--force replaces it)");
    fs::path parent = target.parent_path().empty() ? fs::path(".") : target.parent_path();
    if (!fs::is_directory(parent, error))
        throw PublishError("output folder " + parent.string() + " does not exist");
}

StagedOutput::StagedOutput(fs::path target, bool replace) : final(std::move(target)), replace(replace) {
    checkOutputFree(final, replace);
    fs::path parent = final.parent_path().empty() ? fs::path(".") : final.parent_path();
    // The first output out/app.zip of process 4242 gets out/.app.zip.tmp-4242-0; staying in the
    // target's folder lets commit() rename instead of copy.
    temporary = parent / ("." + final.filename().string() + ".tmp-" + std::to_string(::getpid()) + "-" +
                          std::to_string(stagedCount++));
    std::error_code error;
    fs::remove_all(temporary, error);
}

StagedOutput::~StagedOutput() {
    if (committed)
        return;
    std::error_code error;
    fs::remove_all(temporary, error);
}

void StagedOutput::commit() {
    std::error_code error;
    // A folder cannot be renamed over a folder that has content: the old one goes aside first and is
    // removed once the new one is in place.
    fs::path aside;
    // A file written over a plain file or a link skips this step, since rename replaces those
    // directly.
    if (replace && fs::is_directory(final, error) && !fs::is_symlink(final, error)) {
        aside = temporary;
        aside += ".old";
        fs::rename(final, aside, error);
        if (error)
            throw PublishError("cannot replace " + final.string() + ": " + error.message());
    }
    fs::rename(temporary, final, error);
    if (error) {
        if (!aside.empty()) {
            std::error_code ignored;
            fs::rename(aside, final, ignored);
        }
        throw PublishError("cannot write " + final.string() + ": " + error.message());
    }
    committed = true;
    if (!aside.empty())
        fs::remove_all(aside, error);
}

} // namespace Dravik::Publish
