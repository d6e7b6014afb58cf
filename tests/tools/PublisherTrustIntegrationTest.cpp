// dravik-publish as the keeper of the trust chain: keys read encrypted and only from files their owner
// alone reads, the key list a root signs, configurations bound to their installed version and numbered by
// publication, the freshness document signed again alone, and a check that warns before anything expires.
// What it writes is read back with the launcher's own checks.
#include "core/SignedConfig.h"
#include "support/PublishTool.h"
#include "support/Sandbox.h"
#include "support/TestSigning.h"
#include "support/TestTools.h"
#include "xml/Freshness.h"
#include "xml/KeyList.h"
#include "xml/PatchConfig.h"

#include <chrono>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace Dravik::Test {
namespace {

// Relative, like the other paths given to the tool here. The tests mix `root / "v/1.0"` with plain
// "v", so they hold only while the working folder is the sandbox root.
const fs::path configs = "srv/games/kelto/updater/windows";

// Each test starts from three game versions, a root key, a signer key and keys.xml, the list
// numbered 1 that the root signs. The helpers run the tool with the arguments shared by the tests,
// and read its results back.
class PublisherTrustIntegrationTest : public Sandbox {
protected:
    // A failed ASSERT here ends SetUp, and GoogleTest then skips the test body, so no test runs
    // with half of its keys.
    void SetUp() override {
        Sandbox::SetUp();
        // The versions differ in their files as well as their numbers: 1.1 changes a.txt, and 1.2
        // drops it and adds b.txt. A patch between two neighbours, in either direction, therefore
        // has real work to do.
        writeGameVersion(root / "v/1.0", "1.0", {{"Kelto.exe", "#!/bin/sh\necho 1.0\n"}, {"a.txt", "a"}},
                         {"Kelto.exe"});
        writeGameVersion(root / "v/1.1", "1.1", {{"Kelto.exe", "#!/bin/sh\necho 1.1\n"}, {"a.txt", "b"}},
                         {"Kelto.exe"});
        writeGameVersion(root / "v/1.2", "1.2", {{"Kelto.exe", "#!/bin/sh\necho 1.2\n"}, {"b.txt", "c"}},
                         {"Kelto.exe"});
        // keygen writes the private key under the given name and the public one beside it with
        // .pub added; the helpers below rely on that pair.
        ASSERT_EQ(runPublish({"keygen", "-o", "root.pem"}).status, 0);
        ASSERT_EQ(runPublish({"keygen", "-o", "signer.pem"}).status, 0);
        // No --root is given, so the signing key itself becomes the list's root. The first test
        // method on key lists checks this.
        PublishRun list = keylist({"--sign", "root.pem"});
        ASSERT_EQ(list.status, 0) << list.errors;
    }

    // Gives the three roles to one public key. The caller's options come last, and --sign has to
    // be among them for the list to be made: without it the tool stops with status 2.
    static PublishRun keylist(std::vector<std::string> options, const std::string& output = "keys.xml",
                              const std::string& signer = "signer.pem.pub") {
        std::vector<std::string> arguments = {"keylist", "-o", output};
        // Adds one option and key pair per role, so the list holds three key entries although the
        // public key is the same in each.
        for (const char* role : {"--config", "--launcher", "--freshness"})
            arguments.insert(arguments.end(), {role, signer});
        arguments.insert(arguments.end(), options.begin(), options.end());
        return runPublish(arguments);
    }

    // Publishes the folder v into srv with the signer key and the fixture's list. Tests that
    // publish again over the same srv add --force.
    static PublishRun release(std::vector<std::string> options) {
        std::vector<std::string> arguments = {"release",        "v",     "-o",         "srv",    "--url",
                                              "http://host:81", "--key", "signer.pem", "--keys", "keys.xml"};
        arguments.insert(arguments.end(), options.begin(), options.end());
        return runPublish(arguments);
    }

    // EXPECT rather than ASSERT, because ASSERT returns without a value and can't be used in a
    // function that returns a list. After a parse failure the test is marked failed but the caller
    // still goes on with this list.
    static KeyList readList(const fs::path& file) {
        KeyList list;
        EXPECT_TRUE(list.parse(readFile(file))) << list.getErrorMessage();
        return list;
    }

    // Takes the first line of the .pub file, the form in which the key list and the signature
    // checks compare keys. Without a line end, find gives npos and the whole text is returned.
    static std::string publicKey(const std::string& key) {
        std::string text = readFile(key + ".pub");
        return text.substr(0, text.find('\n'));
    }
};

TEST_F(PublisherTrustIntegrationTest, KeysAreReadEncryptedAndOnlyFromFilesTheirOwnerAloneReads) {
    writeFile("passphrase", "a long passphrase\n");
    // The mode is set outright, since a newly written file would otherwise get whatever the umask
    // leaves.
    fs::permissions("passphrase", fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
    writeFile("wrong", "another passphrase\n");
    // Also closed to others, so that this file is refused for its passphrase and not for its mode.
    fs::permissions("wrong", fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
    writeFile("shared-passphrase", "a long passphrase\n");
    // Holds the right passphrase, which leaves the mode 0644 as the one reason to refuse it.
    fs::permissions("shared-passphrase", static_cast<fs::perms>(0644), fs::perm_options::replace);
    PublishRun made = runPublish({"keygen", "-o", "locked.pem", "--passphrase-file", "passphrase"});
    ASSERT_EQ(made.status, 0) << made.errors;
    EXPECT_NE(readFile("locked.pem").find("ENCRYPTED PRIVATE KEY"), std::string::npos);
    // The mask keeps just the permission bits, and equality asks for exactly 0600, not merely for
    // the absence of access by others.
    EXPECT_EQ(fs::status("locked.pem").permissions() & fs::perms::mask,
              fs::perms::owner_read | fs::perms::owner_write);
    fs::copy_file("signer.pem", "shared.pem");
    // Read access for the group, with no write access, is already enough for a refusal.
    fs::permissions("shared.pem", static_cast<fs::perms>(0640), fs::perm_options::replace);
    // No line end: these bytes must equal the literal given to checkSignature below, or the good
    // rows fail.
    writeFile("file.bin", "bytes to sign");

    struct Row {
        std::vector<std::string> arguments;
        // Part of the one error line; "" when the signature is made (and checked against the public key).
        std::string message;
        // Private key whose .pub checks the signature; empty in the rows that are refused.
        std::string key;
    };
    const std::vector<Row> rows = {
        {{"sign", "locked.pem", "file.bin", "--passphrase-file", "passphrase"}, "", "locked.pem"},
        {{"sign", "signer.pem", "file.bin"}, "", "signer.pem"},
        // No terminal here: an encrypted key without its passphrase file fails at once.
        {{"sign", "locked.pem", "file.bin"},
         "locked.pem is encrypted: no passphrase (give it with --passphrase-file FILE, or run on a terminal)",
         ""},
        {{"sign", "locked.pem", "file.bin", "--passphrase-file", "wrong"},
         "locked.pem is encrypted and the passphrase does not open it",
         ""},
        {{"sign", "locked.pem", "file.bin", "--passphrase-file", "shared-passphrase"},
         "the passphrase file shared-passphrase can be read or changed by other users (mode 0644)",
         ""},
        {{"sign", "shared.pem", "file.bin"},
         "the private key shared.pem can be read or changed by other users (mode 0640): chmod 600 shared.pem",
         ""},
        {{"release", "v", "-o", "srv", "--key", "shared.pem", "--keys", "keys.xml"},
         "chmod 600 shared.pem",
         ""},
        // A passphrase is never an argument: other users see the command lines of the machine.
        {{"sign", "locked.pem", "file.bin", "--passphrase", "a long passphrase"},
         "unknown option --passphrase",
         ""},
    };
    for (const Row& row : rows) {
        // The first two arguments and the last one together tell the rows apart in a failure
        // message.
        SCOPED_TRACE(row.arguments[0] + " " + row.arguments[1] + " " + row.arguments.back());
        PublishRun run = runPublish(row.arguments);
        if (!row.message.empty()) {
            EXPECT_EQ(run.status, 2);
            EXPECT_NE(run.errors.find(row.message), std::string::npos) << run.errors;
            // One line end means one error line: the refusal comes without usage text or a second
            // message after it.
            EXPECT_EQ(std::count(run.errors.begin(), run.errors.end(), '\n'), 1) << run.errors;
            continue;
        }
        // sign prints the signature on its standard output, so the output goes to the check as it
        // is.
        ASSERT_EQ(run.status, 0) << run.errors;
        std::string reason;
        EXPECT_TRUE(SignedConfig::checkSignature("bytes to sign", run.output, publicKey(row.key), reason))
            << reason;
    }
    // The release row was refused over its key's mode before the output folder was made.
    EXPECT_FALSE(fs::exists("srv"));
}

TEST_F(PublisherTrustIntegrationTest, KeyListIsSignedByItsRootsNumberedAndMovesToANewRoot) {
    ASSERT_EQ(runPublish({"keygen", "-o", "newroot.pem"}).status, 0);
    const std::string rootKey = publicKey("root.pem");
    const std::string newRoot = publicKey("newroot.pem");
    KeyList first = readList("keys.xml");
    EXPECT_EQ(first.getNumber(), 1);
    // The root comes from --sign alone, as SetUp named no --root.
    EXPECT_EQ(first.getRoots(), std::vector<std::string>{rootKey});
    ASSERT_EQ(first.getKeys().size(), 3u);
    ErrorContainer refusal;
    // Checks with the root as the one trusted key and 1 as the number to hold against the list; a
    // list with that same number passes.
    EXPECT_TRUE(SignedConfig::checkKeyList(readFile("keys.xml"), first, readFile("keys.xml.sig"), {rootKey},
                                           1, refusal))
        << refusal.message;
    // Each key holds its role for the days given.
    const auto now = std::chrono::system_clock::now();
    // A day on either side of 365, so the moments between SetUp and this line can't change the
    // result. Past the expiry keysFor gives an empty string, not an error.
    EXPECT_EQ(SignedConfig::keysFor(first, "launcher", now + std::chrono::days(364)),
              publicKey("signer.pem"));
    EXPECT_EQ(SignedConfig::keysFor(first, "launcher", now + std::chrono::days(366)), "");

    // The next list over the same file takes the next number.
    ASSERT_EQ(keylist({"--sign", "root.pem", "--force", "--expires", "30"}).status, 0);
    // The number was read from the list being replaced: 1 there, so 2 here, with no --number
    // given.
    EXPECT_EQ(readList("keys.xml").getNumber(), 2);

    // The move: the old root and the new one sign a list whose root is the new one.
    PublishRun moved =
        keylist({"--sign", "root.pem", "--sign", "newroot.pem", "--root", "newroot.pem.pub", "--number", "5"},
                "moved.xml");
    ASSERT_EQ(moved.status, 0) << moved.errors;
    KeyList list = readList("moved.xml");
    // moved.xml had no earlier list to count from; 5 is what --number gave.
    EXPECT_EQ(list.getNumber(), 5);
    // Two keys signed, yet the old one is no longer a root: signing a list and being named in it
    // are separate.
    EXPECT_EQ(list.getRoots(), std::vector<std::string>{newRoot});
    const std::string signatures = readFile("moved.xml.sig");
    // One line per signature, so two signers give two line ends.
    EXPECT_EQ(std::count(signatures.begin(), signatures.end(), '\n'), 2) << signatures;
    // Trusts the old root alone, as a launcher that has not yet seen the move would, and holds
    // number 2 against the list's 5. The old root's signature is what carries such a launcher over
    // to the new root.
    EXPECT_TRUE(SignedConfig::checkKeyList(readFile("moved.xml"), list, signatures, {rootKey}, 2, refusal))
        << refusal.message;

    struct Row {
        std::vector<std::string> options;
        std::string message;
    };
    // In the first row the old root signs a list whose only root is the new one. The new root has
    // not signed, so nothing proves that its key is really held.
    const std::vector<Row> rows = {
        {{"--root", "newroot.pem.pub", "--sign", "root.pem"}, "must be signed by one of its own roots too"},
        {{}, "--sign ROOT_KEY is required"},
        {{"--sign", "root.pem", "--root", "not a key"}, "\"not a key\" is neither the base64"},
        {{"--sign", "root.pem", "--number", "0"}, "--number \"0\""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.message);
        // A file name no other step uses, so its absence afterwards shows that the refused run
        // wrote neither list nor signature.
        PublishRun run = keylist(row.options, "refused.xml");
        EXPECT_EQ(run.status, 2);
        EXPECT_NE(run.errors.find(row.message), std::string::npos) << run.errors;
        EXPECT_FALSE(fs::exists("refused.xml"));
        EXPECT_FALSE(fs::exists("refused.xml.sig"));
    }
}

TEST_F(PublisherTrustIntegrationTest, ReleaseBindsEachConfigurationToItsVersionAndNumbersThePublication) {
    PublishRun run = release({"--publication", "5"});
    ASSERT_EQ(run.status, 0) << run.errors;
    const KeyList list = readList(configs / "keys.xml");
    const auto now = std::chrono::system_clock::now();
    // The keys come from the published list by role and time, not straight from signer.pem.pub, so
    // the check also covers the list that was copied into the tree.
    const std::string configKeys = SignedConfig::keysFor(list, "config", now);
    for (const std::string version : {"1.0", "1.1", "1.2"}) {
        SCOPED_TRACE(version);
        const std::string text = readFile(configs / ("kelto_" + version + ".xml"));
        std::string reason;
        EXPECT_TRUE(SignedConfig::checkSignature(text, readFile(configs / ("kelto_" + version + ".xml.sig")),
                                                 configKeys, reason))
            << reason;
        // PatchConfig is one shared instance. Destroying it before each parse keeps values of the
        // previous version from passing for this one's.
        PatchConfig::destroy();
        PatchConfig& config = PatchConfig::instance();
        ASSERT_TRUE(config.parse(text));
        EXPECT_EQ(config.getInstalledVersion(), version);
        EXPECT_EQ(config.getPublication(), 5);
        // An ordinary release leaves the rollback mark empty; the withdrawal below sets it.
        EXPECT_EQ(config.getRollback(), "");
    }
    PatchConfig::destroy();
    Freshness freshness;
    ASSERT_TRUE(freshness.parse(readFile(configs / "freshness.xml")));
    EXPECT_EQ(freshness.getNewest(), "1.2");
    EXPECT_EQ(freshness.getPublication(), 5);
    // The number of the list from SetUp, which ties the freshness document to the key list it was
    // published with.
    EXPECT_EQ(freshness.getKeyListNumber(), 1);
    auto expiry = SignedConfig::parseUtc(freshness.getExpires());
    ASSERT_TRUE(expiry);
    // The default life is about 24 hours. `now` was taken just after the release, so the expiry
    // lies slightly under now + 24h, and an hour each way absorbs the difference.
    EXPECT_GT(*expiry, now + 23h);
    EXPECT_LT(*expiry, now + 25h);
    std::string reason;
    EXPECT_TRUE(SignedConfig::checkSignature(readFile(configs / "freshness.xml"),
                                             readFile(configs / "freshness.xml.sig"),
                                             SignedConfig::keysFor(list, "freshness", now), reason))
        << reason;

    // The next release comes after, also from a folder that forgot the number; an older one is refused.
    run = release({"--force"});
    ASSERT_EQ(run.status, 0) << run.errors;
    PatchConfig::destroy();
    ASSERT_TRUE(PatchConfig::instance().parse(readFile(configs / "kelto_1.0.xml")));
    const std::int64_t seconds =
        std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
    // Without --publication the number is at least the Unix time in seconds. `now` was taken
    // before this release ran, so its seconds are a lower bound, far above the 5 published first.
    EXPECT_GE(PatchConfig::instance().getPublication(), seconds);
    PatchConfig::destroy();
    // 6 is above the first publication, 5, but below the second one, so the comparison is with
    // what srv holds now.
    run = release({"--force", "--publication", "6"});
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.errors.find("publication 6 is not above publication"), std::string::npos) << run.errors;

    // 1.2 withdrawn: its players go back to 1.1 by a patch the publisher signs as a rollback.
    run = release({"--force", "--withdraw", "1.2"});
    ASSERT_EQ(run.status, 0) << run.errors;
    EXPECT_NE(run.output.find("withdrawn 1.2: its players go back to 1.1 (signed rollback)"),
              std::string::npos)
        << run.output;
    PatchConfig::destroy();
    PatchConfig& withdrawn = PatchConfig::instance();
    ASSERT_TRUE(withdrawn.parse(readFile(configs / "kelto_1.2.xml")));
    EXPECT_EQ(withdrawn.getInstalledVersion(), "1.2");
    // The configuration for installed 1.2 now leads to the lower version 1.1, and the rollback
    // mark in the signed text is what sets this apart from an ordinary update.
    EXPECT_EQ(withdrawn.getGameVersion(), "1.1");
    EXPECT_EQ(withdrawn.getRollback(), "game");
    // ASSERT, since front() on an empty list below would be undefined.
    ASSERT_EQ(withdrawn.getFiles().size(), 1u);
    EXPECT_NE(withdrawn.getFiles().front()->paths.front()->path.find("files/kelto_1.2_to_1.1_patch.7z"),
              std::string::npos);
    PatchConfig::destroy();
    ASSERT_TRUE(freshness.parse(readFile(configs / "freshness.xml")));
    // The withdrawn version no longer counts as the newest, though its configuration stays
    // published for the players who have it.
    EXPECT_EQ(freshness.getNewest(), "1.1");

    // Keys the key list does not give the role are refused before anything is made.
    ASSERT_EQ(runPublish({"keygen", "-o", "stranger.pem"}).status, 0);
    struct Row {
        std::vector<std::string> arguments;
        std::string message;
    };
    // The launcher row signs configurations with a good key, so just the launcher role can fail.
    // The last row names a version that v doesn't hold.
    const std::vector<Row> rows = {
        {{"release", "v", "-o", "out", "--key", "stranger.pem", "--keys", "keys.xml"},
         "does not give stranger.pem the role config"},
        {{"release", "v", "-o", "out", "--key", "signer.pem", "--keys", "keys.xml", "--launcher-key",
          "stranger.pem", "--launcher", "v/1.0/Kelto.exe", "--launcher-version", "0.80"},
         "does not give stranger.pem the role launcher"},
        {{"release", "v", "-o", "out", "--key", "signer.pem"}, "--key needs --keys LIST"},
        {{"release", "v", "-o", "out", "--keys", "keys.xml"}, "--keys comes with --key"},
        {{"release", "v", "-o", "out", "--key", "signer.pem", "--keys", "keys.xml", "--withdraw", "1.7"},
         "unknown version 1.7 for --withdraw"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.message);
        PublishRun refused = runPublish(row.arguments);
        EXPECT_EQ(refused.status, 2);
        EXPECT_NE(refused.errors.find(row.message), std::string::npos) << refused.errors;
        // No row gets as far as making its output folder, even those whose keys are in order.
        EXPECT_FALSE(fs::exists("out"));
    }
}

TEST_F(PublisherTrustIntegrationTest, FreshnessIsSignedAgainAloneAndCheckWarnsBeforeAnythingExpires) {
    PublishRun run = release({"--publication", "9", "--freshness-hours", "3"});
    ASSERT_EQ(run.status, 0) << run.errors;
    run = runPublish({"check", "srv"});
    // check tells its results apart by status: 0 when all is in order, 1 for a warning, 2 for an
    // error. Three hours left is already a warning.
    EXPECT_EQ(run.status, 1) << run.output << run.errors;
    EXPECT_NE(run.errors.find("warning: the freshness document expires on"), std::string::npos) << run.errors;

    // The cron job's command: the same publication and newest version, a new expiry and signature.
    run = runPublish({"freshness", "srv", "--key", "signer.pem", "--freshness-hours", "48"});
    ASSERT_EQ(run.status, 0) << run.errors;
    Freshness freshness;
    ASSERT_TRUE(freshness.parse(readFile(configs / "freshness.xml")));
    EXPECT_EQ(freshness.getPublication(), 9);
    EXPECT_EQ(freshness.getNewest(), "1.2");
    // The old expiry was at most 3 hours away, so passing 47 hours proves that a new one was
    // written; the hour below 48 allows for the time the command took.
    EXPECT_GT(*SignedConfig::parseUtc(freshness.getExpires()), std::chrono::system_clock::now() + 47h);
    run = runPublish({"check", "srv"});
    EXPECT_EQ(run.status, 0) << run.output << run.errors;
    EXPECT_NE(run.output.find("the freshness document: in force until"), std::string::npos) << run.output;

    // Keys that expire within the warning's days, a configuration changed after signing.
    ASSERT_EQ(keylist({"--sign", "root.pem", "--expires", "5"}, "short.xml").status, 0);
    fs::copy_file("short.xml", configs / "keys.xml", fs::copy_options::overwrite_existing);
    fs::copy_file("short.xml.sig", configs / "keys.xml.sig", fs::copy_options::overwrite_existing);
    run = runPublish({"check", "srv"});
    EXPECT_EQ(run.status, 1) << run.errors;
    EXPECT_NE(run.errors.find("(config) expires on"), std::string::npos) << run.errors;
    // Keys with 5 days left warn by default but not with a limit of 3. The freshness document has
    // about 2 days left and still gives no warning, so --days doesn't govern it.
    EXPECT_EQ(runPublish({"check", "srv", "--days", "3"}).status, 0);

    // One trailing space leaves the XML's meaning alone but changes the signed bytes, while the
    // .sig file stays as it was.
    writeFile(configs / "kelto_1.1.xml", readFile(configs / "kelto_1.1.xml") + " ");
    run = runPublish({"check", "srv", "--days", "3"});
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.errors.find("error: kelto_1.1.xml: signature refused"), std::string::npos) << run.errors;

    // Only a key with the freshness role signs the freshness document.
    ASSERT_EQ(runPublish({"keygen", "-o", "stranger.pem"}).status, 0);
    // No --keys here: the roles are taken from the list published in srv, which names just the
    // signer key.
    run = runPublish({"freshness", "srv", "--key", "stranger.pem"});
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.errors.find("does not give stranger.pem the role freshness"), std::string::npos)
        << run.errors;
}

} // namespace
} // namespace Dravik::Test
