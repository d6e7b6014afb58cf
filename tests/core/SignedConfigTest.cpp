/*
 * Checks the rules by which a launcher accepts a signed configuration, its key list and its
 * freshness document, from the text of a date up to the order of publications. Most tests walk a
 * table: a row builds a small document, passes it to one SignedConfig check, and compares the
 * result with an expected refusal, where an empty text means the document must be taken.
 * Signatures are made on the spot with two test keys. Checks that need a parsed configuration read
 * it from the PatchConfig singleton, so those tests destroy it before each row and once more at
 * the end.
 */
#include "core/SignedConfig.h"

#include "support/TestSigning.h"
#include "xml/Freshness.h"
#include "xml/KeyList.h"
#include "xml/PatchConfig.h"

#include <gtest/gtest.h>

using namespace std::chrono;
using namespace std::chrono_literals;

namespace Dravik::Test {
namespace {

// Has the form of a SHA-256, 64 hexadecimal digits for 32 bytes, and is the hash of no archive
// here. The rows that carry it are taken, so checkContent judges whether a hash is given and well
// formed, not whether a file matches it.
const std::string sha = std::string(64, 'c');

// Both arguments are pasted unescaped just before a tag's closing bracket, so a non-empty one must
// start with a space, as in ` size="10"`. Without it the attribute would run into the quote before
// it and the XML would no longer be well formed.
std::string document(const std::string& rootExtra, const std::string& pathAttributes) {
    return "<?xml version=\"1.0\"?>\n<Dravik version=\"0.72\" path=\"http://h/\" win=\"Dravik.exe\"" +
           rootExtra + ">\n  <version>1.1</version>\n  <file type=\"patch\"><path crc=\"00C0FFEE\"" +
           pathAttributes + ">http://h/files/p.7z</path></file>\n</Dravik>\n";
}

// Runs parseUtc and formatUtc against each other: a text that parses must be written back byte for
// byte. A looser parser that took "2027-1-31" would fail twice, once for having a value and once
// for losing its own spelling.
TEST(SignedConfigTest, ExpiryIsOneUtcFormToTheSecond) {
    const sys_days day = 2027y / January / 31;
    struct Row {
        const char* text;
        // Empty when the text must be refused.
        std::optional<system_clock::time_point> time;
    };
    // The refused rows each break one thing: a day missing from that year (2023 has no 29
    // February, 2024 has), a month or hour out of range, a missing Z, an offset, a space for the
    // T, an unpadded month, a leading space. A 64-bit count of nanoseconds from 1970 ends in 2262,
    // so the year 2200 fits where 9999 does not. One second before 1970 is refused as well.
    const std::vector<Row> rows = {
        {"2027-01-31T12:34:56Z", day + 12h + 34min + 56s},
        {"2027-01-31T00:00:00Z", day},
        {"2024-02-29T23:59:59Z", sys_days{2024y / February / 29} + 23h + 59min + 59s},
        {"2023-02-29T00:00:00Z", std::nullopt},
        {"2200-12-31T23:59:59Z", sys_days{2200y / December / 31} + 23h + 59min + 59s},
        // Beyond what the clock can count: no expiry, never a wrapped-around one.
        {"9999-12-31T23:59:59Z", std::nullopt},
        {"1969-12-31T23:59:59Z", std::nullopt},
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
        // EXPECT_EQ lets the row go on after a mismatch, so both values are tested before they are
        // read; dereferencing an empty optional is undefined.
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
    // The clock time is passed to checkContent as an argument, so the rows move it around this
    // instant and the result does not depend on the day the tests run.
    const system_clock::time_point expiry = sys_days{2027y / January / 31} + 12h;
    // Must name the same instant as expiry above. The document carries only this text, and
    // changing one without the other would shift every row that counts from the expiry.
    const std::string expires = " expires=\"2027-01-31T12:00:00Z\"";
    const std::string signedPath = " size=\"10\" sha256=\"" + sha + "\"";
    struct Row {
        const char* name;
        std::string text;
        system_clock::time_point now;
        std::string refusal;
    };
    // The limit itself still counts as inside: expiry plus the leeway is taken, one second more is
    // refused. The expected message fixes the leeway at two hours, since 12:00:00 + 2 h + 1 s
    // reads 14:00:01. A size or hash that is present but malformed gets the same refusal as a
    // missing one: "ten" is no number, substr(2) leaves 62 digits, and g lies just past the
    // hexadecimal letters.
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
        // Gives the row a new configuration, so an expiry or archive parsed for the row before
        // cannot decide this one. The reference is fetched again after each destroy() and never
        // kept from one row to the next.
        PatchConfig::destroy();
        PatchConfig& config = PatchConfig::instance();
        // ASSERT_TRUE leaves the whole test when a document does not parse, so the rows after it
        // are not run. A row meant to be refused must therefore still be well-formed XML; its
        // fault belongs in the values.
        ASSERT_TRUE(config.parse(row.text)) << config.getErrorMessage();
        std::string refusal;
        EXPECT_EQ(SignedConfig::checkContent(config, row.now, refusal), row.refusal.empty()) << refusal;
        // Looks for a part of the message, so a row may give only its telling words. For a row
        // that is taken the expected text is empty, which find() locates at position 0, and the
        // line above alone decides.
        EXPECT_NE(refusal.find(row.refusal), std::string::npos) << refusal;
    }
    // PatchConfig outlives the test, so the last row's configuration is dropped here before
    // another test in the same process can see it.
    PatchConfig::destroy();
}

// checkSignature works on the text as bytes and needs no parsed configuration, so this test leaves
// PatchConfig alone. The document it signs has neither size nor hash for its archive, which does
// not matter to a signature.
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
    // A newline after the signature, LF or CRLF, is ignored, but a file holding nothing else
    // counts as no signature. The signed text gets no such tolerance: a space at the end, or a
    // carriage return inside the root tag, leaves the XML saying the same and is still refused.
    // Keys are joined with commas and a match under any one is enough, while an empty list refuses
    // instead of letting the text through.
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
    // The suffix goes after the whole name, so ".xml" stays and the signature lies beside its
    // document.
    EXPECT_EQ(SignedConfig::signatureAddress("http://h/games/kelto/updater/windows/kelto_1.0.xml"),
              "http://h/games/kelto/updater/windows/kelto_1.0.xml.sig");
}

// A configuration for players at `installed` offering `game`: its root attributes given whole.
std::string offer(const std::string& rootAttributes, const std::string& game) {
    // Unlike document(), this leaves the root's version attribute to the caller, because the rows
    // vary the launcher version. It has no expiry and no archives: those are for checkContent, and
    // neither checkOrder nor checkFreshness asks for them.
    return "<?xml version=\"1.0\"?>\n<Dravik path=\"http://h/\" win=\"Dravik.exe\"" + rootAttributes +
           ">\n  <version>" + game + "</version>\n</Dravik>\n";
}

// checkOrder compares the document with what this computer already has. The codes tell the cases
// apart: 30908 for a missing or unreadable attribute, 30903 for a document meant for another
// installed version, 30904 for an older publication, 30905 for an older game or launcher that no
// rollback covers.
TEST(SignedConfigTest, ConfigurationIsForTheInstalledVersionOfANewPublicationAndOffersOnlyNewerVersions) {
    struct Row {
        const char* name;
        std::string root;
        std::string game;
        // Empty when no game is installed here.
        std::string installed;
        // The highest publication number taken so far. An equal number passes, so the same
        // publication can be read again; only a lower one is refused.
        std::int64_t seen;
        // The refusal's code and part of its reason; "" when taken.
        std::string code;
        std::string reason;
    };
    // Fits a game at 1.3 and publication 5, so a row using it differs from an accepted one only in
    // the values it sets beside it.
    const std::string bound = " version=\"0.72\" installed=\"1.3\" publication=\"5\"";
    // Versions compare part by part as numbers: 1.10 is newer than 1.9, and 0.100 newer than 0.72.
    // The installed version may be offered again, but 1.03 against 1.3 is neither newer nor the
    // same text and is refused. An empty installed attribute means a first install, while leaving
    // it out is an error. The rollback attribute is a list separated by spaces, and "game" does
    // not cover the launcher. Rows without a valid publication use 0 as the number seen, so age
    // cannot be what refuses them.
    const std::vector<Row> rows = {
        {"the next version, same publication", bound, "1.4", "1.3", 5, "", ""},
        {"the game current", bound, "1.3", "1.3", 5, "", ""},
        {"a newer publication than seen", bound, "1.4", "1.3", 4, "", ""},
        {"no installed version", " version=\"0.72\" publication=\"5\"", "1.4", "1.3", 5, "30908",
         "no installed version (root attribute installed)"},
        {"another version's document", " version=\"0.72\" installed=\"1.0\" publication=\"5\"", "1.1", "1.3",
         5, "30903", "signed for installed version 1.0, the game here is at version 1.3"},
        {"the first install's document in a game folder",
         " version=\"0.72\" installed=\"\" publication=\"5\"", "1.4", "1.3", 5, "30903",
         "signed for a first install, the game here is at version 1.3"},
        {"the first install's document without a game", " version=\"0.72\" installed=\"\" publication=\"5\"",
         "1.4", "", 5, "", ""},
        {"a version's document without a game", bound, "1.4", "", 5, "30903", "no game is installed here"},
        {"no publication", " version=\"0.72\" installed=\"1.3\"", "1.4", "1.3", 0, "30908",
         "no publication number (root attribute publication)"},
        {"a publication that is no number", " version=\"0.72\" installed=\"1.3\" publication=\"-5\"", "1.4",
         "1.3", 0, "30908", "no publication number"},
        {"older than the publication seen", bound, "1.4", "1.3", 6, "30904",
         "publication 5 is older than publication 6, the newest this launcher has taken"},
        {"an older game", bound, "1.2", "1.3", 5, "30905",
         "offers game version 1.2, not newer than the installed 1.3 (no rollback signed)"},
        {"an older game the publisher takes back", bound + " rollback=\"game\"", "1.2", "1.3", 5, "", ""},
        {"the same version written otherwise", bound, "1.03", "1.3", 5, "30905", "offers game version 1.03"},
        {"1.10 after 1.9", " version=\"0.72\" installed=\"1.9\" publication=\"5\"", "1.10", "1.9", 5, "", ""},
        {"1.9 before 1.10", " version=\"0.72\" installed=\"1.10\" publication=\"5\"", "1.9", "1.10", 5,
         "30905", "offers game version 1.9"},
        {"an older launcher", " version=\"0.50\" installed=\"1.3\" publication=\"5\"", "1.3", "1.3", 5,
         "30905", "offers launcher version 0.50, not newer than this launcher's 0.72 (no rollback signed)"},
        {"an older launcher the publisher takes back",
         " version=\"0.50\" installed=\"1.3\" publication=\"5\" rollback=\"game launcher\"", "1.3", "1.3", 5,
         "", ""},
        {"a rollback of the game only",
         " version=\"0.50\" installed=\"1.3\" publication=\"5\" rollback=\"game\"", "1.3", "1.3", 5, "30905",
         "offers launcher version 0.50"},
        {"a newer launcher", " version=\"0.100\" installed=\"1.3\" publication=\"5\"", "1.3", "1.3", 5, "",
         ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        PatchConfig::destroy();
        PatchConfig& config = PatchConfig::instance();
        ASSERT_TRUE(config.parse(offer(row.root, row.game))) << config.getErrorMessage();
        ErrorContainer refusal;
        // "0.72" stands for the running launcher's own version, the one the root's version
        // attribute is compared with.
        EXPECT_EQ(SignedConfig::checkOrder(config, row.installed, "0.72", row.seen, refusal),
                  row.code.empty());
        // number() is 0 while nothing has been refused, so a row that is taken must also leave no
        // code behind. The container is made anew for each row and cannot carry over an earlier
        // code.
        EXPECT_EQ(refusal.number() == 0 ? "" : refusal.display(), row.code) << refusal.message;
        EXPECT_NE(refusal.message.find(row.reason), std::string::npos) << refusal.message;
    }
    PatchConfig::destroy();
}

// A key list needs a signature by a root the launcher already trusts and a number not below the
// one seen. If it names new roots, one of those must sign too, which proves that the new key can
// be used before trust moves to it.
TEST(SignedConfigTest, KeyListIsTakenWhenATrustedRootSignsItAndItIsNotOlder) {
    const std::string root = publicKeyOf(testSigningKey());
    const std::string newRoot = publicKeyOf(otherSigningKey());
    // The config key only fills out the list, and reuses the root's public key. The rows turn on
    // the number and the roots.
    auto list = [&](std::int64_t number, const std::vector<std::string>& roots) {
        KeyListPlan plan;
        plan.number = number;
        plan.roots = roots;
        plan.keys = {{"config", root}};
        return keyListText(plan);
    };
    // Both lists have number 3 and differ only in their roots, so a different result for the two
    // under the same signatures comes from the change of root.
    const std::string same = list(3, {root});
    const std::string moved = list(3, {newRoot});
    struct Row {
        const char* name;
        std::string text;
        std::string signatures;
        std::vector<std::string> trusted;
        std::int64_t seen;
        std::string reason;
    };
    // Signatures by unknown keys do no harm beside a good one: with otherSigningKey first and
    // testSigningKey second the list is taken. After the move the launcher trusts newRoot alone,
    // so the old root's signature no longer suffices, even for a list whose number 3 equals the
    // one seen.
    const std::vector<Row> rows = {
        {"signed by the trusted root", same, keyListSignatures(same, {testSigningKey()}), {root}, 2, ""},
        {"as new as the one seen", same, keyListSignatures(same, {testSigningKey()}), {root}, 3, ""},
        {"older than the one seen",
         same,
         keyListSignatures(same, {testSigningKey()}),
         {root},
         4,
         "key list number 3 is older than number 4, the newest this launcher has taken"},
        {"no signature", same, "\n", {root}, 0, "the key list has no signature"},
        {"signed by another key",
         same,
         keyListSignatures(same, {otherSigningKey()}),
         {root},
         0,
         "not signed by a root key this launcher trusts"},
        {"changed after signing",
         same + " ",
         keyListSignatures(same, {testSigningKey()}),
         {root},
         0,
         "not signed by a root key"},
        {"one of two signatures by the trusted root",
         same,
         keyListSignatures(same, {otherSigningKey(), testSigningKey()}),
         {root},
         0,
         ""},
        {"a new root, signed by the old one only",
         moved,
         keyListSignatures(moved, {testSigningKey()}),
         {root},
         0,
         "names new root keys but none of them signs it"},
        {"a new root, signed by the old one and the new one",
         moved,
         keyListSignatures(moved, {testSigningKey(), otherSigningKey()}),
         {root},
         0,
         ""},
        {"a new root signing alone",
         moved,
         keyListSignatures(moved, {otherSigningKey()}),
         {root},
         0,
         "not signed by a root key this launcher trusts"},
        {"after the move, the new root alone",
         moved,
         keyListSignatures(moved, {otherSigningKey()}),
         {newRoot},
         3,
         ""},
        {"after the move, the old root alone",
         same,
         keyListSignatures(same, {testSigningKey()}),
         {newRoot},
         3,
         "not signed by a root key this launcher trusts"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        KeyList parsed;
        ASSERT_TRUE(parsed.parse(row.text)) << parsed.getErrorMessage();
        ErrorContainer refusal;
        // The signatures are checked against the raw text, while the number and roots come from
        // the parsed list, so both arguments must stem from the same document. The row with a
        // space added parses to the same list and fails on its bytes alone.
        EXPECT_EQ(
            SignedConfig::checkKeyList(row.text, parsed, row.signatures, row.trusted, row.seen, refusal),
            row.reason.empty());
        // Every refusal here shares one code, so the reason text is what tells an old list from a
        // badly signed one.
        EXPECT_EQ(refusal.number() == 0 ? "" : refusal.display(), row.reason.empty() ? "" : "30907");
        EXPECT_NE(refusal.message.find(row.reason), std::string::npos) << refusal.message;
    }
}

// Keys are dropped one at a time when they expire, so a role can pass from one key to the next
// while both are valid. A key whose expiry cannot be read is left out rather than taken as lasting
// for ever.
TEST(SignedConfigTest, KeysHoldTheirRoleUntilTheirExpiryWithTheLeeway) {
    const system_clock::time_point now = sys_days{2027y / January / 31} + 12h;
    KeyList list;
    ASSERT_TRUE(list.parse("<keys number=\"1\"><root key=\"R\"/>"
                           "<key role=\"config\" key=\"A\" expires=\"2027-02-01T00:00:00Z\"/>"
                           "<key role=\"config\" key=\"B\" expires=\"2027-01-31T11:00:00Z\"/>"
                           "<key role=\"config\" key=\"C\" expires=\"2027-01-31T09:59:59Z\"/>"
                           "<key role=\"config\" key=\"D\" expires=\"soon\"/>"
                           "<key role=\"launcher\" key=\"E\" expires=\"2028-01-01T00:00:00Z\"/>"
                           "<key role=\"mirror\" key=\"F\" expires=\"2028-01-01T00:00:00Z\"/></keys>"))
        << list.getErrorMessage();
    // B expired an hour ago (within the leeway); C two hours and a second ago; D's expiry is unreadable.
    EXPECT_EQ(SignedConfig::keysFor(list, "config", now), "A,B");
    // The result is the comma-separated form that checkSignature takes. F, listed for another
    // role, is in neither answer.
    EXPECT_EQ(SignedConfig::keysFor(list, "launcher", now), "E");
    // A role without keys gives an empty text, and checkSignature refuses everything when given
    // that.
    EXPECT_EQ(SignedConfig::keysFor(list, "freshness", now), "");
    // E expires at midnight and the leeway carries it to 02:00, so at 03:00 the role has no key
    // left.
    EXPECT_EQ(SignedConfig::keysFor(list, "launcher", sys_days{2028y / January / 1} + 3h), "");
}

// checkFreshness sets three things side by side: the freshness document, the configuration, and
// the numbers this launcher holds. The code is 30907 when the key list is too old and 30906 for
// the other refusals.
TEST(SignedConfigTest, FreshnessDocumentNamesTheNewestPublicationAndBoundsAFreeze) {
    const system_clock::time_point now = sys_days{2027y / January / 31} + 12h;
    // Uses EXPECT_TRUE because the ASSERT macros return without a value, which a lambda returning
    // a Freshness cannot do.
    auto freshness = [](const std::string& attributes) {
        Freshness document;
        EXPECT_TRUE(document.parse("<freshness" + attributes + "/>")) << document.getErrorMessage();
        return document;
    };
    // Expires twelve hours after now. Here the clock stands still and rows about expiry change the
    // document's date instead.
    const std::string fresh = " newest=\"1.4\" publication=\"7\" keys=\"2\" expires=\"2027-02-01T00:00:00Z\"";
    struct Row {
        const char* name;
        std::string freshness;
        std::string config;
        std::string game;
        std::string installed;
        // The number of the key list in hand. It may be above the one the freshness document
        // names, but not below it.
        std::int64_t keyList;
        std::int64_t seen;
        std::string code;
        std::string reason;
    };
    const std::string current = " version=\"0.72\" installed=\"1.4\" publication=\"7\"";
    // The configuration's publication must equal the one named. With 7 named, 6 is too old, and
    // 900000 is refused too, since once taken as the newest seen it would make publication 8 look
    // old. Offering 1.3 to a game at 1.2 is fine although 1.4 is the newest, being a step on the
    // way. Offering 1.2 to a game at 1.2 is not, because that would tell the player there is
    // nothing to update. An expiry of 10:00:00 is exactly two hours past at noon and still passes;
    // 09:59:59 does not.
    const std::vector<Row> rows = {
        {"a step of the newest publication", fresh, " version=\"0.72\" installed=\"1.2\" publication=\"7\"",
         "1.3", "1.2", 2, 7, "", ""},
        {"the newest, current", fresh, current, "1.4", "1.4", 2, 6, "", ""},
        {"a newer key list than the document names", fresh, current, "1.4", "1.4", 3, 7, "", ""},
        {"expired within the leeway",
         " newest=\"1.4\" publication=\"7\" keys=\"2\" expires=\"2027-01-31T10:00:00Z\"", current, "1.4",
         "1.4", 2, 7, "", ""},
        {"expired", " newest=\"1.4\" publication=\"7\" keys=\"2\" expires=\"2027-01-31T09:59:59Z\"", current,
         "1.4", "1.4", 2, 7, "30906", "the freshness document expired on 2027-01-31T09:59:59Z"},
        {"unreadable expiry", " newest=\"1.4\" publication=\"7\" keys=\"2\" expires=\"tomorrow\"", current,
         "1.4", "1.4", 2, 7, "30906", "unreadable expiry"},
        {"older than the publication seen", fresh, current, "1.4", "1.4", 2, 8, "30906",
         "names publication 7, older than publication 8"},
        {"the key list older than the one it names", fresh, current, "1.4", "1.4", 1, 7, "30907",
         "key list number 1 is older than number 2"},
        {"the configuration of an older release", fresh,
         " version=\"0.72\" installed=\"1.2\" publication=\"6\"", "1.3", "1.2", 2, 6, "30906",
         "publication 6 is older than publication 7"},
        {"a configuration ahead of the freshness document's publication", fresh,
         " version=\"0.72\" installed=\"1.2\" publication=\"900000\"", "1.3", "1.2", 2, 7, "30906",
         "publication 900000 is newer than publication 7, the newest the freshness document names"},
        {"a frozen mirror that says 1.2 is current", fresh,
         " version=\"0.72\" installed=\"1.2\" publication=\"7\"", "1.2", "1.2", 2, 7, "30906",
         "says version 1.2 is current while the newest version is 1.4"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        PatchConfig::destroy();
        PatchConfig& config = PatchConfig::instance();
        ASSERT_TRUE(config.parse(offer(row.config, row.game))) << config.getErrorMessage();
        ErrorContainer refusal;
        // row.seen is compared with the publication in the freshness document: 6 against 7 passes,
        // 8 against 7 is refused.
        EXPECT_EQ(SignedConfig::checkFreshness(freshness(row.freshness), config, row.installed, row.keyList,
                                               row.seen, now, refusal),
                  row.code.empty());
        EXPECT_EQ(refusal.number() == 0 ? "" : refusal.display(), row.code) << refusal.message;
        EXPECT_NE(refusal.message.find(row.reason), std::string::npos) << refusal.message;
    }
    PatchConfig::destroy();
}

} // namespace
} // namespace Dravik::Test
