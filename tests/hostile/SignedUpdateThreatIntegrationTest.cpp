// The threats a signed update stands against, one row each, played against the launcher built with the
// publisher's root key: release trees published by dravik-publish, served by nginx, through a proxy that
// swaps what passes (a hijacked mirror, the cafe's network), or by a server that sends without end or
// trickles. Each row says what the attacker serves, what the player had, and what the launcher must do.
#include "core/Core.h"
#include "core/Options.h"
#include "core/SignedConfig.h"
#include "net/Downloader.h"
#include "support/CoreFixture.h"
#include "support/HostileServer.h"
#include "support/NginxServer.h"
#include "support/PublishTool.h"
#include "support/TamperingProxy.h"
#include "support/TestSigning.h"

#include <functional>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace Dravik::Test {
namespace {

// Begins and ends with a slash so that it serves as a URL path in the proxy's and the hostile
// server's rules. As a folder it needs substr(1): joining an absolute path to a std::filesystem
// path would drop the folder on the left.
const std::string configs = "/games/kelto/updater/windows/";
// The version in this path must stay the one launcherOffer publishes, since the hostile rules and
// the count of retries compare the whole string.
const std::string launcherPath = configs + "launcher/0.73/Dravik.exe";
const std::string archivePath = configs + "files/kelto_1.1_patch.7z";
// What a server without end may send; a bounded client stops long before.
constexpr std::int64_t serverBytes = 64 << 20;
// A quarter of what the server would send, so a client that reads to the end fails the last check
// of the row.
constexpr std::int64_t boundedBytes = 16 << 20;

// A shell script stands in for the game: started in the game folder, it leaves its version in
// kelto-ran, which shows both that the game ran and which version did.
std::string gameProgram(const std::string& version) {
    return "#!/bin/sh\necho " + version + " > kelto-ran\n";
}

// The program and readme.txt name their version, so no two versions give equal trees, while
// data/world.dat has the same seed and bytes in each.
FileTree gameVersion(const std::string& version) {
    FileTree tree = {{"Kelto.exe", gameProgram(version)},
                     {"data/world.dat", pseudoRandomBytes(30000, 1)},
                     {"readme.txt", "Kelto " + version + "\n"}};
    // 1.0 holds a file that 1.1 removes: a folder moved backwards would show it again.
    if (version == "1.0")
        tree["gone.txt"] = "removed in 1.1\n";
    // This compares text, not numbers: it holds for 1.0 to 1.3, but "1.10" would sort before
    // "1.2".
    if (version >= "1.2")
        tree["data/maps.dat"] = pseudoRandomBytes(9000, 2);
    return tree;
}

// The files of a tree with their sizes, for a failure message.
std::string names(const FileTree& tree) {
    std::string text;
    for (const auto& [name, content] : tree)
        text += name + " (" + std::to_string(content.size()) + ") ";
    return text;
}

// The player's side of a row: the game installed, and what earlier runs remember (nothing: a first run).
struct Player {
    // The defaults let a row name just what matters: {"1.0"} is a first run, and {"1.1", 11} has
    // taken publication 11 but no key list.
    Player(std::string version, std::int64_t publication = 0, std::int64_t keyList = 0,
           std::vector<fs::path> roots = {})
        : version(std::move(version)), seenPublication(publication), seenKeyList(keyList),
          seenRoots(std::move(roots)) {}
    std::string version;
    std::int64_t seenPublication;
    std::int64_t seenKeyList;
    // Paths of signing keys; install() writes their public halves into the trust file.
    std::vector<fs::path> seenRoots;
};

// The test sets served, address and proxy for each row; publish(), the document helpers and
// prepareCore() then read them. So the server comes first, then the release, then the proxy, then
// the player's folder, and Core runs last.
class SignedUpdateThreatIntegrationTest : public CoreFixture {
protected:
    void SetUp() override {
        CoreFixture::SetUp();
        for (const std::string version : {"1.0", "1.1", "1.2", "1.3"}) {
            writeGameVersion(root / "versions" / version, version, gameVersion(version), {"Kelto.exe"});
            // The folder "older" stops at 1.2: it is what the publisher had before 1.3 came out,
            // and the freeze rows publish from it.
            if (version != "1.3")
                writeGameVersion(root / "older" / version, version, gameVersion(version), {"Kelto.exe"});
        }
        // The size 200000 is repeated in the expected log texts and in the limit on _drk.exe, so
        // all of them change together.
        writeFile(root / "launcher.bin", pseudoRandomBytes(200000, 9));
        // The list publish() hands to the tool when a row names no key: the tests' key is both its
        // root and the holder of the roles.
        keyList("keys", keyListGivingEveryRole(testSigningKey(), testSigningKey()));
    }

    void prepareCore() override {
        CoreFixture::prepareCore();
        changeSettings([&](CoreSettings& settings) {
            // The tests' key is the root built into the launcher; a player with a trust file may
            // remember another.
            settings.launcherPublicKey = publicKeyOf(testSigningKey());
            settings.updateServer = address;
            settings.webServer = address;
        });
        Downloader::instance().setTimerPeriods(100ms, 300ms);
        // A file of known size gets little time beyond its size at a fast floor rate, so a trickle ends soon.
        Downloader::instance().setTransferSettings([] {
            TransferSettings settings = TransferSettings::fromOptions();
            // For the 200000-byte launcher, 1 MiB/s allows about 0.2 s, and the grace makes it a
            // little over 2 s. At 2 bytes a second the file would need more than a day, so the
            // deadline ends it.
            settings.deadlineGrace = 2s;
            settings.floorRate = 1 << 20;
            return settings;
        });
        // The proxy's port is known once it is running, so the options are set here and not in the
        // table. A row without rules has a null proxy.
        if (proxy) {
            Options& options = Options::instance();
            options.setProxyEnabled(true);
            options.setProxyType(1);
            options.setProxyUrl("127.0.0.1");
            options.setProxyPort(proxy->port());
        }
    }

    // A key list LIST and LIST.sig under root, for the publisher tool.
    fs::path keyList(const std::string& name, const KeyListPlan& plan) {
        // The text is built once, then written and signed, so the signatures cover the very bytes
        // in the file. A name used again overwrites the earlier list, so rows pick names other
        // than "keys" to keep the default.
        const std::string text = keyListText(plan);
        writeFile(root / (name + ".xml"), text);
        writeFile(root / (name + ".xml.sig"), keyListSignatures(text, plan.signers));
        return root / (name + ".xml");
    }

    // Publishes the versions of `folder` as publication `number` into the served tree, with the options'
    // keys (the tests' key and key list unless given); a copy of the configuration folder is kept as
    // `snapshot` when named.
    void publish(std::int64_t number, const std::vector<std::string>& options = {},
                 const std::string& folder = "versions", const std::string& snapshot = "") {
        // The address is written into the release, so it must be set before this runs. The tool
        // publishes into the tree the server is already serving.
        std::vector<std::string> arguments = {
            "release",       (root / folder).string(), "-o", served.string(), "--url", address, "--force",
            "--publication", std::to_string(number)};
        bool keyGiven = false;
        for (const std::string& option : options)
            keyGiven = keyGiven || option == "--key";
        // Both defaults go together: a row that passes --key must pass --keys as well, as the rows
        // with the other key do.
        if (!keyGiven)
            arguments.insert(arguments.end(),
                             {"--key", testSigningKey().string(), "--keys", (root / "keys.xml").string()});
        arguments.insert(arguments.end(), options.begin(), options.end());
        PublishRun run = runPublish(arguments);
        ASSERT_EQ(run.status, 0) << run.errors;
        if (!snapshot.empty()) {
            // Two rows use the name "previous", so the folder is emptied first; otherwise
            // documents of the earlier row could remain in the copy.
            fs::remove_all(root / snapshot);
            fs::copy(served / configs.substr(1), root / snapshot, fs::copy_options::recursive);
        }
    }

    // A document of the served tree, or of a snapshot.
    fs::path document(const std::string& name, const std::string& snapshot = "") {
        return snapshot.empty() ? served / configs.substr(1) / name : root / snapshot / name;
    }

    // The proxy serves the snapshot's document (and its signature) in place of the current one.
    std::vector<TamperingProxy::Rule> replay(const std::string& name, const std::string& snapshot,
                                             const std::string& as = "") {
        // With `as` given, one document appears at another's address: replay("kelto_1.0.xml", "",
        // "kelto_1.3.xml") answers requests for 1.3 with 1.0's file. The signature travels with it
        // and still matches, so the launcher has to refuse for what the document says.
        const std::string path = configs + (as.empty() ? name : as);
        return {TamperingProxy::replace(path, document(name, snapshot)),
                TamperingProxy::replace(path + ".sig", document(name + ".sig", snapshot))};
    }

    // The served freshness document replaced by one signed the same way that expired three hours ago.
    void expireFreshness(const std::string& newest, std::int64_t publication) {
        const std::string text = "<?xml version=\"1.0\"?>\n<freshness newest=\"" + newest +
                                 "\" publication=\"" + std::to_string(publication) +
                                 "\" keys=\"1\" expires=\"" +
                                 SignedConfig::formatUtc(std::chrono::system_clock::now() - 3h) + "\"/>\n";
        // publish() writes a freshness document too, so this must come after it. The signature is
        // made with the genuine key over this exact text, which leaves the date as the reason to
        // refuse.
        writeFile(document("freshness.xml"), text);
        writeFile(document("freshness.xml.sig"), signBytes(testSigningKey(), text) + "\n");
    }

    // The served key list replaced.
    void serveKeyList(const KeyListPlan& plan) {
        // Call this after publish(), which puts its own list there. The configurations and files
        // keep the signatures they were published with; what changes is which keys the launcher
        // accepts for them.
        const std::string text = keyListText(plan);
        writeFile(document("keys.xml"), text);
        writeFile(document("keys.xml.sig"), keyListSignatures(text, plan.signers));
    }

    void install(const Player& player) {
        // Everything but the launcher goes, including the trust file, kelto-ran and any partial
        // download, so that nothing from the previous row can decide this one.
        for (const auto& entry : fs::directory_iterator(game))
            if (entry.path().filename() != "Dravik.exe")
                fs::remove_all(entry.path());
        fs::copy(root / "versions" / player.version, game, fs::copy_options::recursive);
        // With both numbers at zero no trust file is written, and the launcher starts from its
        // built-in root.
        if (player.seenPublication == 0 && player.seenKeyList == 0)
            return;
        // For {"1.0", 10, 2, {otherSigningKey()}} the file says publication 10, keys 2 and one
        // root. For {"1.1", 11} it says publication 11, keys 0 and no root.
        std::string text = "<?xml version=\"1.0\"?>\n<trust publication=\"" +
                           std::to_string(player.seenPublication) + "\" keys=\"" +
                           std::to_string(player.seenKeyList) + "\">\n";
        for (const fs::path& key : player.seenRoots)
            text += "  <root key=\"" + publicKeyOf(key) + "\"/>\n";
        writeFile(game / "dravik-trust.xml", text + "</trust>\n");
    }

    // Root URL of the row's server, without a slash at the end.
    std::string address;
    fs::path served;
    // Null when the row's serve() returns no rules; prepareCore() relies on that.
    std::unique_ptr<TamperingProxy> proxy;
};

// Each row runs the whole path: server, release, player, launcher, then the checks. An empty code
// means the launcher must accept and install; any other code means the game folder must stay as it
// was.
TEST_F(SignedUpdateThreatIntegrationTest, EachAttackIsRefusedAndThePublishersOwnReleaseInstalls) {
    // The arguments are the root that signs the list, the key that gets the roles, and the list's
    // number. This list, number 1, gives the roles to the other key; the next, number 2, takes
    // them back.
    KeyListPlan otherSigns = keyListGivingEveryRole(testSigningKey(), otherSigningKey(), 1);
    KeyListPlan revoked = keyListGivingEveryRole(testSigningKey(), testSigningKey(), 2);
    KeyListPlan splitRoles = keyListGivingEveryRole(testSigningKey(), testSigningKey(), 1);
    // The tests' key may still sign configurations and freshness, so those pass, while the
    // launcher it signed needs the other key.
    splitRoles.keys = {{"config", publicKeyOf(testSigningKey())},
                       {"freshness", publicKeyOf(testSigningKey())},
                       {"launcher", publicKeyOf(otherSigningKey())}};
    KeyListPlan expiredKey = keyListGivingEveryRole(testSigningKey(), testSigningKey(), 1);
    // A negative validity, three days here, puts the end of each key in the past while the list
    // itself stays well signed.
    for (auto& entry : expiredKey.keys)
        entry.validFor = -std::chrono::hours(24 * 3);
    // The root moves from the tests' key to the other one: the old root and the new one sign the move.
    KeyListPlan rootMoved = keyListGivingEveryRole(otherSigningKey(), testSigningKey(), 2);
    // A launcher that trusts the old root can check the move by the old signature, and the new
    // root's signature shows that its holder agrees.
    rootMoved.signers = {testSigningKey(), otherSigningKey()};
    // Both lists have number 3, above the 2 their players remember, so the number cannot refuse
    // them and the signing root decides.
    KeyListPlan oldRootAlone = keyListGivingEveryRole(testSigningKey(), testSigningKey(), 3);
    KeyListPlan newRootAlone = keyListGivingEveryRole(otherSigningKey(), testSigningKey(), 3);
    // Above the running launcher's 0.72, so the offer is taken up and the download starts.
    const std::vector<std::string> launcherOffer = {"--launcher", (root / "launcher.bin").string(),
                                                    "--launcher-version", "0.73"};

    struct Row {
        const char* threat;
        Player player;
        // Publishes what the publisher (or the attacker) published; returns the proxy's rules.
        std::function<std::vector<TamperingProxy::Rule>()> serve;
        // The server sends these paths without end, or trickles them (none: nginx serves the tree).
        std::vector<HostileServer::Rule> hostile;
        // The first code the window gets ("": none) and the version in the folder after the run.
        std::string code;
        // In the refused rows this equals the player's version; in the accepted ones it is 1.3, or
        // 1.2 where 1.3 is withdrawn.
        std::string installed;
        // A part of the log that says how the launcher stood against it.
        std::string log;
        // A download the launcher must have tried twice (reported once, retried like a server failure).
        std::string retried = "";
    };
    // The lambdas capture by reference and run later, in the loop, once served and address belong
    // to their row.
    const std::vector<Row> rows = {
        {"the publisher's release, as published",
         {"1.0"},
         [&] {
             // The plain case: it shows that the setup installs when nothing is altered, so the
             // refusals below come from what each row changes.
             publish(10);
             return std::vector<TamperingProxy::Rule>{};
         },
         {},
         "",
         "1.3",
         "Configuration verifiee"},
        {"mix-and-match: 1.0's signed configuration at 1.3's address",
         {"1.3"},
         [&] {
             publish(10);
             // Both documents come from publication 10 under the same key, so neither the
             // signature nor the number gives the swap away. What does is the installed version
             // written inside the signed text.
             return replay("kelto_1.0.xml", "", "kelto_1.3.xml");
         },
         {},
         "30903",
         "1.3",
         "signed for installed version 1.0, the game here is at version 1.3"},
        {"freeze: 1.1's configuration (offering 1.2) at 1.2's address",
         {"1.2"},
         [&] {
             publish(10);
             // Taken at its word, this configuration would leave a 1.2 player at 1.2 with no hint
             // of 1.3.
             return replay("kelto_1.1.xml", "", "kelto_1.2.xml");
         },
         {},
         "30903",
         "1.2",
         "signed for installed version 1.1"},
        {"freeze: a mirror stopped at the previous release, its freshness document expired",
         {"1.2"},
         [&] {
             publish(10, {}, "older");
             // The older folder has no 1.3, so configuration and freshness agree with each other,
             // and the expiry date is what exposes the stopped mirror.
             expireFreshness("1.2", 10);
             return std::vector<TamperingProxy::Rule>{};
         },
         {},
         "30906",
         "1.2",
         "the freshness document expired on"},
        {"freeze: the previous release's configuration beside today's freshness document",
         {"1.2"},
         [&] {
             // The snapshot must be taken before publication 11 overwrites the tree. The
             // configuration alone is replayed, so it says 10 while the freshness document says
             // 11.
             publish(10, {}, "older", "previous");
             publish(11);
             return replay("kelto_1.2.xml", "previous");
         },
         {},
         "30906",
         "1.2",
         "publication 10 is older than publication 11, the newest the freshness document names"},
        {"rollback: a whole older release replayed to a launcher that has seen a newer one",
         {"1.1", 11},
         [&] {
             publish(10, {}, "versions", "previous");
             publish(11);
             // Here the freshness document is replayed too, so all that is served agrees on
             // publication 10. The 11 in the player's trust file is what refuses it.
             std::vector<TamperingProxy::Rule> rules = replay("kelto_1.1.xml", "previous");
             for (const auto& rule : replay("freshness.xml", "previous"))
                 rules.push_back(rule);
             return rules;
         },
         {},
         "30904",
         "1.1",
         "publication 10 is older than publication 11, the newest this launcher has taken"},
        {"downgrade: a signed configuration offering the older launcher 0.50",
         {"1.3"},
         [&] {
             // Properly signed and current, so the version comparison has to refuse it: 0.50 is
             // below the running 0.72.
             publish(10, {"--launcher", (root / "launcher.bin").string(), "--launcher-version", "0.50"});
             return std::vector<TamperingProxy::Rule>{};
         },
         {},
         "30905",
         "1.3",
         "offers launcher version 0.50, not newer than this launcher's 0.72"},
        {"a rollback the publisher signs: 1.3 withdrawn, its players go back to 1.2",
         {"1.3"},
         [&] {
             // Going back is accepted here because a new signed publication asks for it; the
             // folder must then match 1.2 exactly.
             publish(10, {"--withdraw", "1.3"});
             return std::vector<TamperingProxy::Rule>{};
         },
         {},
         "",
         "1.2",
         "Configuration verifiee"},
        {"endless data: the launcher's file sent without end",
         {"1.3"},
         [&] {
             // The player already has 1.3, so no game archive is needed and the launcher's file is
             // what gets downloaded.
             publish(10, launcherOffer);
             return std::vector<TamperingProxy::Rule>{};
         },
         {HostileServer::endless(launcherPath, serverBytes)},
         "30101",
         "1.3",
         "Le fichier depasse sa taille signee (200000 octets)"},
        {"slow retrieval: the launcher's file trickled at 2 bytes a second",
         {"1.3"},
         [&] {
             // Unlike the endless file, a slow one counts as a server failure, so the last field
             // asks for a second try.
             publish(10, launcherOffer);
             return std::vector<TamperingProxy::Rule>{};
         },
         {HostileServer::trickle(launcherPath, 120)},
         "30301",
         "1.3",
         "Le fichier n'est pas arrive dans le temps permis par sa taille (200000 octets)",
         launcherPath},
        {"endless data: an archive sent without end",
         {"1.0"},
         [&] {
             // The player starts at 1.0 and so needs the 1.1 patch, the path that the hostile
             // server takes over.
             publish(10);
             return std::vector<TamperingProxy::Rule>{};
         },
         {HostileServer::endless(archivePath, serverBytes)},
         "20112",
         "1.0",
         "Le fichier depasse sa taille signee"},
        {"slow retrieval: an archive trickled at 2 bytes a second",
         {"1.0"},
         [&] {
             publish(10);
             return std::vector<TamperingProxy::Rule>{};
         },
         {HostileServer::trickle(archivePath, 120)},
         "20115",
         "1.0",
         "Le fichier n'est pas arrive dans le temps permis par sa taille",
         archivePath},
        {"a stolen configuration key signs a launcher: only the launcher key may",
         {"1.3"},
         [&] {
             publish(10, launcherOffer);
             // The release was signed throughout with the tests' key. Under the new list the
             // configuration still passes, and the launcher's signature is the one refused.
             serveKeyList(splitRoles);
             return std::vector<TamperingProxy::Rule>{};
         },
         {},
         "30700",
         "1.3",
         "the signature does not match the signed bytes under any trusted key"},
        {"a revoked key: its holder serves the older key list that still names it",
         {"1.0", 10, 2, {testSigningKey()}},
         [&] {
             // Publication 11 is newer than the player's 10, and list 1 does name the key that
             // signed it. The remembered list number 2 is what stops it.
             keyList("other", otherSigns);
             publish(11, {"--key", otherSigningKey().string(), "--keys", (root / "other.xml").string()});
             return std::vector<TamperingProxy::Rule>{};
         },
         {},
         "30907",
         "1.0",
         "key list number 1 is older than number 2, the newest this launcher has taken"},
        {"a revoked key: what it signs beside the current key list",
         {"1.0"},
         [&] {
             keyList("other", otherSigns);
             // This release is made just to obtain a configuration signed by the other key. The
             // real one then replaces it with key list 2, and the proxy puts the copied
             // configuration back beside that list.
             publish(10, {"--key", otherSigningKey().string(), "--keys", (root / "other.xml").string()},
                     "versions", "attacker");
             keyList("revoked", revoked);
             publish(11, {"--key", testSigningKey().string(), "--keys", (root / "revoked.xml").string()});
             return replay("kelto_1.0.xml", "attacker");
         },
         {},
         "30901",
         "1.0",
         "does not match the signed bytes under any trusted key"},
        {"an expired key",
         {"1.0"},
         [&] {
             publish(10);
             // Same key and same signatures as in the accepted release; the dates in the list make
             // the difference.
             serveKeyList(expiredKey);
             return std::vector<TamperingProxy::Rule>{};
         },
         {},
         "30901",
         "1.0",
         "the key list gives no key in force the right to sign configurations"},
        {"a root rotation: the old root and the new one sign the move",
         {"1.0"},
         [&] {
             publish(10);
             // A first run trusts the built-in root, the tests' key, which is one of the two
             // signers, so the list is taken and the game goes to 1.3.
             serveKeyList(rootMoved);
             return std::vector<TamperingProxy::Rule>{};
         },
         {},
         "",
         "1.3",
         "Liste de cles verifiee : numero 2"},
        {"after the rotation, the retired root alone signs a list",
         {"1.0", 10, 2, {otherSigningKey()}},
         [&] {
             publish(11);
             // The built-in root signed this list, yet the player's trust file names the other
             // root: the remembered root must count, not the built-in one.
             serveKeyList(oldRootAlone);
             return std::vector<TamperingProxy::Rule>{};
         },
         {},
         "30907",
         "1.0",
         "the key list is not signed by a root key this launcher trusts"},
        {"after the rotation, the new root signs the next list",
         {"1.0", 10, 2, {otherSigningKey()}},
         [&] {
             publish(11);
             // The same player as in the row above, so the signer is what turns refusal into
             // acceptance.
             serveKeyList(newRootAlone);
             return std::vector<TamperingProxy::Rule>{};
         },
         {},
         "",
         "1.3",
         "Liste de cles verifiee : numero 3"},
    };

    int number = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.threat);
        // A folder for each row keeps documents of an earlier release out of this row's tree.
        const fs::path folder = root / ("row-" + std::to_string(++number));
        served = folder / "server";
        fs::create_directories(served);
        std::unique_ptr<NginxServer> nginx;
        std::unique_ptr<HostileServer> hostile;
        // One server or the other, on the same tree: the hostile one misbehaves on the paths in
        // its rules. It starts on an empty folder because publish() needs its address.
        if (row.hostile.empty()) {
            nginx = std::make_unique<NginxServer>(served);
            ASSERT_TRUE(nginx->started());
            address = nginx->url("");
        } else {
            hostile = std::make_unique<HostileServer>(served, row.hostile);
            ASSERT_TRUE(hostile->started());
            address = hostile->url("");
        }
        // The paths begin with a slash, so one left here would double it in the joined URLs.
        while (!address.empty() && address.back() == '/')
            address.pop_back();
        std::vector<TamperingProxy::Rule> rules = row.serve();
        // Reset even when this row has no rules, or prepareCore() would find the previous row's
        // proxy.
        proxy.reset();
        if (!rules.empty()) {
            proxy = std::make_unique<TamperingProxy>(rules);
            ASSERT_TRUE(proxy->started());
        }
        install(row.player);
        // Read after install() and before the launcher runs. The filter leaves out the launcher's
        // own files, which may change even when an update is refused.
        const FileTree before = readTree(game, launcherFilesAndNewLauncher);
        restartCore();
        // The text looked for below must come from this run, not from an earlier log.
        fs::remove(game / "logs.log");
        // Quitting on each of these messages lets runCore() end instead of waiting for a player.
        ui->answerWith(EVT_UI_RESTART_NOTICE, {EVT_QUIT});
        ui->answerWith(EVT_UI_SERVER_FILE_UNAVAILABLE, {EVT_QUIT});
        ui->answerWith(EVT_UI_NO_UPDATE, {EVT_QUIT});
        // A download that failed is retried while the message shows: the player quits once it was.
        ui->answer(EVT_UI_CANNOT_CONNECT, [&](const EventPtr&) {
            // At most 60 waits of half a second, 30 s in all. Rows that expect no retry skip the
            // loop and quit at once.
            for (int wait = 0; hostile && !row.retried.empty() && wait < 60; ++wait) {
                std::size_t tries = 0;
                for (const HostileServer::Answer& answer : hostile->answers(0, 0ms))
                    tries += answer.path == row.retried;
                if (tries >= 2)
                    break;
                std::this_thread::sleep_for(500ms);
            }
            ui->send(EVT_QUIT);
        });

        ASSERT_TRUE(runCore()) << describe(ui->types());
        const std::vector<std::string> codes = ui->errorCodes();
        // The first code is compared, since a retried download may add further messages.
        EXPECT_EQ(codes.empty() ? "" : codes.front(), row.code) << describe(ui->types());
        const std::string log = logText();
        // Several rows share a code, such as 30903 or 30906, so the log text tells which check
        // refused.
        EXPECT_NE(log.find(row.log), std::string::npos) << log;
        EXPECT_EQ(readFile(game / "games.xml"), CoreFixture::gamesFileText(row.installed));
        // Only the part of the named launcher a later run resumes may stay, never more than its signed size.
        std::error_code error;
        // If the size cannot be read, file_size with an error code returns the largest value, so
        // the comparison fails and the row with it.
        EXPECT_TRUE(!fs::exists(game / "_drk.exe") ||
                    (row.retried == launcherPath && fs::file_size(game / "_drk.exe", error) < 200000))
            << "a launcher file the configuration did not name stayed";
        const FileTree after = readTree(game, launcherFilesAndNewLauncher);
        if (row.code.empty()) {
            // Equality covers both directions: files the version adds must be there, and files it
            // removed must be gone.
            EXPECT_TRUE(after == readTree(root / "versions" / row.installed)) << names(after);
            // The game is a process of its own and may write its file after the launcher has
            // ended, hence the wait.
            EXPECT_TRUE(waitForFileText(game / "kelto-ran", row.installed + "\n"))
                << readFile(game / "kelto-ran");
        } else {
            // A refusal must leave no half-installed update: same files, same bytes as before the
            // run.
            EXPECT_TRUE(after == before) << "the game folder changed: " << names(after);
            EXPECT_FALSE(fs::exists(game / "kelto-ran")) << "the game was started";
        }
        if (!row.retried.empty()) {
            std::size_t tries = 0;
            for (const HostileServer::Answer& answer : hostile->answers(0, 0ms))
                tries += answer.path == row.retried;
            // Checked again here because the wait above gives up after 30 s and quits without
            // failing.
            EXPECT_GE(tries, 2u) << "not retried like a server failure";
        }
        if (hostile) {
            // This covers every request the hostile server answered, retries included, and not
            // just the path under attack.
            for (const HostileServer::Answer& answer : hostile->answers())
                EXPECT_LT(answer.bodyBytes, boundedBytes) << answer.path;
        }
    }
}

} // namespace
} // namespace Dravik::Test
