#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace Dravik {

// What a launcher that verifies updates remembers between runs ("dravik-trust.xml" beside the options):
// the newest publication and key list it has taken and the root keys of that list. The values only grow,
// so a document older than what was seen once is refused for ever after; the file is written whole or not
// at all.
//
//     <trust publication="17" keys="3"><root key="BASE64"/></trust>
class TrustStore {
public:
    explicit TrustStore(std::filesystem::path file) : file(std::move(file)) {}

    // Reads the file. A missing file is a first run (nothing seen, no stored roots). False with `reason`
    // when the file exists but cannot be read: the values are then those of a first run.
    bool load(std::string& reason);

    std::int64_t getPublication() const { return publication; }
    std::int64_t getKeyListNumber() const { return keyListNumber; }
    // The roots of the newest key list taken; empty before the first one (the build's roots hold then).
    const std::vector<std::string>& getRoots() const { return roots; }

    // Takes the newest key list seen: its number and roots replace the stored ones when the number is not
    // below the stored one. Writes the file when anything changed; false with `reason` when it could not
    // be written (the values are kept for this run).
    bool takeKeyList(std::int64_t number, const std::vector<std::string>& listRoots, std::string& reason);
    // Raises the stored publication; writes the file when it grew.
    bool takePublication(std::int64_t number, std::string& reason);

private:
    bool save(std::string& reason) const;

    std::filesystem::path file;
    std::int64_t publication = 0;
    std::int64_t keyListNumber = 0;
    std::vector<std::string> roots;
};

} // namespace Dravik
