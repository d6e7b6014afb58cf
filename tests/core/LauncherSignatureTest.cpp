/*
 * Checks the verification of a launcher file against a Base64 signature and a list of public keys,
 * and the Base64 reader by itself. Signatures are made while the test runs, with two private keys
 * from the test data, so one file has a valid signature from each. A table then varies file,
 * signature and key list and looks at both the verdict and a part of the reason given.
 */
#include "core/LauncherSignature.h"
#include "support/Sandbox.h"
#include "support/TestSigning.h"
#include "support/TestTools.h"

#include <fstream>

namespace fs = std::filesystem;

namespace Dravik::Test {
namespace {

const fs::path keyFolder = fs::path(DRAVIK_TEST_DATA_DIR) / "core";

// Trailing line breaks are cut off, as the tests join this text with commas into lists and pass it
// on as a key.
std::string testPublicKey() {
    std::string key = readFile(keyFolder / "launcher-test-key.pub");
    while (!key.empty() && key.back() == '\n')
        key.pop_back();
    return key;
}

class LauncherSignatureTest : public Sandbox {};

TEST_F(LauncherSignatureTest, AcceptsOnlyTheFileSignedByTheBuildKey) {
    // The length is given because the text holds a zero byte that would end it early: 14 + 1 + 11
    // = 26. "changed.exe" has the same length and differs only behind the zero, so reading the
    // file as a C string would make the two look alike.
    writeFile("new.exe", std::string("launcher bytes\0with a zero", 26));
    const std::string signature = signFile(keyFolder / "launcher-test-key.pem", "new.exe");
    ASSERT_FALSE(signature.empty());
    const std::string otherSignature = signFile(keyFolder / "other-key.pem", "new.exe");
    ASSERT_FALSE(otherSignature.empty());
    writeFile("changed.exe", std::string("launcher bytes\0with a one!", 26));

    struct Row {
        const char* file;
        std::string signature;
        std::string key;
        bool accepted;
        const char* reasonPart;
    };
    // The first 44 characters are still valid Base64 but hold 33 bytes, where an Ed25519 signature
    // has 64; "AAAA" gives 3 bytes instead of a key's 32. In a key list, spaces around a key are
    // ignored and an empty place adds no key, so "," alone counts as none.
    const std::vector<Row> rows = {
        {"new.exe", signature, testPublicKey(), true, ""},
        {"changed.exe", signature, testPublicKey(), false, "does not match"},
        {"new.exe", otherSignature, testPublicKey(), false, "does not match"},
        {"new.exe", "", testPublicKey(), false, "no signature"},
        {"new.exe", "not base64 at all", testPublicKey(), false, "not an Ed25519 signature"},
        {"new.exe", signature.substr(0, 44), testPublicKey(), false, "not an Ed25519 signature"},
        {"new.exe", signature, "", false, "no launcher public key"},
        {"new.exe", signature, "AAAA", false, "not a raw Ed25519 key"},
        // A build trusting two keys while the publisher moves from one to the other.
        {"new.exe", otherSignature, testPublicKey() + "," + publicKeyOf(keyFolder / "other-key.pem"), true,
         ""},
        {"new.exe", signature, " " + testPublicKey() + " , " + publicKeyOf(keyFolder / "other-key.pem"), true,
         ""},
        {"changed.exe", otherSignature, testPublicKey() + "," + publicKeyOf(keyFolder / "other-key.pem"),
         false, "does not match"},
        {"new.exe", otherSignature, testPublicKey() + ",", false, "does not match"},
        {"new.exe", signature, ",", false, "no launcher public key"},
        {"missing.exe", signature, testPublicKey(), false, "cannot read"},
    };
    for (const Row& row : rows) {
        std::string reason;
        bool accepted = LauncherSignature::verifyFile(row.file, row.signature, row.key, reason);
        EXPECT_EQ(accepted, row.accepted) << row.file << " / " << row.signature;
        // An empty reasonPart is found in any text, so accepted rows say nothing about the reason.
        EXPECT_NE(reason.find(row.reasonPart), std::string::npos) << reason;
    }
}

TEST(LauncherSignatureBase64, ReadsOnlyStrictBase64) {
    struct Row {
        const char* text;
        bool valid;
        std::string bytes;
    };
    // Strict means groups of four characters, "=" only at the end, no spaces and no empty text.
    // "AAEC/+8=" is eight characters with one pad, so 6 - 1 = 5 bytes, whose length is given
    // because the first is zero.
    const std::vector<Row> rows = {
        {"TWFu", true, "Man"}, {"TWE=", true, "Ma"},
        {"TQ==", true, "M"},   {"AAEC/+8=", true, std::string("\x00\x01\x02\xff\xef", 5)},
        {"", false, ""},       {"TWF", false, ""},
        {"TW=u", false, ""},   {"T WF", false, ""},
        {"TQ=A", false, ""},
    };
    for (const Row& row : rows) {
        std::string bytes;
        EXPECT_EQ(LauncherSignature::decodeBase64(row.text, bytes), row.valid) << row.text;
        // What the output holds after a refusal is left open here, so callers should not read it.
        if (row.valid) {
            EXPECT_EQ(bytes, row.bytes) << row.text;
        }
    }
}

} // namespace
} // namespace Dravik::Test
