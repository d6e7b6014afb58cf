#pragma once

#include <cstdint>
#include <string>

namespace Dravik {

// The freshness document ("freshness.xml"): a small document signed again every few hours that names the
// newest game version, the number of the newest publication and of the current key list. A launcher reads
// it on every check, so a mirror frozen on an older release is noticed as soon as the document expires.
//
//     <freshness newest="1.3" publication="1767225600" keys="3" expires="2027-01-31T12:00:00Z"/>
class Freshness {
public:
    // Parses the document; on false, getErrorMessage() says why.
    bool parse(const std::string& text);

    const std::string& getNewest() const { return newest; }
    std::int64_t getPublication() const { return publication; }
    std::int64_t getKeyListNumber() const { return keyListNumber; }
    // As written; SignedConfig reads it.
    const std::string& getExpires() const { return expires; }
    const std::string& getErrorMessage() const { return errorMessage; }

private:
    std::string newest;
    std::int64_t publication = -1;
    std::int64_t keyListNumber = -1;
    std::string expires;
    std::string errorMessage;
};

} // namespace Dravik
