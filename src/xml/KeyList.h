#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Dravik {

// The publisher's key list ("keys.xml"), signed offline by a root key: which keys may sign what, until
// when. Each list carries a number that grows with every new list, so an older one (with a key since
// revoked) cannot be served again to a launcher that has seen a newer one.
//
//     <keys number="3">
//       <root key="BASE64"/>
//       <key role="config" key="BASE64" expires="2028-01-31T12:00:00Z"/>
//     </keys>
//
// "root" names the root keys from this list on (a root is replaced by a list the old root signs);
// "key" gives a key one role: "config" (patch configurations), "launcher" (the launcher's file) or
// "freshness" (the freshness document). A role this launcher does not know is kept and never used.
class KeyList {
public:
    struct RoleKey {
        std::string role;
        // Base64 of the raw 32-byte Ed25519 public key.
        std::string key;
        // A UTC time in the form of the configurations' "expires", as written.
        std::string expires;
    };

    // Parses the document; on false, getErrorMessage() says why and nothing read is kept.
    bool parse(const std::string& text);

    std::int64_t getNumber() const { return number; }
    const std::vector<std::string>& getRoots() const { return roots; }
    const std::vector<RoleKey>& getKeys() const { return keys; }
    const std::string& getErrorMessage() const { return errorMessage; }

private:
    std::int64_t number = -1;
    std::vector<std::string> roots;
    std::vector<RoleKey> keys;
    std::string errorMessage;
};

} // namespace Dravik
