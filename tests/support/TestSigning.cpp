/*
 * Supplies the signing keys of the tests and builds signed key lists with them. Fixed keys are
 * handed out as private copies made on first use, while makeKey creates new ones through openssl.
 * For a key list, fill a KeyListPlan, make its text with keyListText, then pass that exact text
 * and the plan's signers to keyListSignatures. Failures in reading, making or using a key are
 * thrown as runtime_error.
 */
#include "support/TestSigning.h"

#include "core/SignedConfig.h"
#include "support/TestTools.h"

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <unistd.h>

namespace fs = std::filesystem;

namespace Dravik::Test {

namespace {

using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;

// A file that cannot be opened gives a null key, so it ends in the same exception as a key of
// another type.
Key readKey(const fs::path& file) {
    std::unique_ptr<BIO, decltype(&BIO_free)> in(BIO_new_file(file.c_str(), "r"), &BIO_free);
    Key key(in ? PEM_read_bio_PrivateKey(in.get(), nullptr, nullptr, nullptr) : nullptr, &EVP_PKEY_free);
    if (!key || EVP_PKEY_id(key.get()) != EVP_PKEY_ED25519)
        throw std::runtime_error("not an Ed25519 private key: " + file.string());
    return key;
}

std::string base64(const unsigned char* bytes, std::size_t size) {
    // Each started group of three bytes takes four characters, and EVP_EncodeBlock adds a
    // terminating zero. For 32 bytes that is 4 * 11 + 1 = 45, cut to 44 below.
    std::string text(4 * ((size + 2) / 3) + 1, '\0');
    int length =
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), bytes, static_cast<int>(size));
    text.resize(static_cast<std::size_t>(length));
    return text;
}

// The repository's key files are checked out readable by all; the tool refuses such keys. Each test
// process works on copies only its user can read, removed when it ends.
class PrivateCopies {
public:
    // The process id in the name keeps test processes running in parallel from sharing, or
    // removing, each other's copies.
    PrivateCopies() : folder(fs::temp_directory_path() / ("dravik-test-keys-" + std::to_string(::getpid()))) {
        fs::create_directories(folder);
        fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace);
    }
    ~PrivateCopies() {
        std::error_code error;
        // The error_code overload is used so that a failed removal does not throw from the
        // destructor.
        fs::remove_all(folder, error);
    }
    fs::path copyOf(const fs::path& source) {
        fs::path copy = folder / source.filename();
        // Copies are told apart by file name alone: a second source with the same name would get
        // the first one's copy.
        if (!fs::exists(copy)) {
            fs::copy_file(source, copy);
            fs::permissions(copy, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
        }
        return copy;
    }

private:
    fs::path folder;
};

// The folder is created on the first request for a key and removed at normal process exit, so
// returned paths must not be used after that.
PrivateCopies& copies() {
    static PrivateCopies instance;
    return instance;
}

} // namespace

fs::path testSigningKey() {
    return copies().copyOf(fs::path(DRAVIK_TEST_DATA_DIR) / "core" / "launcher-test-key.pem");
}

fs::path otherSigningKey() {
    return copies().copyOf(fs::path(DRAVIK_TEST_DATA_DIR) / "core" / "other-key.pem");
}

fs::path buildRootKey() {
    const fs::path key = DRAVIK_TEST_ROOT_KEY;
    if (key.empty() || !fs::exists(key))
        throw std::runtime_error(
            "this build has no root key of its own: configure with -DDRAVIK_TEST_KEYS=ON");
    return key;
}

fs::path makeKey(const fs::path& file) {
    fs::create_directories(file.parent_path());
    // Removing an earlier file first means the new key does not take over its permissions; a
    // missing file is no error here.
    fs::remove(file);
    if (runTool({"openssl", "genpkey", "-algorithm", "ed25519", "-out", file.string()}) != 0)
        throw std::runtime_error("openssl could not make " + file.string());
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
    return file;
}

std::string publicKeyOf(const fs::path& privateKey) {
    Key key = readKey(privateKey);
    unsigned char raw[32];
    std::size_t size = sizeof raw;
    if (EVP_PKEY_get_raw_public_key(key.get(), raw, &size) != 1)
        throw std::runtime_error("cannot read the public key of " + privateKey.string());
    return base64(raw, size);
}

std::string signBytes(const fs::path& privateKey, const std::string& bytes) {
    Key key = readKey(privateKey);
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    unsigned char signature[64];
    std::size_t size = sizeof signature;
    // The digest is null because Ed25519 does its own hashing, and the whole message must go
    // through the one-shot EVP_DigestSign.
    if (!context || EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
        EVP_DigestSign(context.get(), signature, &size, reinterpret_cast<const unsigned char*>(bytes.data()),
                       bytes.size()) != 1)
        throw std::runtime_error("cannot sign with " + privateKey.string());
    return base64(signature, size);
}

// Values are written without XML escaping, which base64 keys do not need; roles must be free of
// markup characters. plan.signers has no effect here.
std::string keyListText(const KeyListPlan& plan) {
    std::string text = "<?xml version=\"1.0\"?>\n<keys number=\"" + std::to_string(plan.number) + "\">\n";
    for (const std::string& root : plan.roots)
        text += "  <root key=\"" + root + "\"/>\n";
    // The time is read once, so entries with the same validFor get the same expiry.
    const auto now = std::chrono::system_clock::now();
    for (const KeyListPlan::Entry& entry : plan.keys)
        text += "  <key role=\"" + entry.role + "\" key=\"" + entry.key + "\" expires=\"" +
                SignedConfig::formatUtc(now + entry.validFor) + "\"/>\n";
    return text + "</keys>\n";
}

// Signatures cover the exact bytes of text, so even a changed line break afterwards invalidates
// them. Lines follow the order of signers.
std::string keyListSignatures(const std::string& text, const std::vector<fs::path>& signers) {
    std::string signatures;
    for (const fs::path& signer : signers)
        signatures += signBytes(signer, text) + "\n";
    return signatures;
}

// The root's key is listed only as a root and the signer's key under the three roles, each with
// the default validity of 365 days. root and signer may be the same file.
KeyListPlan keyListGivingEveryRole(const fs::path& root, const fs::path& signer, std::int64_t number) {
    KeyListPlan plan;
    plan.number = number;
    plan.roots = {publicKeyOf(root)};
    for (const char* role : {"config", "launcher", "freshness"})
        plan.keys.push_back({role, publicKeyOf(signer)});
    plan.signers = {root};
    return plan;
}

} // namespace Dravik::Test
