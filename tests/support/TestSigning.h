#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace Dravik::Test {

// The publisher's keys of the tests, as files the publisher tool accepts (readable by their owner only):
// the key the test launchers are built with (their root, which the tests' key lists also give every role),
// and another one.
std::filesystem::path testSigningKey();
std::filesystem::path otherSigningKey();
// The root key this build's own launcher (Dravik.exe) trusts: made by the build (DRAVIK_TEST_KEYS).
std::filesystem::path buildRootKey();
// A new Ed25519 private key (made by openssl) at `file`, readable by its owner only.
std::filesystem::path makeKey(const std::filesystem::path& file);

// Base64 of the raw public key of an Ed25519 private key in PEM form (the build setting's form).
std::string publicKeyOf(const std::filesystem::path& privateKey);

// Base64 of the Ed25519 signature of bytes by a private key in PEM form.
std::string signBytes(const std::filesystem::path& privateKey, const std::string& bytes);

// A key list as the publisher's root signs it.
struct KeyListPlan {
    struct Entry {
        std::string role;
        std::string key;
        std::chrono::system_clock::duration validFor = std::chrono::hours(24 * 365);
    };
    std::int64_t number = 1;
    std::vector<std::string> roots;
    std::vector<Entry> keys;
    // Each signs the list: one signature a line.
    std::vector<std::filesystem::path> signers;
};
// The list's text and its signature file's text.
std::string keyListText(const KeyListPlan& plan);
std::string keyListSignatures(const std::string& text, const std::vector<std::filesystem::path>& signers);
// A list whose root is `root` and that gives `signer` every role, signed by the root.
KeyListPlan keyListGivingEveryRole(const std::filesystem::path& root, const std::filesystem::path& signer,
                                   std::int64_t number = 1);

} // namespace Dravik::Test
