#include "core/SignedConfig.h"

#include "support/TestSigning.h"
#include "xml/PatchConfig.h"

#include <gtest/gtest.h>

using namespace std::chrono;
using namespace std::chrono_literals;

namespace Dravik::Test {
namespace {

const std::string sha = std::string(64, 'c');

std::string document(const std::string& rootExtra, const std::string& pathAttributes) {
    return "<?xml version=\"1.0\"?>\n<Dravik version=\"0.72\" path=\"http://h/\" win=\"Dravik.exe\"" +
           rootExtra + ">\n  <version>1.1</version>\n  <file type=\"patch\"><path crc=\"00C0FFEE\"" +
           pathAttributes + ">http://h/files/p.7z</path></file>\n</Dravik>\n";
}

TEST(SignedConfigTest, ExpiryIsOneUtcFormToTheSecond) {
    const sys_days day = 2027y / January / 31;
    struct Row {
        const char* text;
        std::optional<system_clock::time_point> time;
    };
    const std::vector<Row> rows = {
        {"2027-01-31T12:34:56Z", day + 12h + 34min + 56s},
        {"2027-01-31T00:00:00Z", day},
        {"2024-02-29T23:59:59Z", sys_days{2024y / February / 29} + 23h + 59min + 59s},
        {"2023-02-29T00:00:00Z", std::nullopt},
        {"2027-13-01T00:00:00Z", std::nullopt},
        {"2027-01-31T24:00:00Z", std::nullopt},
        {"2027-01-31T12:34:56", std::nullopt},
        {"2027-01-31T12:34:56+01:00", std::nullopt},
        {"2027-01-31 12:34:56Z", std::nullopt},
        {"2027-1-31T12:34:56Z", std::nullopt},
        {" 2027-01-31T12:34:56Z", std::nullopt},
        {"", std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        auto time = SignedConfig::parseUtc(row.text);
        EXPECT_EQ(time.has_value(), row.time.has_value());
        if (time && row.time) {
            EXPECT_EQ(*time, *row.time);
            EXPECT_EQ(SignedConfig::formatUtc(*time), row.text);
        }
    }
    // Fractions of a second are dropped when written.
    EXPECT_EQ(SignedConfig::formatUtc(day + 1500ms), "2027-01-31T00:00:01Z");
}

// The leeway lets a clock a little ahead in; a configuration replayed after that is refused.
TEST(SignedConfigTest, SignedContentNeedsAnExpiryNotPastAndEveryArchivesSizeAndHash) {
    const system_clock::time_point expiry = sys_days{2027y / January / 31} + 12h;
    const std::string expires = " expires=\"2027-01-31T12:00:00Z\"";
    const std::string signedPath = " size=\"10\" sha256=\"" + sha + "\"";
    struct Row {
        const char* name;
        std::string text;
        system_clock::time_point now;
        std::string refusal;
    };
    const std::vector<Row> rows = {
        {"a month before", document(expires, signedPath), expiry - days(30), ""},
        {"at the expiry", document(expires, signedPath), expiry, ""},
        {"a clock ten minutes ahead", document(expires, signedPath), expiry + 10min, ""},
        {"within the leeway", document(expires, signedPath), expiry + SignedConfig::expiryLeeway, ""},
        {"past the leeway", document(expires, signedPath), expiry + SignedConfig::expiryLeeway + 1s,
         "expired on 2027-01-31T12:00:00Z (the clock of this computer reads 2027-01-31T14:00:01Z)"},
        {"a replay a week later", document(expires, signedPath), expiry + days(7), "expired on"},
        {"no expiry", document("", signedPath), expiry - days(1), "no expiry"},
        {"unreadable expiry", document(" expires=\"next month\"", signedPath), expiry - days(1),
         "unreadable expiry \"next month\""},
        {"no size", document(expires, " sha256=\"" + sha + "\""), expiry,
         "no signed size for http://h/files/p.7z"},
        {"size that is no number", document(expires, " size=\"ten\" sha256=\"" + sha + "\""), expiry,
         "no signed size"},
        {"no hash", document(expires, " size=\"10\""), expiry, "no signed SHA-256 for http://h/files/p.7z"},
        {"short hash", document(expires, " size=\"10\" sha256=\"" + sha.substr(2) + "\""), expiry,
         "no signed SHA-256"},
        {"hash that is not hexadecimal",
         document(expires, " size=\"10\" sha256=\"" + std::string(64, 'g') + "\""), expiry,
         "no signed SHA-256"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        PatchConfig::destroy();
        PatchConfig& config = PatchConfig::instance();
        ASSERT_TRUE(config.parse(row.text)) << config.getErrorMessage();
        std::string refusal;
        EXPECT_EQ(SignedConfig::checkContent(config, row.now, refusal), row.refusal.empty()) << refusal;
        EXPECT_NE(refusal.find(row.refusal), std::string::npos) << refusal;
    }
    PatchConfig::destroy();
}

TEST(SignedConfigTest, SignatureCoversTheExactBytesUnderAnyTrustedKey) {
    const std::string text = document(" expires=\"2027-01-31T12:00:00Z\"", "");
    const std::string signature = signBytes(testSigningKey(), text);
    const std::string other = signBytes(otherSigningKey(), text);
    const std::string key = publicKeyOf(testSigningKey());
    const std::string otherKey = publicKeyOf(otherSigningKey());
    struct Row {
        const char* name;
        std::string text;
        std::string signatureFile;
        std::string keys;
        std::string refusal;
    };
    const std::vector<Row> rows = {
        {"as served, with its newline", text, signature + "\n", key, ""},
        {"written on another system", text, signature + "\r\n", key, ""},
        {"second trusted key", text, other + "\n", key + "," + otherKey, ""},
        {"one byte more", text + " ", signature, key, "signature refused: the signature does not match"},
        {"line ends changed", document(" expires=\"2027-01-31T12:00:00Z\"\r", ""), signature, key,
         "does not match"},
        {"untrusted key", text, other, key, "does not match the signed bytes under any trusted key"},
        {"empty file", text, "\n", key, "no signature given"},
        {"not base64", text, "not a signature", key, "not an Ed25519 signature"},
        {"no key in the build", text, signature, "", "no launcher public key"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::string refusal;
        EXPECT_EQ(SignedConfig::checkSignature(row.text, row.signatureFile, row.keys, refusal),
                  row.refusal.empty());
        EXPECT_NE(refusal.find(row.refusal), std::string::npos) << refusal;
    }
    EXPECT_EQ(SignedConfig::signatureAddress("http://h/games/kelto/updater/windows/kelto_1.0.xml"),
              "http://h/games/kelto/updater/windows/kelto_1.0.xml.sig");
}

} // namespace
} // namespace Dravik::Test
