#pragma once

#include <filesystem>
#include <memory>
#include <string>

typedef struct evp_pkey_st EVP_PKEY;

namespace Dravik::Publish {

// An Ed25519 private key read once from its PEM file and used for every signature of a command, so an
// encrypted key asks for its passphrase once.
class SigningKey {
public:
    // Reads the key, encrypted or not. The passphrase of an encrypted key comes from the first line of
    // `passphraseFile`, or, without one, from the terminal; never from the command line, where other users
    // see it. A key file (or passphrase file) that the group or others may read or write is refused.
    explicit SigningKey(const std::filesystem::path& file, const std::filesystem::path& passphraseFile = {});

    // Base64 of the Ed25519 signature of the bytes.
    std::string sign(const std::string& bytes) const;
    std::string signFile(const std::filesystem::path& file) const;
    // Base64 of the raw 32-byte public key (the form of the build setting and of the key list).
    std::string publicKey() const;
    const std::filesystem::path& path() const { return file; }

private:
    std::filesystem::path file;
    std::shared_ptr<EVP_PKEY> key;
};

// Makes an Ed25519 key pair: the private key in PEM form at `privateKey`, readable by its owner only, and
// its public key as the base64 of the raw 32 bytes, also written beside it as "<privateKey>.pub". With
// `encrypt`, the private key is encrypted (AES-256) with the passphrase of `passphraseFile` or, without
// one, asked twice on the terminal. Returns the public key.
std::string generateKeyPair(const std::filesystem::path& privateKey, bool replace, bool encrypt,
                            const std::filesystem::path& passphraseFile);

// A public key given on the command line: its base64 text, or a file holding it (the ".pub" keygen
// writes). Fails unless it is the base64 of 32 bytes.
std::string publicKeyArgument(const std::string& text);

std::string base64(const std::string& bytes);

// Writes a small text file under a temporary name with the given mode, then renames it into place.
void writeTextFile(const std::filesystem::path& file, const std::string& text, unsigned mode, bool replace);

// The whole content of a file; fails with a one-line message naming it.
std::string readWholeFile(const std::filesystem::path& file);

} // namespace Dravik::Publish
