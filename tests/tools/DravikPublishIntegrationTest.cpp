// dravik-publish run as the publisher runs it: its archives checked by 7zz and xdelta3, its documents read
// by the launcher's own readers, its keys checked by the launcher's signature check, and its failures.
#include "core/LauncherSignature.h"
#include "core/SignedConfig.h"
#include "patch/Crc.h"
#include "support/PublishTool.h"
#include "support/Sandbox.h"
#include "support/TestSigning.h"
#include "support/TestTools.h"
#include "support/UpdateServer.h"
#include "system/ArchiveManager.h"
#include "system/ArchiveManagerFolders.h"
#include "xml/Manifest.h"
#include "xml/PatchConfig.h"

#include <tinyxml2.h>

#include <algorithm>
#include <chrono>
#include <sstream>

namespace fs = std::filesystem;

namespace Dravik::Test {
namespace {

// Two versions that exercise every kind of entry: a large file changed in place (a delta), a small file
// changed wholly (carried whole), a removal, a new file in a new folder, a new executable.
struct TwoVersions {
    FileTree v1, v2;
};

TwoVersions twoVersions() {
    TwoVersions versions;
    std::string big = pseudoRandomBytes(200000, 5);
    versions.v1 = {{"Kelto.exe", "#!/bin/sh\necho 1.0\n"},
                   {"data/big.bin", big},
                   {"data/small.txt", "ab"},
                   {"old.txt", "old\n"}};
    versions.v2 = versions.v1;
    versions.v2.erase("old.txt");
    big.replace(1000, 500, pseudoRandomBytes(500, 6));
    versions.v2["data/big.bin"] = big;
    versions.v2["data/small.txt"] = "xyz";
    versions.v2["extra/notes.txt"] = "notes\n";
    versions.v2["bin/helper"] = "#!/bin/sh\necho helper\n";
    return versions;
}

class DravikPublishIntegrationTest : public Sandbox {
protected:
    void SetUp() override {
        Sandbox::SetUp();
        TwoVersions versions = twoVersions();
        writeGameVersion(root / "v/1.0", "1.0", versions.v1, {"Kelto.exe"});
        writeGameVersion(root / "v/1.1", "1.1", versions.v2, {"Kelto.exe", "bin/helper"});
        writeKeyList(root / "keys.xml", keyListGivingEveryRole(testSigningKey(), testSigningKey()));
    }

    // The key list the root signs, as LIST and LIST.sig.
    static void writeKeyList(const fs::path& file, const KeyListPlan& plan) {
        const std::string text = keyListText(plan);
        writeFile(file, text);
        fs::path signature = file;
        signature += ".sig";
        writeFile(signature, keyListSignatures(text, plan.signers));
    }

    // Every item of a 7z archive with its attributes, as 7zz lists them.
    static std::map<std::string, std::string> archiveItems(const fs::path& archive) {
        fs::path listing = archive;
        listing += ".list";
        EXPECT_EQ(runTool({"7zz", "l", "-slt", archive.string()}, listing), 0);
        std::map<std::string, std::string> items;
        std::istringstream lines(readFile(listing));
        std::string path;
        for (std::string line; std::getline(lines, line);) {
            if (line.rfind("Path = ", 0) == 0)
                path = line.substr(7);
            else if (line.rfind("Attributes = ", 0) == 0)
                items[path] = line.substr(13);
        }
        fs::remove(listing);
        return items;
    }

    static std::vector<std::string> itemOrder(const fs::path& archive) {
        fs::path listing = archive;
        listing += ".list";
        EXPECT_EQ(runTool({"7zz", "l", "-slt", archive.string()}, listing), 0);
        std::vector<std::string> names;
        std::istringstream lines(readFile(listing));
        bool header = true;
        for (std::string line; std::getline(lines, line);) {
            if (line == "----------")
                header = false;
            else if (!header && line.rfind("Path = ", 0) == 0)
                names.push_back(line.substr(7));
        }
        fs::remove(listing);
        return names;
    }

    static bool sevenZipTests(const fs::path& archive) {
        return runTool({"7zz", "t", archive.string()}) == 0;
    }

    static fs::path extract(const fs::path& archive, const fs::path& folder) {
        EXPECT_EQ(runTool({"7zz", "x", "-y", "-o" + folder.string(), archive.string()}), 0);
        return folder;
    }
};

TEST_F(DravikPublishIntegrationTest, PatchArchiveRebuildsTheNewVersionFromTheOldOne) {
    PublishRun run = runPublish({"patch", "v/1.0", "v/1.1", "--from", "1.0", "--to", "1.1", "-o", "p.7z"});
    ASSERT_EQ(run.status, 0) << run.errors;
    ASSERT_TRUE(sevenZipTests("p.7z"));
    fs::path x = extract("p.7z", root / "x");

    // Replay the manifest as the launcher reads it, with xdelta3 -d for the deltas, on a copy of 1.0.
    fs::copy(root / "v/1.0", root / "game", fs::copy_options::recursive);
    Manifest manifest(x / "manifest.xml");
    std::deque<ManifestEntry> entries = manifest.getEntries();
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(entries.back().action, "add");
    EXPECT_EQ(entries.back().nameTo, "games.xml") << "the new version must show last";
    std::map<std::string, std::string> actions;
    for (const ManifestEntry& entry : entries) {
        actions[entry.nameTo] = entry.action;
        fs::path target = root / "game" / entry.nameTo;
        if (entry.action == "remove") {
            fs::remove(target);
            continue;
        }
        if (entry.action == "patch") {
            ASSERT_EQ(runTool({"xdelta3", "-d", "-f", "-s", target.string(), (x / entry.nameFrom).string(),
                               (root / "patched").string()}),
                      0)
                << entry.nameFrom;
            fs::rename(root / "patched", target);
        } else {
            ASSERT_EQ(entry.action, "add");
            fs::create_directories(target.parent_path());
            fs::copy_file(x / entry.nameFrom, target, fs::copy_options::overwrite_existing);
        }
        EXPECT_EQ(fileCrc32(target), fileCrc32(root / "v/1.1" / entry.nameTo)) << "CRC of " << entry.nameTo;
        EXPECT_EQ(fileCrc32(target), entry.crc) << entry.nameTo;
    }
    EXPECT_EQ(readTree(root / "game"), readTree(root / "v/1.1"));
    EXPECT_EQ(actions["data/big.bin"], "patch");
    EXPECT_EQ(actions["data/small.txt"], "add") << "a delta larger than the file is not used";
    EXPECT_EQ(actions["old.txt"], "remove");
    EXPECT_EQ(actions["bin/helper"], "add");
    EXPECT_EQ(actions.count("Kelto.exe"), 0u) << "unchanged files are not carried";

    std::map<std::string, std::string> items = archiveItems("p.7z");
    EXPECT_NE(items["files/bin/helper"].find("-rwxr-xr-x"), std::string::npos) << items["files/bin/helper"];
    EXPECT_NE(items["files/extra/notes.txt"].find("-rw-r--r--"), std::string::npos);
    EXPECT_NE(run.output.find("1.0 -> 1.1"), std::string::npos) << run.output;
}

TEST_F(DravikPublishIntegrationTest, FullArchiveHoldsTheWholeFolderWithModesAndNoManifest) {
    PublishRun run = runPublish({"full", "v/1.1", "-o", "full.7z"});
    ASSERT_EQ(run.status, 0) << run.errors;
    ASSERT_TRUE(sevenZipTests("full.7z"));
    EXPECT_EQ(readTree(extract("full.7z", root / "x")), readTree(root / "v/1.1"));
    std::vector<std::string> order = itemOrder("full.7z");
    ASSERT_FALSE(order.empty());
    EXPECT_EQ(order.back(), "games.xml");
    std::map<std::string, std::string> items = archiveItems("full.7z");
    EXPECT_EQ(items.count("manifest.xml"), 0u);
    EXPECT_NE(items["Kelto.exe"].find("-rwxr-xr-x"), std::string::npos) << items["Kelto.exe"];
    EXPECT_NE(items["data/big.bin"].find("-rw-r--r--"), std::string::npos) << items["data/big.bin"];
}

// A large version comes in several solid blocks, so the launcher decodes them side by side: its own
// header reader plans two runs on two processors, and its extraction rebuilds the folder.
TEST_F(DravikPublishIntegrationTest, LargeArchivesComeInSeveralBlocksThatTheLauncherDecodesSideBySide) {
    // Repeated patterns: 60 MiB that compress quickly into a small archive.
    auto repeated = [](unsigned seed) {
        std::string pattern = pseudoRandomBytes(4096, seed);
        std::string content;
        while (content.size() < (20u << 20))
            content += pattern;
        return content;
    };
    const FileTree files = {{"data/a.bin", repeated(41)},
                            {"data/b.bin", repeated(42)},
                            {"data/c.bin", repeated(43)},
                            {"data/empty.txt", ""},
                            {"notes/\xc3\xa9t\xc3\xa9.txt", "summer\n"},
                            {"Kelto.exe", "#!/bin/sh\n"}};
    writeGameVersion(root / "big/2.0", "2.0", files, {"Kelto.exe"});
    PublishRun run = runPublish({"full", "big/2.0", "-o", "big.7z"});
    ASSERT_EQ(run.status, 0) << run.errors;
    ASSERT_TRUE(sevenZipTests("big.7z"));
    EXPECT_EQ(itemOrder("big.7z").back(), "games.xml");

    ArchiveFolderLayout layout;
    ASSERT_EQ(readArchiveFolderLayout((root / "big.7z").string(), layout), ArchiveHeader::Read);
    EXPECT_GE(layout.folderSizes.size(), 2u);
    EXPECT_EQ(splitArchiveItems(layout, 2).size(), 2u) << "one run: decoded on one processor";

    fs::create_directories(root / "installed");
    ASSERT_TRUE(ArchiveManager::extract(root / "big.7z", root / "installed"));
    EXPECT_EQ(readTree(root / "installed"), readTree(root / "big/2.0"));
    EXPECT_EQ(readModes(root / "installed"), readModes(root / "big/2.0"));
}

TEST_F(DravikPublishIntegrationTest, ConfigurationsLeadFromEachVersionToTheNextAndTheNewestListsNothing) {
    fs::create_directories(root / "srv/files");
    ASSERT_EQ(runPublish({"patch", "v/1.0", "v/1.1", "-o", "srv/files/p.7z"}).status, 0);
    writeGameVersion(root / "v/1.2", "1.2", {{"Kelto.exe", "#!/bin/sh\n"}}, {"Kelto.exe"});
    ASSERT_EQ(runPublish({"full", "v/1.2", "-o", "srv/files/f.7z"}).status, 0);
    std::string signature = signFile(testSigningKey(), root / "v/1.0/Kelto.exe");
    PublishRun run =
        runPublish({"config", "srv", "--url", "http://host:81/", "--report", "4", "--signature", signature,
                    "--launcher-version", "0.80", "1.0=files/p.7z", "1.1=files/f.7z", "1.2"});
    ASSERT_EQ(run.status, 0) << run.errors;

    struct Row {
        std::string installed, next;
        std::vector<std::pair<std::string, bool>> files;
    };
    const std::vector<Row> rows = {
        {"1.0", "1.1", {{"files/p.7z", true}}}, {"1.1", "1.2", {{"files/f.7z", false}}}, {"1.2", "1.2", {}}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.installed);
        PatchConfig::destroy();
        PatchConfig& config = PatchConfig::instance();
        ASSERT_TRUE(config.parse(
            readFile(root / "srv/games/kelto/updater/windows" / ("kelto_" + row.installed + ".xml"))))
            << config.getErrorMessage();
        EXPECT_EQ(config.getGameVersion(), row.next);
        EXPECT_EQ(config.getLauncherVersion(), "0.80");
        EXPECT_EQ(config.getLauncherPath(),
                  "http://host:81/games/kelto/updater/windows/launcher/0.80/Dravik.exe");
        EXPECT_EQ(config.getLauncherSignature(), signature);
        EXPECT_EQ(config.getReportNumber(), 4);
        auto files = config.getFiles();
        ASSERT_EQ(files.size(), row.files.size());
        for (size_t i = 0; i < files.size(); ++i) {
            EXPECT_EQ(files[i]->isPatch, row.files[i].second);
            ASSERT_EQ(files[i]->paths.size(), 1u);
            EXPECT_EQ(files[i]->paths.front()->path, "http://host:81/" + row.files[i].first);
            EXPECT_EQ(files[i]->paths.front()->crc, crcText(root / "srv" / row.files[i].first));
        }
    }
    PatchConfig::destroy();
}

TEST_F(DravikPublishIntegrationTest, SignedLauncherPassesTheLaunchersCheckAndAnotherKeysSignatureFails) {
    PublishRun keygen = runPublish({"keygen", "-o", "publisher.pem"});
    ASSERT_EQ(keygen.status, 0) << keygen.errors;
    const std::string prefix = "-DDRAVIK_LAUNCHER_PUBLIC_KEY=";
    ASSERT_EQ(keygen.output.rfind(prefix, 0), 0u) << keygen.output;
    std::string publicKey = keygen.output.substr(prefix.size());
    publicKey.erase(publicKey.find_last_not_of("\n") + 1);
    EXPECT_EQ(readFile("publisher.pem.pub"), publicKey + "\n");
    EXPECT_EQ(fs::status("publisher.pem").permissions() & fs::perms::mask,
              fs::perms::owner_read | fs::perms::owner_write);

    fs::path launcher = fs::path(DRAVIK_BIN_DIR) / "test_launcher_0_73";
    PublishRun good = runPublish({"sign", "publisher.pem", launcher.string()});
    PublishRun other = runPublish({"sign", otherSigningKey().string(), launcher.string()});
    ASSERT_EQ(good.status, 0) << good.errors;
    ASSERT_EQ(other.status, 0) << other.errors;
    auto signature = [](std::string text) { return text.substr(0, text.find('\n')); };
    std::string reason;
    EXPECT_TRUE(LauncherSignature::verifyFile(launcher.string(), signature(good.output), publicKey, reason))
        << reason;
    EXPECT_FALSE(
        LauncherSignature::verifyFile(launcher.string(), signature(other.output), publicKey, reason));
    EXPECT_FALSE(LauncherSignature::verifyFile((root / "v/1.0/Kelto.exe").string(), signature(good.output),
                                               publicKey, reason));
}

// What a launcher with the publisher's key checks: every configuration signed byte for byte, beside it; every
// archive with its size and SHA-256 (as sha256sum reads the served file); an expiry the given days ahead.
TEST_F(DravikPublishIntegrationTest, SignedReleaseCarriesSizesHashesExpiryAndDetachedSignatures) {
    FileTree v12 = twoVersions().v2;
    v12["Kelto.exe"] = "#!/bin/sh\necho 1.2\n";
    writeGameVersion(root / "v/1.2", "1.2", v12, {"Kelto.exe", "bin/helper"});
    const std::string trusted = publicKeyOf(testSigningKey());
    const std::string other = publicKeyOf(otherSigningKey());
    const fs::path configs = root / "srv/games/kelto/updater/windows";
    struct Row {
        std::vector<std::string> options;
        int days;
    };
    for (const Row& row : {Row{{}, 30}, Row{{"--expires", "3"}, 3}}) {
        SCOPED_TRACE(row.days);
        std::vector<std::string> arguments = {"release",
                                              "v",
                                              "-o",
                                              "srv",
                                              "--force",
                                              "--url",
                                              "http://host:81",
                                              "--full",
                                              "1.2",
                                              "--key",
                                              testSigningKey().string(),
                                              "--keys",
                                              (root / "keys.xml").string()};
        arguments.insert(arguments.end(), row.options.begin(), row.options.end());
        const auto before = std::chrono::system_clock::now();
        PublishRun run = runPublish(arguments);
        const auto after = std::chrono::system_clock::now();
        ASSERT_EQ(run.status, 0) << run.errors;
        EXPECT_EQ(run.errors.find("warning"), std::string::npos) << run.errors;

        for (const std::string version : {"1.0", "1.1", "1.2", "install"}) {
            SCOPED_TRACE(version);
            const std::string text = readFile(configs / ("kelto_" + version + ".xml"));
            const std::string signature = readFile(configs / ("kelto_" + version + ".xml.sig"));
            std::string reason;
            EXPECT_TRUE(SignedConfig::checkSignature(text, signature, trusted, reason)) << reason;
            EXPECT_FALSE(SignedConfig::checkSignature(text, signature, other, reason));
            EXPECT_FALSE(SignedConfig::checkSignature(text + "\n", signature, trusted, reason));

            PatchConfig::destroy();
            PatchConfig& config = PatchConfig::instance();
            ASSERT_TRUE(config.parse(text)) << config.getErrorMessage();
            auto expiry = SignedConfig::parseUtc(config.getExpires());
            ASSERT_TRUE(expiry) << config.getExpires();
            EXPECT_GE(*expiry,
                      std::chrono::floor<std::chrono::seconds>(before + std::chrono::days(row.days)));
            EXPECT_LE(*expiry, after + std::chrono::days(row.days));
            EXPECT_TRUE(SignedConfig::checkContent(config, after, reason)) << reason;
            for (const auto& file : config.getFiles()) {
                const auto& path = *file->paths.front();
                fs::path served = root / "srv" / path.path.substr(std::string("http://host:81/").size());
                EXPECT_EQ(path.size, static_cast<std::int64_t>(fs::file_size(served)));
                ASSERT_EQ(runTool({"sha256sum", served.string()}, root / "sum.txt"), 0);
                EXPECT_EQ(path.sha256, readFile(root / "sum.txt").substr(0, 64));
                EXPECT_EQ(path.crc, crcText(served));
            }
        }
    }
    PatchConfig::destroy();

    // Without a key: the same documents, no signature, and a warning that launchers with a key refuse them.
    PublishRun run = runPublish({"release", "v", "-o", "plain"});
    ASSERT_EQ(run.status, 0) << run.errors;
    EXPECT_NE(run.errors.find("warning: the configurations are not signed (no --key)"), std::string::npos)
        << run.errors;
    EXPECT_FALSE(fs::exists(root / "plain/games/kelto/updater/windows/kelto_1.0.xml.sig"));
    EXPECT_NE(readFile(root / "plain/games/kelto/updater/windows/kelto_1.0.xml").find(" expires=\""),
              std::string::npos);

    // config signs again, with a new expiry, what the release made: how a publisher renews before expiry,
    // here with a new key that a new key list gives the roles.
    KeyListPlan moved = keyListGivingEveryRole(testSigningKey(), otherSigningKey(), 2);
    writeKeyList(root / "keys2.xml", moved);
    const std::string previous = readFile(configs / "kelto_1.0.xml.sig");
    run = runPublish({"config", "srv", "--force", "--url", "http://host:81", "--key",
                      otherSigningKey().string(), "--keys", (root / "keys2.xml").string(), "--expires", "60",
                      "1.0=games/kelto/updater/windows/files/kelto_1.1_patch.7z",
                      "1.1=games/kelto/updater/windows/files/kelto_1.2_full.7z", "1.2"});
    ASSERT_EQ(run.status, 0) << run.errors;
    EXPECT_NE(run.output.find("kelto_1.1.xml.sig"), std::string::npos) << run.output;
    std::string reason;
    EXPECT_TRUE(SignedConfig::checkSignature(readFile(configs / "kelto_1.0.xml"),
                                             readFile(configs / "kelto_1.0.xml.sig"), trusted + "," + other,
                                             reason))
        << reason;
    EXPECT_NE(readFile(configs / "kelto_1.0.xml.sig"), previous);
}

TEST_F(DravikPublishIntegrationTest, ReleaseOffersAFolderWithoutTheGameTheNewestVersionWhole) {
    FileTree v12 = twoVersions().v2;
    v12["Kelto.exe"] = "#!/bin/sh\necho 1.2\n";
    writeGameVersion(root / "v/1.2", "1.2", v12, {"Kelto.exe", "bin/helper"});
    struct Row {
        std::vector<std::string> options;
        std::string archive;
    };
    // Alone, and with a whole-folder step to the newest version, whose archive then serves both.
    for (const Row& row : {Row{{}, "kelto_1.2_full.7z"}, Row{{"--full", "1.2"}, "kelto_1.2_full.7z"}}) {
        SCOPED_TRACE(row.options.empty() ? "patches only" : "whole-folder step");
        std::vector<std::string> arguments = {"release",       "v", "-o", "srv", "--force", "--url",
                                              "http://host:81"};
        arguments.insert(arguments.end(), row.options.begin(), row.options.end());
        PublishRun run = runPublish(arguments);
        ASSERT_EQ(run.status, 0) << run.errors;
        const fs::path configs = root / "srv/games/kelto/updater/windows";

        PatchConfig::destroy();
        PatchConfig& config = PatchConfig::instance();
        ASSERT_TRUE(config.parse(readFile(configs / "kelto_install.xml"))) << config.getErrorMessage();
        EXPECT_EQ(config.getGameVersion(), "1.2");
        EXPECT_FALSE(config.getLauncherVersion().empty());
        auto files = config.getFiles();
        ASSERT_EQ(files.size(), 1u);
        EXPECT_FALSE(files[0]->isPatch);
        EXPECT_EQ(files[0]->paths.front()->path,
                  "http://host:81/games/kelto/updater/windows/files/" + row.archive);
        const fs::path archive = configs / "files" / row.archive;
        EXPECT_EQ(files[0]->paths.front()->crc, crcText(archive));
        EXPECT_TRUE(sevenZipTests(archive));
        EXPECT_FALSE(archiveItems(archive).count("manifest.xml")) << "a whole folder, installed by copy";
        FileTree expected = v12;
        expected["games.xml"] = readFile(root / "v/1.2/games.xml");
        EXPECT_EQ(readTree(extract(archive, root / "whole")), expected);
        fs::remove_all(root / "whole");
        // The documents of the installed versions are the chain's, as before.
        EXPECT_TRUE(fs::exists(configs / "kelto_1.0.xml"));
        EXPECT_EQ(std::count_if(fs::directory_iterator(configs / "files"), fs::directory_iterator(),
                                [](const fs::directory_entry&) { return true; }),
                  row.options.empty() ? 3 : 2);
    }
    PatchConfig::destroy();
}

// A reader of the documented format (the rules of the format's table, written here apart from the
// launcher's reader) finds in a signed configuration exactly what it found before: the signed values are
// attributes it ignores.
TEST_F(DravikPublishIntegrationTest, SignedConfigurationsStayReadableByTheDocumentedReader) {
    ASSERT_EQ(runPublish({"release", "v", "-o", "srv", "--url", "http://host:81", "--report", "3", "--key",
                          testSigningKey().string(), "--keys", (root / "keys.xml").string()})
                  .status,
              0);
    tinyxml2::XMLDocument document;
    ASSERT_EQ(document.LoadFile((root / "srv/games/kelto/updater/windows/kelto_1.0.xml").c_str()),
              tinyxml2::XML_SUCCESS);
    // The documented reader: the first root named "Dravik", its three attributes, the first "version" and
    // "report" with text, every "file" with its type and every "path" with its text and "crc".
    const tinyxml2::XMLElement* dravik = document.FirstChildElement("Dravik");
    ASSERT_NE(dravik, nullptr);
    EXPECT_STREQ(dravik->Attribute("version"), "0.72");
    EXPECT_EQ(std::string(dravik->Attribute("path")) + dravik->Attribute("win"),
              "http://host:81/games/kelto/updater/windows/launcher/0.72/Dravik.exe");
    EXPECT_STREQ(dravik->FirstChildElement("version")->GetText(), "1.1");
    EXPECT_STREQ(dravik->FirstChildElement("report")->GetText(), "3");
    std::vector<std::string> files;
    for (auto* file = dravik->FirstChildElement("file"); file != nullptr;
         file = file->NextSiblingElement("file"))
        for (auto* path = file->FirstChildElement("path"); path != nullptr;
             path = path->NextSiblingElement("path"))
            files.push_back(std::string(file->Attribute("type")) + " " + path->Attribute("crc") + " " +
                            path->GetText());
    const std::string archive = "srv/games/kelto/updater/windows/files/kelto_1.1_patch.7z";
    EXPECT_EQ(files, std::vector<std::string>{"patch " + crcText(root / archive) + " http://host:81/" +
                                              archive.substr(4)});
    // Nothing but attributes was added: no element a documented reader would take for one of its own.
    std::vector<std::string> elements;
    for (auto* child = dravik->FirstChildElement(); child != nullptr; child = child->NextSiblingElement())
        elements.push_back(child->Name());
    EXPECT_EQ(elements, (std::vector<std::string>{"version", "report", "file"}));
    EXPECT_EQ(dravik->FirstChildElement("file")->FirstChildElement("path")->FirstChildElement(), nullptr);
}

// Files and folders below the sandbox, to prove a failure wrote nothing (no output, no temporary).
std::vector<std::string> listing(const fs::path& folder) {
    std::vector<std::string> names;
    for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it)
        names.push_back(it->path().lexically_relative(folder).generic_string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST_F(DravikPublishIntegrationTest, FailuresSayWhatIsWrongInOneLineAndWriteNothing) {
    writeGameVersion(root / "v/1.2", "1.2", {{"Kelto.exe", "#!/bin/sh\n"}});
    writeGameVersion(root / "same/1.0", "1.0", {});
    writeGameVersion(root / "same/1.00", "1.00", {});
    writeGameVersion(root / "linked/1.0", "1.0", {});
    writeGameVersion(root / "linked/1.1", "1.1", {});
    fs::create_symlink("../1.0/games.xml", root / "linked/1.1/link");
    writeGameVersion(root / "removing/1.0", "1.0", {{"gone.txt", "x"}});
    writeGameVersion(root / "removing/1.1", "1.1", {});
    writeGameVersion(root / "stray/1.0", "1.0", {});
    writeFile(root / "stray/notes.txt", "not a version");
    writeGameVersion(root / "badname/1 0", "1 0", {});
    writeGameVersion(root / "manifested", "2.0", {{"manifest.xml", "<modifications/>"}});
    fs::create_directories(root / "nogames");
    writeFile(root / "nogames/a.txt", "a");
    writeFile(root / "exists.7z", "keep me");
    writeFile(root / "exists.pem", "keep me");
    ASSERT_EQ(
        runTool({"openssl", "genpkey", "-quiet", "-algorithm", "RSA", "-out", (root / "rsa.pem").string()}),
        0);
    fs::permissions(root / "rsa.pem", fs::perms::owner_read | fs::perms::owner_write,
                    fs::perm_options::replace);
    fs::create_directories(root / "out");
    ASSERT_EQ(runPublish({"release", "v", "-o", "published"}).status, 0);

    struct Row {
        std::vector<std::string> arguments;
        std::string message;
    };
    const std::vector<Row> rows = {
        {{"patch", "missing", "v/1.1", "-o", "out/p.7z"}, "missing is not a folder"},
        {{"patch", "nogames", "v/1.1", "-o", "out/p.7z"}, "has no games.xml"},
        {{"patch", "v/1.1", "v/1.0", "-o", "out/p.7z"}, "unordered versions: 1.0 does not come after 1.1"},
        {{"patch", "v/1.0", "v/1.1", "--to", "1.2", "-o", "out/p.7z"}, "unknown version"},
        {{"patch", "v/1.0", "v/1.1", "--from", "1/0", "-o", "out/p.7z"}, "unknown version \"1/0\""},
        {{"patch", "linked/1.0", "linked/1.1", "-o", "out/p.7z"}, "is a symbolic link"},
        {{"patch", "v/1.0", "v/1.1", "-o", "exists.7z"}, "exists.7z exists already"},
        {{"patch", "v/1.0", "v/1.1", "-o", "nowhere/p.7z"}, "output folder nowhere does not exist"},
        {{"full", "manifested", "-o", "out/f.7z"}, "manifest.xml"},
        {{"full", "v/1.1", "-o", "exists.7z"}, "exists already"},
        {{"release", "same", "-o", "out/srv"}, "are the same version"},
        {{"release", "stray", "-o", "out/srv"}, "notes.txt is not a version folder"},
        {{"release", "badname", "-o", "out/srv"}, "unknown version \"1 0\""},
        {{"release", "removing", "--full", "1.1", "-o", "out/srv"}, "cannot remove files"},
        {{"release", "v", "--full", "3.0", "-o", "out/srv"}, "unknown version 3.0"},
        // The second archive fails after the first was made: nothing of the first may stay.
        {{"release", "v", "-o", "out/srv", "--full", "1.2"}, "cannot remove files"},
        {{"release", "v", "-o", "out/srv", "--launcher", "v/1.0/Kelto.exe", "--launcher-version", "0.80",
          "--key", "rsa.pem"},
         "rsa.pem is not an Ed25519 key"},
        {{"release", "v", "-o", "out/srv", "--launcher", "v/1.0/Kelto.exe"},
         "needs --launcher-version and --key"},
        {{"release", "v", "-o", "published"}, "exists already"},
        {{"release", "v", "-o", "out/srv", "--report", "x"}, "report number \"x\""},
        {{"config", "published", "1.1=games/kelto/updater/windows/files/kelto_1.1_patch.7z", "1.0"},
         "unordered versions"},
        {{"config", "published", "1.0=../exists.7z", "1.1"}, "is not inside the server folder"},
        {{"config", "published", "1.0=games/kelto/updater/windows/files/kelto_1.1_patch.7z", "1.1"},
         "exists already"},
        {{"keygen", "-o", "exists.pem"}, "exists already"},
        {{"sign", "rsa.pem", "v/1.0/Kelto.exe"}, "rsa.pem is not an Ed25519 key"},
        {{"sign", "v/1.0/games.xml", "v/1.0/Kelto.exe"}, "is not a private key"},
        {{"config", "published", "--expires", "0", "1.0=games/kelto/updater/windows/files/kelto_1.1_patch.7z",
          "1.1"},
         "--expires \"0\" is not a number of days from 1 to 3650"},
        {{"release", "v", "-o", "out/srv", "--expires", "x"}, "--expires \"x\""},
        {{"release", "v", "-o", "out/srv", "--expires", "3651"}, "--expires \"3651\""},
        // A wrong key fails before any configuration is replaced.
        {{"config", "published", "--force", "--key", "rsa.pem",
          "1.0=games/kelto/updater/windows/files/kelto_1.1_patch.7z",
          "1.1=games/kelto/updater/windows/files/kelto_1.2_patch.7z", "1.2"},
         "rsa.pem is not an Ed25519 key"},
        {{"patch", "v/1.0", "--bogus"}, "unknown option --bogus"},
        {{"frobnicate"}, "unknown command frobnicate"},
    };
    const std::vector<std::string> before = listing(root);
    const std::string published = readFile(root / "published/games/kelto/updater/windows/kelto_1.0.xml");
    for (const Row& row : rows) {
        std::string command;
        for (const std::string& argument : row.arguments)
            command += argument + " ";
        SCOPED_TRACE(command);
        PublishRun run = runPublish(row.arguments);
        EXPECT_EQ(run.status, 2);
        EXPECT_NE(run.errors.find(row.message), std::string::npos) << run.errors;
        EXPECT_EQ(std::count(run.errors.begin(), run.errors.end(), '\n'), 1) << run.errors;
        EXPECT_EQ(listing(root), before) << "a failed run left files behind";
    }
    EXPECT_EQ(readFile(root / "exists.7z"), "keep me");
    EXPECT_EQ(readFile(root / "exists.pem"), "keep me");
    EXPECT_EQ(readFile(root / "published/games/kelto/updater/windows/kelto_1.0.xml"), published);
}

TEST_F(DravikPublishIntegrationTest, EverySubcommandExplainsItself) {
    for (const std::string command :
         {"patch", "full", "config", "keygen", "keylist", "sign", "release", "freshness", "check"}) {
        PublishRun run = runPublish({command, "--help"});
        EXPECT_EQ(run.status, 0) << command;
        EXPECT_EQ(run.output.rfind("usage: dravik-publish " + command, 0), 0u) << run.output;
    }
    EXPECT_EQ(runPublish({"--help"}).status, 0);
    EXPECT_EQ(runPublish({}).status, 2);
}

} // namespace
} // namespace Dravik::Test
