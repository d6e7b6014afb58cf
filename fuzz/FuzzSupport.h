#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

namespace DravikFuzz {

// Moves the process into a fresh temporary folder whose "logs.log" leads to /dev/null: the launcher's log
// writes there, and millions of runs must neither fill the disk nor litter the source tree. Idempotent.
// Corpus and artifact paths given to a target must therefore be absolute.
const std::filesystem::path& workFolder();

// Writes the bytes to a file of the work folder, replacing it; aborts when that fails.
std::filesystem::path writeInput(const std::string& name, const std::uint8_t* data, std::size_t size);

// Stops the run with a message when a property of the code under test does not hold.
[[noreturn]] void fail(const char* what, const std::string& detail);

} // namespace DravikFuzz
