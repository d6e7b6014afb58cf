/*
 * Loads, creates and applies Ed25519 keys through OpenSSL, and holds the base64 and file helpers
 * this needs. A passphrase travels through one callback, which OpenSSL calls while it reads or
 * writes an encrypted key; a PassphraseSource carries the answer in and the reason for a failure
 * out. Reading a key checks the file's permissions before any passphrase is asked, then its type,
 * and keeps the key for later signatures. Making a pair encodes both halves in memory first and
 * writes the private file before the public one.
 */
#include "publish/Keys.h"

#include "core/LauncherSignature.h"
#include "publish/PublishError.h"
#include "publish/StagedOutput.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ui.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace Dravik::Publish {

namespace {

using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;

// A secret that others on the machine may read is no secret, and one they may write is not the owner's.
void checkPrivate(const fs::path& file, const char* what) {
    // The status call follows symbolic links, so the mode judged is that of the file finally read.
    // With the error code, a missing file becomes a PublishError naming it instead of a filesystem
    // exception.
    std::error_code error;
    fs::perms mode = fs::status(file, error).permissions();
    if (error)
        throw PublishError("cannot read " + std::string(what) + " " + file.string() + ": " + error.message());
    const fs::perms shared = fs::perms::group_all | fs::perms::others_all;
    // One shared bit is enough to refuse: 0640 leaves 0040 after the mask, while 0600 and 0400
    // leave nothing.
    if ((mode & shared) != fs::perms::none) {
        char octal[8];
        std::snprintf(octal, sizeof octal, "%04o", static_cast<unsigned>(mode) & 07777);
        throw PublishError(std::string(what) + " " + file.string() +
                           " can be read or changed by other users (mode " + octal + "): chmod 600 " +
                           file.string());
    }
}

std::string firstLine(const fs::path& file) {
    std::string text = readWholeFile(file);
    // Cutting at either character handles files with CRLF line ends: "secret\r\nnote" gives
    // "secret". Without a line break the search returns npos and the whole text is kept.
    text = text.substr(0, text.find_first_of("\r\n"));
    return text;
}

// The passphrase of one key, asked at most once: the decoders may ask again for each form they try.
struct PassphraseSource {
    explicit PassphraseSource(fs::path file) : file(std::move(file)) {}
    // Overwrites the characters before the string releases its memory; a plain clear could leave
    // them there or be optimised away.
    ~PassphraseSource() { OPENSSL_cleanse(passphrase.data(), passphrase.size()); }
    fs::path file;
    bool asked = false;
    std::string passphrase;
    // Exceptions must not pass through OpenSSL's C code, so the callback leaves its message here
    // and the code that called OpenSSL throws it afterwards.
    std::string failure;
};

// A terminal to ask on: without one (a cron job, a pipeline) nothing is prompted and the key fails at once.
bool hasTerminal() {
    std::ifstream terminal("/dev/tty");
    return terminal.is_open();
}

// OpenSSL asks for the passphrase only when the key is encrypted.
int passphraseCallback(char* buffer, int size, int verify, void* data) {
    auto* source = static_cast<PassphraseSource*>(data);
    // A failure is final: a later call for the same key gives up at once instead of prompting or
    // reading the file again.
    if (!source->failure.empty())
        return -1;
    if (!source->asked) {
        source->asked = true;
        if (!source->file.empty()) {
            try {
                checkPrivate(source->file, "the passphrase file");
                source->passphrase = firstLine(source->file);
            } catch (const PublishError& error) {
                source->failure = error.what();
                return -1;
            }
        } else {
            // The extra byte leaves room for the terminating zero after the longest input that the
            // prompt accepts. A nonzero verify makes OpenSSL ask twice and compare; it is set when
            // a key is written.
            std::vector<char> typed(static_cast<std::size_t>(size) + 1, '\0');
            if (!hasTerminal() ||
                EVP_read_pw_string(typed.data(), size, "Passphrase of the key: ", verify) != 0) {
                source->failure = "no passphrase (give it with --passphrase-file FILE, or run on a terminal)";
                return -1;
            }
            source->passphrase = typed.data();
            OPENSSL_cleanse(typed.data(), typed.size());
        }
        // Keeps the copy below within OpenSSL's buffer: with a size of 1024, 1023 bytes pass and
        // 1024 are refused. Refusing an empty passphrase also keeps a new key from being encrypted
        // with nothing.
        if (source->passphrase.empty() || source->passphrase.size() >= static_cast<std::size_t>(size)) {
            source->failure = "the passphrase is empty or too long";
            return -1;
        }
    }
    // OpenSSL takes the returned length and needs no terminating zero.
    std::memcpy(buffer, source->passphrase.data(), source->passphrase.size());
    return static_cast<int>(source->passphrase.size());
}

std::string rawPublicKey(EVP_PKEY* key) {
    unsigned char raw[32];
    // Goes in as the room available and comes back as the length written. Anything but 32 bytes is
    // refused, so the returned base64 has 44 characters.
    size_t size = sizeof raw;
    if (EVP_PKEY_get_raw_public_key(key, raw, &size) != 1 || size != sizeof raw)
        throw PublishError("cannot read the public key");
    return base64(std::string(reinterpret_cast<char*>(raw), size));
}

} // namespace

SigningKey::SigningKey(const fs::path& keyFile, const fs::path& passphraseFile) : file(keyFile) {
    std::unique_ptr<BIO, decltype(&BIO_free)> in(BIO_new_file(file.c_str(), "r"), &BIO_free);
    if (!in)
        throw PublishError("cannot read the key " + file.string());
    // Whatever else the file holds, a private key in it must be its owner's alone, encrypted or not.
    if (readWholeFile(file).find("PRIVATE KEY-----") != std::string::npos)
        checkPrivate(file, "the private key");
    PassphraseSource source(passphraseFile);
    Key read(PEM_read_bio_PrivateKey(in.get(), nullptr, &passphraseCallback, &source), &EVP_PKEY_free);
    // The source tells the cases apart: a stored failure means no passphrase could be supplied,
    // asked without a failure means one was supplied but no key came out, and neither means
    // OpenSSL found no encrypted key to ask about.
    if (!read) {
        if (!source.failure.empty())
            throw PublishError(file.string() + " is encrypted: " + source.failure);
        if (source.asked)
            throw PublishError(file.string() + " is encrypted and the passphrase does not open it");
        throw PublishError(file.string() + " is not a private key in PEM form (an Ed25519 key is needed)");
    }
    // The PEM reader accepts other kinds too, such as RSA. Refusing them here lets sign and
    // publicKey rely on 64-byte signatures and 32-byte public keys.
    if (EVP_PKEY_id(read.get()) != EVP_PKEY_ED25519)
        throw PublishError(file.string() + " is not an Ed25519 key (launchers are signed with Ed25519)");
    // Copies of a SigningKey share this one OpenSSL key, and the last of them frees it.
    key = std::shared_ptr<EVP_PKEY>(read.release(), &EVP_PKEY_free);
}

std::string SigningKey::sign(const std::string& bytes) const {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    unsigned char signature[64];
    size_t signatureSize = sizeof signature;
    // Ed25519 hashes internally, so the digest argument stays null and the message goes through
    // the one-shot call; the update and final calls do not work with it. The 64-byte result
    // becomes 88 base64 characters.
    if (!context || EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
        EVP_DigestSign(context.get(), signature, &signatureSize,
                       reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()) != 1)
        throw PublishError("cannot sign with " + file.string());
    return base64(std::string(reinterpret_cast<char*>(signature), signatureSize));
}

std::string SigningKey::signFile(const fs::path& signedFile) const {
    return sign(readWholeFile(signedFile));
}

std::string SigningKey::publicKey() const {
    return rawPublicKey(key.get());
}

std::string base64(const std::string& bytes) {
    // Four characters for each started group of three bytes, plus the zero that EVP_EncodeBlock
    // appends. For 32 bytes that is 4 * 11 + 1 = 45, and the resize below drops the zero to leave
    // 44.
    std::string text(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    int length =
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()),
                        reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    text.resize(static_cast<size_t>(length));
    return text;
}

std::string readWholeFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in)
        throw PublishError("cannot read " + file.string());
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad())
        throw PublishError("cannot read " + file.string());
    return content;
}

std::string publicKeyArgument(const std::string& text) {
    std::string key = text;
    std::error_code error;
    // An existing file wins over reading the text as base64. The error code keeps a text that is
    // no usable path from throwing here, so it goes on to the base64 check.
    if (fs::is_regular_file(text, error))
        key = readWholeFile(text);
    const auto first = key.find_first_not_of(" \t\r\n");
    // Removes the newline that ends a .pub file: for " abc\n" first is 1 and the last kept
    // position 3, so three characters remain.
    key = first == std::string::npos ? "" : key.substr(first, key.find_last_not_of(" \t\r\n") - first + 1);
    std::string raw;
    if (!LauncherSignature::decodeBase64(key, raw) || raw.size() != 32)
        throw PublishError("\"" + text +
                           "\" is neither the base64 of a raw Ed25519 public key nor a file holding "
                           "one (keygen writes KEY.pub)");
    return key;
}

void writeTextFile(const fs::path& file, const std::string& text, unsigned mode, bool replace) {
    StagedOutput output(file, replace);
    // Created with its final mode from the start: a private key is never readable by others, not even
    // for a moment.
    int descriptor = ::open(output.path().c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (descriptor < 0)
        throw PublishError("cannot write " + file.string() + ": " + std::strerror(errno));
    size_t done = 0;
    // A write may take just part of the text, so the loop goes on from what was accepted. An
    // interrupted call wrote nothing and is repeated.
    while (done < text.size()) {
        ssize_t count = ::write(descriptor, text.data() + done, text.size() - done);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0) {
            // Saved because close may overwrite errno before the message is built.
            int error = errno;
            ::close(descriptor);
            throw PublishError("cannot write " + file.string() + ": " + std::strerror(error));
        }
        done += static_cast<size_t>(count);
    }
    // The data must be on the disk before commit gives the file its final name; otherwise a crash
    // could leave that name on an empty or partial file.
    if (::fsync(descriptor) != 0 || ::close(descriptor) != 0)
        throw PublishError("cannot write " + file.string() + ": " + std::strerror(errno));
    output.commit();
}

std::string generateKeyPair(const fs::path& privateKey, bool replace, bool encrypt,
                            const fs::path& passphraseFile) {
    fs::path publicFile = privateKey;
    // Appends to the whole name and does not replace an extension: "launcher.pem" gives
    // "launcher.pem.pub".
    publicFile += ".pub";
    // Both names are checked before a key is made or a passphrase asked, so a taken public name is
    // noticed while nothing has been written.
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
    PassphraseSource source(passphraseFile);
    // With no passphrase passed directly, OpenSSL gets it from the callback. The unencrypted form
    // passes no cipher and never calls it.
    bool written = pem && (encrypt ? PEM_write_bio_PrivateKey(pem.get(), key.get(), EVP_aes_256_cbc(),
                                                              nullptr, 0, &passphraseCallback, &source)
                                   : PEM_write_bio_PrivateKey(pem.get(), key.get(), nullptr, nullptr, 0,
                                                              nullptr, nullptr)) == 1;
    if (!written)
        throw PublishError(source.failure.empty() ? "cannot encode the private key"
                                                  : "cannot encrypt the private key: " + source.failure);
    char* data = nullptr;
    // The pointer leads into memory owned by the BIO and has no terminating zero, hence the copy
    // by length.
    long size = BIO_get_mem_data(pem.get(), &data);
    std::string pemText(data, static_cast<size_t>(size));
    std::string publicKey = rawPublicKey(key.get());

    writeTextFile(privateKey, pemText, 0600, replace);
    writeTextFile(publicFile, publicKey + "\n", 0644, replace);
    OPENSSL_cleanse(pemText.data(), pemText.size());
    return publicKey;
}

} // namespace Dravik::Publish
