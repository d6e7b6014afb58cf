#pragma once

#include <string>

namespace Dravik {

// Proof that a downloaded launcher comes from the publisher: an Ed25519 signature of the file's bytes,
// checked against the public key the launcher was built with.
class LauncherSignature {
public:
    // True when `signatureBase64` is a valid signature of the file's bytes by `publicKeyBase64` (the raw
    // 32-byte key). Otherwise false, with `reason` saying why (no key, no signature, unreadable file...).
    static bool verifyFile(const std::string& filePath, const std::string& signatureBase64,
                           const std::string& publicKeyBase64, std::string& reason);

    // Strict base64 reading (padding required, no blanks). False for any other text.
    static bool decodeBase64(const std::string& text, std::string& bytes);
};

} // namespace Dravik
