#pragma once

#include <filesystem>
#include <string>

namespace Dravik::Test {

// The publisher's keys of the tests: the one the test launchers are built with, and another one.
std::filesystem::path testSigningKey();
std::filesystem::path otherSigningKey();

// Base64 of the raw public key of an Ed25519 private key in PEM form (the build setting's form).
std::string publicKeyOf(const std::filesystem::path& privateKey);

// Base64 of the Ed25519 signature of bytes by a private key in PEM form.
std::string signBytes(const std::filesystem::path& privateKey, const std::string& bytes);

} // namespace Dravik::Test
