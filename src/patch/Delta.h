#pragma once

#include <filesystem>

namespace Dravik {

// Rebuilds a file from an installed source and a VCDIFF delta (with its window checksums), writing
// outputPath (created or truncated). Decoding is done by the xdelta3 program; what it says on failure
// goes to the log. Returns 0 when the output was produced, otherwise non-zero, and then removes the
// partial output. Memory use does not depend on the file sizes.
int applyDelta(const std::filesystem::path& sourcePath, const std::filesystem::path& deltaPath,
               const std::filesystem::path& outputPath);

// Results of applyDelta besides the program's own non-zero exit status.
inline constexpr int deltaUnreadable = -1;
// The output could not be created or written (no room, no permission): the disk's failure, not the delta's.
inline constexpr int deltaOutputUnwritable = -2;
inline constexpr int deltaProgramNotStarted = -3;

} // namespace Dravik
