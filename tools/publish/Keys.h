#pragma once

#include <filesystem>
#include <string>

namespace Dravik::Publish {

// Makes an Ed25519 key pair: the private key in PEM form at `privateKey`, readable by its owner only, and
// its public key as the base64 of the raw 32 bytes (the form of the build setting), also written beside it
// as "<privateKey>.pub". Returns the public key.
std::string generateKeyPair(const std::filesystem::path& privateKey, bool replace);

// Base64 of the Ed25519 signature of the file's bytes. Fails when the key is not an Ed25519 private key.
std::string signFile(const std::filesystem::path& privateKey, const std::filesystem::path& file);
// The same for bytes held in memory (a configuration, signed exactly as it is served).
std::string signBytes(const std::filesystem::path& privateKey, const std::string& bytes);

// The public key (base64 of the raw 32 bytes) of an Ed25519 private key.
std::string publicKeyOf(const std::filesystem::path& privateKey);

std::string base64(const std::string& bytes);

// Writes a small text file under a temporary name with the given mode, then renames it into place.
void writeTextFile(const std::filesystem::path& file, const std::string& text, unsigned mode, bool replace);

} // namespace Dravik::Publish
