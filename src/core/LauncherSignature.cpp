/*
 * Checks Ed25519 signatures with OpenSSL against a list of public keys given as base64 text.
 * verifyFile loads a file into memory and hands its bytes to verifyBytes, which splits the key
 * list, decodes the signature, then tries the keys in turn until one accepts it. A refusal returns
 * false with a reason for the caller. The functions share no state, so calls do not depend on each
 * other.
 */
#include "core/LauncherSignature.h"

#include <filesystem>
#include <fstream>
#include <memory>
#include <openssl/evp.h>
#include <vector>

namespace Dravik {

namespace {

// Sizes after decoding. In base64 a key takes 44 characters ending in one "=", a signature 88
// ending in two.
constexpr size_t publicKeySize = 32;
constexpr size_t signatureSize = 64;

// Gives the six-bit value of a base64 character, 'b' being 27, or -1 for any other. "=" is among
// the others, so padding in the wrong place is refused.
int base64Value(char c) {
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

} // namespace

bool LauncherSignature::decodeBase64(const std::string& text, std::string& bytes) {
    bytes.clear();
    // Past this test the text has at least four characters, so looking at its last two stays in
    // range.
    if (text.empty() || text.size() % 4 != 0)
        return false;
    size_t padding = 0;
    if (text[text.size() - 1] == '=')
        padding = text[text.size() - 2] == '=' ? 2 : 1;
    for (size_t i = 0; i < text.size(); i += 4) {
        unsigned value = 0;
        for (size_t j = 0; j < 4; ++j) {
            char c = text[i + j];
            // Padding counts only at the end of the last group: with two "=" signs, at j = 2 and
            // 3.
            bool inPadding = i + 4 == text.size() && j >= 4 - padding;
            int digit = inPadding ? (c == '=' ? 0 : -1) : base64Value(c);
            if (digit < 0)
                return false;
            value = value << 6 | static_cast<unsigned>(digit);
        }
        // Four digits make 24 bits, cut into three bytes from the top. "TWE=" gives 19, 22, 4 and
        // 0, that is 0x4D6100; the resize after the loop drops the last byte and leaves "Ma".
        bytes.push_back(static_cast<char>(value >> 16 & 0xff));
        bytes.push_back(static_cast<char>(value >> 8 & 0xff));
        bytes.push_back(static_cast<char>(value & 0xff));
    }
    bytes.resize(bytes.size() - padding);
    return true;
}

std::vector<std::string> LauncherSignature::splitKeys(const std::string& publicKeysBase64) {
    std::vector<std::string> keys;
    std::size_t start = 0;
    // start may equal the size, after a trailing comma or for an empty text; substr then gives an
    // empty item, which is dropped.
    while (start <= publicKeysBase64.size()) {
        std::size_t comma = publicKeysBase64.find(',', start);
        std::size_t end = comma == std::string::npos ? publicKeysBase64.size() : comma;
        std::string key = publicKeysBase64.substr(start, end - start);
        const auto first = key.find_first_not_of(" \t\r\n");
        if (first != std::string::npos)
            keys.push_back(key.substr(first, key.find_last_not_of(" \t\r\n") - first + 1));
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    return keys;
}

bool LauncherSignature::verifyBytes(std::string_view bytes, const std::string& signatureBase64,
                                    const std::string& publicKeysBase64, std::string& reason) {
    const std::vector<std::string> keys = splitKeys(publicKeysBase64);
    if (keys.empty()) {
        reason = "no launcher public key in this build";
        return false;
    }
    std::string signature;
    if (signatureBase64.empty()) {
        reason = "no signature given";
        return false;
    }
    if (!decodeBase64(signatureBase64, signature) || signature.size() != signatureSize) {
        reason = "the signature is not an Ed25519 signature";
        return false;
    }
    bool anyKey = false;
    for (const std::string& text : keys) {
        std::string key;
        // A malformed key is skipped rather than fatal, so one bad item in the list does not
        // disable the others.
        if (!decodeBase64(text, key) || key.size() != publicKeySize)
            continue;
        // The smart pointers free the OpenSSL objects on every way out of the loop body, including
        // continue and the early return.
        std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> publicKey(
            EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                        reinterpret_cast<const unsigned char*>(key.data()), key.size()),
            &EVP_PKEY_free);
        std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
        // The digest argument is null because Ed25519 does its own hashing; OpenSSL refuses a
        // separate digest here. Only a result of exactly 1 is success, since errors may also be
        // negative.
        if (!publicKey || !context ||
            EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, publicKey.get()) != 1)
            continue;
        anyKey = true;
        // Any trusted key will do: a publisher moving to a new key signs with it before the old one goes.
        if (EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(signature.data()),
                             signature.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                             bytes.size()) == 1)
            return true;
    }
    // anyKey separates a signature that no usable key accepted from a list in which no key could
    // be used at all.
    reason = anyKey ? "the signature does not match the signed bytes under any trusted key"
                    : "the launcher public key is not a raw Ed25519 key";
    return false;
}

bool LauncherSignature::verifyFile(const std::string& filePath, const std::string& signatureBase64,
                                   const std::string& publicKeysBase64, std::string& reason) {
    // verifyBytes tests both again, but checking here avoids loading a file that could not be
    // verified anyway and gives a reason worded for the launcher.
    if (splitKeys(publicKeysBase64).empty()) {
        reason = "no launcher public key in this build";
        return false;
    }
    if (signatureBase64.empty()) {
        reason = "no signature for the new launcher";
        return false;
    }
    // Ed25519 signs the whole message at once: the file is held in one buffer of exactly its size (the
    // caller has bounded that size and checked the hash of the bytes first).
    std::error_code error;
    const auto size = std::filesystem::file_size(filePath, error);
    std::ifstream in(filePath, std::ios::binary);
    if (error || !in) {
        reason = "cannot read " + filePath;
        return false;
    }
    std::string content;
    // resize throws bad_alloc or length_error when the size is too large; both become an ordinary
    // refusal.
    try {
        content.resize(static_cast<std::size_t>(size));
    } catch (const std::exception&) {
        reason = "not enough memory to read " + filePath;
        return false;
    }
    in.read(content.data(), static_cast<std::streamsize>(content.size()));
    // The file may change between the size query and the read. A low count means it shrank, and a
    // byte left after the expected size means it grew; either way the buffer is not the whole
    // file.
    if (static_cast<std::uintmax_t>(in.gcount()) != size || in.peek() != std::ifstream::traits_type::eof()) {
        reason = "cannot read " + filePath + " whole";
        return false;
    }
    return verifyBytes(content, signatureBase64, publicKeysBase64, reason);
}

} // namespace Dravik
