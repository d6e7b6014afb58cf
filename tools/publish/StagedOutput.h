#pragma once

#include <filesystem>

namespace Dravik::Publish {

// An output file or folder written under a temporary name beside its target and renamed over it by
// commit(), so a failure never leaves a half-written output: the destructor removes what was not committed.
class StagedOutput {
public:
    // Fails when the target exists (unless `replace`) or its parent folder does not.
    StagedOutput(std::filesystem::path target, bool replace);
    ~StagedOutput();
    StagedOutput(const StagedOutput&) = delete;
    StagedOutput& operator=(const StagedOutput&) = delete;

    // Where to write; nothing exists there yet.
    const std::filesystem::path& path() const { return temporary; }
    const std::filesystem::path& target() const { return final; }

    void commit();

private:
    std::filesystem::path final;
    std::filesystem::path temporary;
    bool replace;
    bool committed = false;
};

// Fails with a one-line message when `target` exists and may not be replaced.
void checkOutputFree(const std::filesystem::path& target, bool replace);

} // namespace Dravik::Publish
