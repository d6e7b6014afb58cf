#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace Dravik {

// Proof that a file or a document comes from the publisher: an Ed25519 signature of its bytes, checked
// against the public keys the launcher was built with. A build may trust several keys (comma-separated),
// so a publisher can sign with a new key before the old one is retired.
class LauncherSignature {
public:
    // True when `signatureBase64` is a valid signature of the file's bytes by one of `publicKeysBase64`
    // (raw 32-byte keys, comma-separated). Otherwise false, with `reason` saying why (no key, no
    // signature, unreadable file...).
    static bool verifyFile(const std::string& filePath, const std::string& signatureBase64,
                           const std::string& publicKeysBase64, std::string& reason);

    // The same for bytes held in memory.
    static bool verifyBytes(std::string_view bytes, const std::string& signatureBase64,
                            const std::string& publicKeysBase64, std::string& reason);

    // The keys of a key list: comma-separated, blanks around each one ignored, empty items dropped.
    static std::vector<std::string> splitKeys(const std::string& publicKeysBase64);

    // Strict base64 reading (padding required, no blanks). False for any other text.
    static bool decodeBase64(const std::string& text, std::string& bytes);
};

} // namespace Dravik
