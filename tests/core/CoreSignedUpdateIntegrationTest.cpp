// Whole updates by a launcher built with the publisher's keys, against nginx and a proxy that changes what
// passes through it (the cafe's network, a hijacked mirror): a configuration or an archive that is not
// exactly what the publisher signed is refused before anything reaches the game folder, and nothing of it
// runs.
#include "core/Core.h"
#include "core/Options.h"
#include "core/SignedConfig.h"
#include "patch/FileDigest.h"
#include "support/CoreFixture.h"
#include "support/TamperingProxy.h"
#include "support/TestSigning.h"

#include <functional>
#include <thread>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace Dravik::Test {
namespace {

const std::string configPath = "/games/kelto/updater/windows/kelto_1.0.xml";
const std::string signaturePath = configPath + ".sig";
const std::string archivePath = "/files/p11.7z";

std::string utcFromNow(std::chrono::system_clock::duration offset) {
    return SignedConfig::formatUtc(std::chrono::system_clock::now() + offset);
}

std::string expiresAttribute(std::chrono::system_clock::duration offset) {
    return " expires=\"" + utcFromNow(offset) + "\"";
}

// Inverts the byte at `offset` and sets the four after it so that the file keeps its CRC-32.
int forgeKeepingCrc(const fs::path& file, std::int64_t offset) {
    fs::path script = fs::path(DRAVIK_SOURCE_DIR) / "tests" / "support" / "tampering_proxy.py";
    return runTool({"python3", script.string(), "--forge", file.string(), std::to_string(offset)});
}

std::size_t count(const std::string& text, const std::string& part) {
    std::size_t found = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++found;
    return found;
}

class CoreSignedUpdateIntegrationTest : public UpdateFixture {
protected:
    void prepareCore() override {
        UpdateFixture::prepareCore();
        changeSettings([&](CoreSettings& settings) { settings.launcherPublicKey = trustedKeys; });
        if (proxy) {
            Options& options = Options::instance();
            options.setProxyEnabled(true);
            options.setProxyType(1);
            options.setProxyUrl("127.0.0.1");
            options.setProxyPort(proxy->port());
        }
    }

    // A fresh run on a game folder of version 1.0, through a proxy with these rules (none: no proxy).
    void startOver(const std::vector<TamperingProxy::Rule>& rules) {
        proxy.reset();
        if (!rules.empty()) {
            proxy = std::make_unique<TamperingProxy>(rules);
            ASSERT_TRUE(proxy->started());
        }
        restartCore();
        fs::remove(game / "logs.log");
        requestsBefore = server->requests().size();
    }

    // The update of these tests, 1.0 to 1.1: one archive without manifest that brings a new game program.
    void publishUpdate(const std::string& rootExtra = "") {
        // The game folder is the current folder: emptied, never removed.
        for (const auto& entry : fs::directory_iterator(game))
            if (entry.path().filename() != "Dravik.exe")
                fs::remove_all(entry.path());
        installGame(version10());
        before = gameTree();
        updated = before;
        updated["Kelto.exe"] = "#!/bin/sh\necho 1.1 > kelto-ran\n";
        updated["data/new.txt"] = pseudoRandomBytes(40000, 7);
        updated["games.xml"] = gamesFileText("1.1");
        PublishedFile archive = server->publishArchive("p11.7z", {{"Kelto.exe", updated["Kelto.exe"]},
                                                                  {"data/new.txt", updated["data/new.txt"]},
                                                                  {"games.xml", updated["games.xml"]}});
        server->publishConfig("1.0", "0.72", "1.1", {archive}, rootExtra);
        server->publishConfig("1.1", "0.72", "1.1", {});
    }

    // A valid 7z the attacker would rather see installed: its game program leaves a mark when it runs.
    fs::path forgedArchive() {
        fs::path staging = root / "forged";
        fs::remove_all(staging);
        writeTree(staging, {{"Kelto.exe", "#!/bin/sh\necho forged > forged-ran\n"},
                            {"games.xml", gamesFileText("1.1")}});
        fs::path archive = root / "forged.7z";
        fs::remove(archive);
        EXPECT_EQ(runTool({"7zz", "a", "-t7z", "-bd", archive.string(), (staging / "*").string()}), 0);
        return archive;
    }

    // The proxy's answers for a path, once there are `expected` of them (the proxy records an answer when
    // the client has hung up, which may come after the launcher moved on).
    std::size_t answersFor(const std::string& path, std::size_t expected) {
        std::size_t found = 0;
        for (int attempt = 0; attempt < 100 && found < expected; ++attempt) {
            if (attempt > 0)
                std::this_thread::sleep_for(50ms);
            found = 0;
            for (const auto& answer : proxy->answers())
                found += answer.path == path;
        }
        return found;
    }

    // Requests for the archive that reached the server in this run.
    std::size_t archiveRequests() {
        std::size_t found = 0;
        std::vector<std::string> lines = server->requests();
        for (std::size_t i = requestsBefore; i < lines.size(); ++i)
            found += lines[i].find(archivePath) != std::string::npos;
        return found;
    }

    // The game folder is as it was, the game was not started, and no archive was opened.
    void expectNothingInstalledOrRun() {
        EXPECT_EQ(gameTree(), before);
        EXPECT_EQ(logText().find("Lancement du jeu"), std::string::npos);
        EXPECT_EQ(ui->count(EVT_UI_CHECKING_FILE), 0) << "an archive was opened";
        EXPECT_EQ(ui->count(EVT_UI_READY_TO_PLAY), 0);
        EXPECT_FALSE(fs::exists(game / "forged-ran"));
    }

    void expectInstalledAndStarted() {
        EXPECT_EQ(gameTree(), updated);
        EXPECT_TRUE(ui->errorCodes().empty()) << describe(ui->types());
        EXPECT_NE(logText().find("Lancement du jeu"), std::string::npos);
        EXPECT_TRUE(waitForFileText(game / "kelto-ran", "1.1\n")) << readFile(game / "kelto-ran");
    }

    std::string trustedKeys = publicKeyOf(testSigningKey());
    std::unique_ptr<TamperingProxy> proxy;
    std::size_t requestsBefore = 0;
    FileTree before;
    FileTree updated;
};

TEST_F(CoreSignedUpdateIntegrationTest, ConfigurationNotAsSignedIsRefusedWithTheConfigurationError) {
    struct Row {
        const char* name;
        // Publishes what the row needs and gives the proxy's rules.
        std::function<std::vector<TamperingProxy::Rule>()> setup;
        // Part of the refusal's log line; empty when the configuration is taken.
        std::string refusal;
        // The refusal's code, as the window receives it.
        std::string code = "";
    };
    const std::vector<Row> rows = {
        {"signed and current",
         [&] {
             publishUpdate();
             return std::vector<TamperingProxy::Rule>{};
         },
         ""},
        {"expired ten minutes ago: a clock a little ahead is not locked out",
         [&] {
             publishUpdate(expiresAttribute(-10min));
             return std::vector<TamperingProxy::Rule>{};
         },
         ""},
        {"changed on the way to point at another archive",
         [&] {
             publishUpdate();
             fs::path forged = forgedArchive();
             std::string text = readFile(server->configPath("1.0"));
             FileDigests real, fake;
             EXPECT_TRUE(fileDigests(server->filePath("p11.7z"), real));
             EXPECT_TRUE(fileDigests(forged, fake));
             for (auto [from, to] : {std::pair{real.sha256, fake.sha256},
                                     std::pair{"size=\"" + std::to_string(real.size) + "\"",
                                               "size=\"" + std::to_string(fake.size) + "\""},
                                     std::pair{crcText(server->filePath("p11.7z")), crcText(forged)}})
                 text.replace(text.find(from), from.size(), to);
             writeFile(root / "changed.xml", text);
             return std::vector{TamperingProxy::replace(configPath, root / "changed.xml"),
                                TamperingProxy::replace(archivePath, forged)};
         },
         "signature refused: the signature does not match", "30901"},
        {"signature removed on the way",
         [&] {
             publishUpdate();
             return std::vector{TamperingProxy::status(signaturePath, 404)};
         },
         "no signature on the server (" + server->url(signaturePath) + ")", "30901"},
        {"signature never published",
         [&] {
             server->setSigningKey({});
             publishUpdate();
             server->setSigningKey(testSigningKey());
             return std::vector<TamperingProxy::Rule>{};
         },
         "no signature on the server", "30901"},
        {"signature of another configuration",
         [&] {
             publishUpdate();
             fs::path other = server->configPath("1.1");
             other += ".sig";
             return std::vector{TamperingProxy::replace(signaturePath, other)};
         },
         "signature refused: the signature does not match", "30901"},
        {"signature that is not one",
         [&] {
             publishUpdate();
             writeFile(root / "garbage.sig", "not a signature\n");
             return std::vector{TamperingProxy::replace(signaturePath, root / "garbage.sig")};
         },
         "signature refused: the signature is not an Ed25519 signature", "30901"},
        {"signed by a key this build does not trust",
         [&] {
             server->setSigningKey(otherSigningKey());
             publishUpdate();
             server->setSigningKey(testSigningKey());
             return std::vector<TamperingProxy::Rule>{};
         },
         "does not match the signed bytes under any trusted key", "30901"},
        {"expired",
         [&] {
             publishUpdate(expiresAttribute(-3h));
             return std::vector<TamperingProxy::Rule>{};
         },
         "expired on ", "30902"},
        {"an older signed configuration replayed after its expiry",
         [&] {
             // What the publisher served last month, signature and all, kept by the attacker...
             publishUpdate(expiresAttribute(-24h));
             fs::copy_file(server->configPath("1.0"), root / "old.xml", fs::copy_options::overwrite_existing);
             fs::path oldSignature = server->configPath("1.0");
             oldSignature += ".sig";
             fs::copy_file(oldSignature, root / "old.xml.sig", fs::copy_options::overwrite_existing);
             // ...served in place of today's.
             publishUpdate();
             return std::vector{TamperingProxy::replace(configPath, root / "old.xml"),
                                TamperingProxy::replace(signaturePath, root / "old.xml.sig")};
         },
         "expired on ", "30902"},
        {"signed without an expiry",
         [&] {
             publishUpdate();
             std::string text = readFile(server->configPath("1.0"));
             std::size_t at = text.find(" expires=");
             text.erase(at, text.find('"', text.find('"', at) + 1) + 1 - at);
             server->publishConfigText("1.0", text);
             return std::vector<TamperingProxy::Rule>{};
         },
         "no expiry", "30908"},
        {"signed, but an archive without its size and hash",
         [&] {
             publishUpdate();
             server->publishConfigText(
                 "1.0", "<?xml version=\"1.0\"?>\n<Dravik version=\"0.72\" path=\"" +
                            server->url("/launcher/") + "\" win=\"Dravik.exe\"" + expiresAttribute(24h) +
                            ">\n  <version>1.1</version>\n  <file type=\"patch\"><path crc=\"" +
                            crcText(server->filePath("p11.7z")) + "\">" + server->url(archivePath) +
                            "</path></file>\n</Dravik>\n");
             return std::vector<TamperingProxy::Rule>{};
         },
         "no signed size for " + server->url(archivePath), "30908"},
    };

    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        startOver(row.setup());
        ASSERT_TRUE(runCore()) << describe(ui->types());
        if (row.refusal.empty()) {
            expectInstalledAndStarted();
            continue;
        }
        const std::string log = logText();
        EXPECT_NE(log.find("Configuration refusee : "), std::string::npos) << log;
        EXPECT_NE(log.find("Erreur ? la lecture du fichier de config online : "), std::string::npos) << log;
        EXPECT_NE(log.find(row.refusal), std::string::npos) << log;
        // No network matter: no network question, the update stops at once with the refusal's own error.
        EXPECT_EQ(ui->count(EVT_UI_ASK_NETWORK_SETTINGS), 0) << describe(ui->types());
        EXPECT_EQ(ui->errorCodes(), std::vector<std::string>{row.code});
        EXPECT_EQ(core->getStep(), CoreStep::UpdateStopped);
        EXPECT_EQ(archiveRequests(), 0u) << "an archive was fetched for a refused configuration";
        expectNothingInstalledOrRun();
    }
}

// A refusal ends the update at once, whatever the network; each Retry fetches and checks the
// configuration again, and a refused one never installs anything.
TEST_F(CoreSignedUpdateIntegrationTest, RefusedConfigurationEndsTheUpdateAndRetryChecksItAgain) {
    publishUpdate(expiresAttribute(-3h));
    startOver({});
    int stops = 0;
    ui->answer(EVT_UI_UPDATE_STOPPED,
               [&](const EventPtr&) { ui->send(++stops == 1 ? EVT_RETRY : EVT_QUIT); });
    ASSERT_TRUE(runCore()) << describe(ui->types());
    EXPECT_EQ(stops, 2);
    EXPECT_EQ(ui->count(EVT_UI_ASK_NETWORK_SETTINGS), 0);
    EXPECT_EQ(ui->errorCodes(), (std::vector<std::string>{"30902", "30902"}));
    EXPECT_EQ(count(logText(), "Configuration refusee : "), 2u);
    expectNothingInstalledOrRun();
}

TEST_F(CoreSignedUpdateIntegrationTest, ArchiveNotAsSignedIsDownloadedAgainOnceThenRefused) {
    struct Row {
        const char* name;
        std::function<TamperingProxy::Rule()> rule;
        // Part of the log line that names what was wrong with the first download.
        std::string failure;
        bool refused;
    };
    const std::vector<Row> rows = {
        {"replaced by another valid 7z",
         [&] { return TamperingProxy::replace(archivePath, forgedArchive()); }, "size ", true},
        {"one byte changed", [&] { return TamperingProxy::flip(archivePath, 300); }, "SHA-256 ", true},
        // The attacker keeps the CRC-32: only the signed hash tells the difference.
        {"one byte changed with its CRC-32 kept", [&] { return TamperingProxy::forge(archivePath, 300); },
         "SHA-256 ", true},
        {"longer than its signed size", [&] { return TamperingProxy::append(archivePath, 1 << 20); },
         "Le fichier depasse sa taille signee", true},
        {"changed once, then served as signed", [&] { return TamperingProxy::flip(archivePath, 300, 1); },
         "SHA-256 ", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        publishUpdate();
        startOver({row.rule()});
        ui->answerWith(EVT_UI_SERVER_FILE_UNAVAILABLE, {EVT_QUIT});
        ASSERT_TRUE(runCore()) << describe(ui->types());

        const std::string log = logText();
        EXPECT_NE(log.find(row.failure), std::string::npos) << log;
        EXPECT_EQ(answersFor(archivePath, 2), 2u) << "downloaded again once";
        if (!row.refused) {
            expectInstalledAndStarted();
            continue;
        }
        EXPECT_NE(log.find("abandon " + server->url(archivePath)), std::string::npos) << log;
        EXPECT_EQ(ui->errorCodes(), std::vector<std::string>{"20112"});
        EXPECT_EQ(ui->count(EVT_UI_SERVER_FILE_UNAVAILABLE), 1);
        EXPECT_FALSE(fs::exists(game / "_dravik" / "p11.7z")) << "the refused bytes stay nowhere";
        expectNothingInstalledOrRun();
    }
}

// An archive left in the download folder by an earlier run is taken only when it is the signed one: a file
// of the same size and CRC-32 is downloaded again.
TEST_F(CoreSignedUpdateIntegrationTest, ArchiveLeftByAnEarlierRunIsTakenOnlyWhenItIsTheSignedOne) {
    publishUpdate();
    const fs::path left = game / "_dravik" / "p11.7z";
    fs::create_directories(left.parent_path());
    fs::copy_file(server->filePath("p11.7z"), left);
    ASSERT_EQ(forgeKeepingCrc(left, 300), 0);
    ASSERT_EQ(crcText(left), crcText(server->filePath("p11.7z")));
    ASSERT_EQ(fs::file_size(left), fs::file_size(server->filePath("p11.7z")));
    ASSERT_NE(readFile(left), readFile(server->filePath("p11.7z")));

    startOver({});
    ASSERT_TRUE(runCore()) << describe(ui->types());
    EXPECT_EQ(archiveRequests(), 1u) << "the file left there was not the signed one";
    expectInstalledAndStarted();
}

// The build holds the root keys; a root signs the key list that gives the signing key its roles. A root
// moves like a key did: launchers built trusting both, then only the new one.
TEST_F(CoreSignedUpdateIntegrationTest, AnotherTrustedRootSignsOnceTheBuildTrustsBoth) {
    const std::string oldKey = publicKeyOf(testSigningKey());
    const std::string newKey = publicKeyOf(otherSigningKey());
    struct Row {
        const char* name;
        std::string trusted;
        fs::path root;
        bool accepted;
    };
    const std::vector<Row> rows = {
        {"before the rotation", oldKey, testSigningKey(), true},
        {"the new root is not trusted yet", oldKey, otherSigningKey(), false},
        {"both trusted, the new root signs", oldKey + "," + newKey, otherSigningKey(), true},
        {"both trusted, the old root still signs", oldKey + ", " + newKey, testSigningKey(), true},
        {"old root removed from the build: its lists are refused", newKey, testSigningKey(), false},
        {"old root removed from the build: the new root signs", newKey, otherSigningKey(), true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        trustedKeys = row.trusted;
        server->publishKeyList(keyListGivingEveryRole(row.root, testSigningKey()));
        publishUpdate();
        // A fresh install: no key list taken before, the build's roots hold.
        fs::remove(game / "dravik-trust.xml");
        startOver({});
        ASSERT_TRUE(runCore()) << describe(ui->types());
        if (row.accepted) {
            expectInstalledAndStarted();
        } else {
            EXPECT_NE(logText().find("the key list is not signed by a root key this launcher trusts"),
                      std::string::npos)
                << logText();
            EXPECT_EQ(ui->errorCodes(), std::vector<std::string>{"30907"});
            expectNothingInstalledOrRun();
        }
    }
}

// The window counts an update's bytes from the sizes the configuration's signature vouches for; a launcher
// that checks nothing leaves them to each download's announcement.
TEST_F(CoreSignedUpdateIntegrationTest, UpdatePlanHoldsTheSignedSizesOnly) {
    for (bool keyed : {true, false}) {
        SCOPED_TRACE(keyed ? "with the key" : "without a key");
        if (!keyed) {
            trustedKeys.clear();
            server->setSigningKey({});
        }
        publishUpdate();
        startOver({});
        ASSERT_TRUE(runCore()) << describe(ui->types());
        expectInstalledAndStarted();
        EventPtr plan = ui->first(EVT_UI_UPDATE_PLAN);
        ASSERT_NE(plan, nullptr) << describe(ui->types());
        const auto size = static_cast<std::int64_t>(fs::file_size(server->folder() / "files" / "p11.7z"));
        EXPECT_EQ(static_cast<const EventUpdatePlan&>(*plan).value,
                  std::vector<std::int64_t>{keyed ? size : std::int64_t{-1}});
    }
}

// Without a key the launcher takes updates as documented (no signature asked for, sizes and hashes not
// read) and says once in its log that they are not verified.
TEST_F(CoreSignedUpdateIntegrationTest, LauncherWithoutKeyUpdatesAsDocumentedAndSaysSoOnce) {
    trustedKeys.clear();
    server->setSigningKey({});
    publishUpdate(expiresAttribute(-24h));
    startOver({});
    ASSERT_TRUE(runCore()) << describe(ui->types());
    expectInstalledAndStarted();
    const std::string log = logText();
    EXPECT_EQ(count(log, "Mises a jour non verifiees : ce lanceur n'a pas de cle publique"), 1u) << log;
    EXPECT_EQ(ui->count(EVT_UI_UPDATES_NOT_VERIFIED), 1) << describe(ui->types());
    EXPECT_EQ(count(log, "Fichier de config distant demande"), 2u) << "1.0, then 1.1";
    for (const std::string& line : server->requests())
        EXPECT_EQ(line.find(".sig"), std::string::npos) << line;
}

} // namespace
} // namespace Dravik::Test
