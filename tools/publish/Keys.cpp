#include "publish/Keys.h"

#include "publish/PublishError.h"
#include "publish/StagedOutput.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <memory>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace Dravik::Publish {

namespace {

using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;

Key readPrivateKey(const fs::path& file) {
    std::unique_ptr<BIO, decltype(&BIO_free)> in(BIO_new_file(file.c_str(), "r"), &BIO_free);
    if (!in)
        throw PublishError("cannot read the key " + file.string());
    // No passphrase prompt: an encrypted key is refused like any unreadable one.
    auto noPassphrase = [](char*, int, int, void*) { return 0; };
    Key key(PEM_read_bio_PrivateKey(in.get(), nullptr, noPassphrase, nullptr), &EVP_PKEY_free);
    if (!key)
        throw PublishError(file.string() + " is not a private key in PEM form (an Ed25519 key is needed)");
    if (EVP_PKEY_id(key.get()) != EVP_PKEY_ED25519)
        throw PublishError(file.string() + " is not an Ed25519 key (launchers are signed with Ed25519)");
    return key;
}

std::string rawPublicKey(EVP_PKEY* key) {
    unsigned char raw[32];
    size_t size = sizeof raw;
    if (EVP_PKEY_get_raw_public_key(key, raw, &size) != 1 || size != sizeof raw)
        throw PublishError("cannot read the public key");
    return base64(std::string(reinterpret_cast<char*>(raw), size));
}

} // namespace

std::string base64(const std::string& bytes) {
    std::string text(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    int length =
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()),
                        reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    text.resize(static_cast<size_t>(length));
    return text;
}

void writeTextFile(const fs::path& file, const std::string& text, unsigned mode, bool replace) {
    StagedOutput output(file, replace);
    // Created with its final mode from the start: a private key is never readable by others, not even
    // for a moment.
    int descriptor = ::open(output.path().c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (descriptor < 0)
        throw PublishError("cannot write " + file.string() + ": " + std::strerror(errno));
    size_t done = 0;
    while (done < text.size()) {
        ssize_t count = ::write(descriptor, text.data() + done, text.size() - done);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0) {
            int error = errno;
            ::close(descriptor);
            throw PublishError("cannot write " + file.string() + ": " + std::strerror(error));
        }
        done += static_cast<size_t>(count);
    }
    if (::fsync(descriptor) != 0 || ::close(descriptor) != 0)
        throw PublishError("cannot write " + file.string() + ": " + std::strerror(errno));
    output.commit();
}

std::string generateKeyPair(const fs::path& privateKey, bool replace) {
    fs::path publicFile = privateKey;
    publicFile += ".pub";
    checkOutputFree(privateKey, replace);
    checkOutputFree(publicFile, replace);

    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> context(
        EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr), &EVP_PKEY_CTX_free);
    EVP_PKEY* generated = nullptr;
    if (!context || EVP_PKEY_keygen_init(context.get()) != 1 ||
        EVP_PKEY_keygen(context.get(), &generated) != 1)
        throw PublishError("cannot generate an Ed25519 key");
    Key key(generated, &EVP_PKEY_free);

    std::unique_ptr<BIO, decltype(&BIO_free)> pem(BIO_new(BIO_s_mem()), &BIO_free);
    if (!pem || PEM_write_bio_PrivateKey(pem.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1)
        throw PublishError("cannot encode the private key");
    char* data = nullptr;
    long size = BIO_get_mem_data(pem.get(), &data);
    std::string pemText(data, static_cast<size_t>(size));
    std::string publicKey = rawPublicKey(key.get());

    writeTextFile(privateKey, pemText, 0600, replace);
    writeTextFile(publicFile, publicKey + "\n", 0644, replace);
    OPENSSL_cleanse(pemText.data(), pemText.size());
    return publicKey;
}

std::string publicKeyOf(const fs::path& privateKey) {
    Key key = readPrivateKey(privateKey);
    return rawPublicKey(key.get());
}

std::string signBytes(const fs::path& privateKey, const std::string& bytes) {
    Key key = readPrivateKey(privateKey);
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    unsigned char signature[64];
    size_t signatureSize = sizeof signature;
    if (!context || EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
        EVP_DigestSign(context.get(), signature, &signatureSize,
                       reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()) != 1)
        throw PublishError("cannot sign with " + privateKey.string());
    return base64(std::string(reinterpret_cast<char*>(signature), signatureSize));
}

std::string signFile(const fs::path& privateKey, const fs::path& file) {
    readPrivateKey(privateKey);
    std::ifstream in(file, std::ios::binary);
    if (!in)
        throw PublishError("cannot read " + file.string());
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad())
        throw PublishError("cannot read " + file.string());
    return signBytes(privateKey, content);
}

} // namespace Dravik::Publish
