/*
 * Turns a folder of game versions, or a given list of steps and archives, into the update tree a
 * web server hands to launchers. A release orders the versions, makes the archives between
 * neighbours in a staged tree, describes them as steps and passes these to the same document
 * writer that serves the configuration-only path. That writer splits the steps into the chain and
 * the withdrawn versions, digests the archives, and builds the texts in memory before it writes
 * them. The state of the earlier publication has to be read before the staged tree takes its
 * place, since the new number is chosen from it.
 */
#include "publish/Release.h"

#include "BuildSettings.h"
#include "core/GameFiles.h"
#include "core/SignedConfig.h"
#include "patch/FileDigest.h"
#include "publish/GameFolder.h"
#include "publish/Keys.h"
#include "publish/PatchBuilder.h"
#include "publish/PublishError.h"
#include "publish/StagedOutput.h"
#include "publish/Versions.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iostream>

namespace fs = std::filesystem;

namespace Dravik::Publish {

namespace {

const std::string launcherFileName = GameFiles::launcherFile;

// Overload for a CRC that fileDigests has already computed, so the archive is not read a second
// time. Zero padding keeps eight digits: 0xC0FFEE gives "00C0FFEE".
std::string crcText(std::uint32_t crc) {
    char text[16];
    std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(crc));
    return text;
}

// A path given relative to the server's root, checked to stay inside it.
std::string servedPath(const fs::path& serverRoot, const fs::path& archive) {
    // With the root "/srv", "/srv/files/a.7z" becomes "files/a.7z"; a relative archive is only
    // normalized, so "files/../a.7z" becomes "a.7z". An absolute archive cannot be made relative
    // to a relative root: the result is empty and refused below, like the root itself (".") and
    // whatever climbs out of it ("../a.7z"). The text is returned with forward slashes because it
    // becomes part of an address.
    fs::path relative =
        archive.is_absolute() ? archive.lexically_relative(serverRoot) : archive.lexically_normal();
    std::string text = relative.generic_string();
    if (relative.empty() || text == "." || text.rfind("..", 0) == 0)
        throw PublishError(archive.string() + " is not inside the server folder " + serverRoot.string());
    std::error_code error;
    if (!fs::is_regular_file(serverRoot / relative, error))
        throw PublishError("archive " + (serverRoot / relative).string() + " does not exist");
    return text;
}

// Creates a folder with its missing parents and removes what it created unless kept: a failed release
// leaves no empty folders behind.
class CreatedFolders {
public:
    // Walks up from the wanted folder while the parts are missing, so `top` ends as the highest
    // folder that has to be created. With only "/srv" present, "/srv/a/b" sets it to "/srv/a/b",
    // then to "/srv/a". When the whole path exists `top` stays empty and the destructor has
    // nothing to undo. The break is needed at a root, whose parent is itself: the loop would not
    // end there.
    explicit CreatedFolders(const fs::path& folder) {
        std::error_code error;
        fs::path absolute = fs::absolute(folder, error);
        for (fs::path part = absolute; !part.empty() && !fs::exists(part, error); part = part.parent_path()) {
            top = part;
            if (part == part.parent_path())
                break;
        }
        fs::create_directories(absolute, error);
        if (error)
            throw PublishError("cannot create " + folder.string() + ": " + error.message());
    }
    // Removes the tree from `top` down with whatever was put in it since, not just the empty
    // folders. Errors are dropped, as a destructor that runs during another failure must not
    // throw.
    ~CreatedFolders() {
        if (kept || top.empty())
            return;
        std::error_code error;
        fs::remove_all(top, error);
    }
    // Not copyable: two owners of one `top` would both remove it, even when one of them was told
    // to keep it.
    CreatedFolders(const CreatedFolders&) = delete;
    CreatedFolders& operator=(const CreatedFolders&) = delete;
    void keep() { kept = true; }

private:
    fs::path top;
    bool kept = false;
};

} // namespace

void checkOrdered(const std::vector<std::string>& versions) {
    // All texts are checked before the first comparison, so compareVersions is given checked
    // versions only.
    for (const std::string& version : versions)
        checkVersionText(version);
    // Comparing neighbours is enough for the whole list. Equal versions get their own message, as
    // they cannot be put right by reordering. An empty list or a single version passes.
    for (size_t i = 1; i < versions.size(); ++i) {
        int order = compareVersions(versions[i - 1], versions[i]);
        if (order == 0)
            throw PublishError("versions " + versions[i - 1] + " and " + versions[i] +
                               " are the same version");
        if (order > 0)
            throw PublishError("unordered versions: " + versions[i] + " does not come after " +
                               versions[i - 1]);
    }
}

namespace {

// The configurations of a chain whose archives are read below `archiveRoot` and served below `urlBase`,
// written into `configDir`, as publication after `previous`; with a key, the trust documents beside them.
void writeConfigDocuments(const fs::path& archiveRoot, const std::string& urlBase, const fs::path& configDir,
                          const std::vector<ChainStep>& steps, const ConfigOptions& options,
                          const PublishedState& previous) {
    // An empty target marks a step of the chain, which leads to whatever step follows it; a step
    // with a target is a withdrawn version standing outside the order. Both keep the order they
    // were given in, and the order check covers the chain alone, since a withdrawn version may
    // come after the newest one.
    std::vector<ChainStep> chain;
    std::vector<ChainStep> withdrawn;
    for (const ChainStep& step : steps)
        (step.target.empty() ? chain : withdrawn).push_back(step);
    if (chain.empty())
        throw PublishError("no version to publish");
    std::vector<std::string> versions;
    for (const ChainStep& step : chain)
        versions.push_back(step.version);
    checkOrdered(versions);

    // One reading of the clock serves the expiry and the freshness limit, and one publication
    // number goes into the configurations and the trust documents, so that they agree with one
    // another.
    const auto now = std::chrono::system_clock::now();
    const auto expiry = now + std::chrono::days(options.expiresDays);
    const std::string expires = SignedConfig::formatUtc(expiry);
    const std::int64_t publication = choosePublication(previous.publication, options.publication);
    // The signature is what tells that a launcher is offered: release() fills it only when it was
    // given a launcher file.
    const bool launcherSigned = !options.launcher.signature.empty();
    PublishedKeyList keyList;
    if (options.signing.active())
        keyList = readKeyListToPublish(options.signing, launcherSigned, expiry);

    // Every document is made, and every target checked, before the first is written.
    std::vector<std::pair<fs::path, std::string>> documents;
    // Addresses come from `urlBase` and contents from `archiveRoot`, which lets an archive be read
    // in a staged tree while its address names the final place. The manifest test is made on the
    // file itself, so a patch and a whole folder are told apart by content and not by name.
    auto archivesOf = [&](const ChainStep& step) {
        std::vector<PublishedArchive> archives;
        for (const fs::path& archive : step.archives) {
            std::string relative = servedPath(archiveRoot, archive);
            fs::path file = archiveRoot / relative;
            FileDigests digests;
            if (!fileDigests(file, digests))
                throw PublishError("cannot read the archive " + file.string());
            archives.push_back({joinUrl(urlBase, relative), crcText(digests.crc), archiveHasManifest(file),
                                digests.sha256, digests.size});
        }
        return archives;
    };
    // `gameVersion` is the version the installed one is led to. The signature is made and queued
    // before the text, because the text is moved away into the list right after.
    auto add = [&](const ChainStep& step, const std::string& gameVersion, bool rollback) {
        ConfigDocument content;
        content.installed = step.version;
        content.gameVersion = gameVersion;
        content.report = options.report;
        content.archives = archivesOf(step);
        content.expires = expires;
        content.publication = publication;
        // Gives "game", "launcher", "game launcher" or an empty text; the space is there only when
        // both words are.
        content.rollback = std::string(rollback ? "game" : "") +
                           (options.launcherRollback ? (rollback ? " launcher" : "launcher") : "");
        std::string text = configText(options.launcher, content);
        // The signature covers the exact bytes written, so the served file must be this text unchanged.
        if (options.signing.active())
            documents.emplace_back(configDir / signatureFileName(step.version),
                                   options.signing.config->sign(text) + "\n");
        documents.emplace_back(configDir / configFileName(step.version), std::move(text));
    };
    // For 1.0, 1.1 and 1.2 the configuration of 1.0 names 1.1, that of 1.1 names 1.2, and that of
    // 1.2 names itself without archives. A gap is an error in both directions: the newest has
    // nowhere to lead, and an older one without an archive would leave its players with no way to
    // the next version.
    for (size_t i = 0; i < chain.size(); ++i) {
        const ChainStep& step = chain[i];
        bool newest = i + 1 == chain.size();
        if (newest && !step.archives.empty())
            throw PublishError("the newest version " + step.version + " cannot list archives");
        if (!newest && step.archives.empty())
            throw PublishError("version " + step.version + " lists no archive leading to " +
                               chain[i + 1].version);
        add(step, newest ? step.version : chain[i + 1].version, false);
    }
    // Withdrawn versions name their own target instead of the next step. They are added after the
    // chain, which still supplies the newest version for the trust documents and the first
    // install.
    for (const ChainStep& step : withdrawn) {
        if (step.archives.empty())
            throw PublishError("the withdrawn version " + step.version + " lists no archive leading to " +
                               step.target);
        add(step, step.target, step.rollback);
    }
    // Comes after the loops because the trust documents name the newest version of the chain.
    // Their limit is counted in hours from the same `now`, apart from the expiry in days.
    if (options.signing.active()) {
        auto trust = trustDocuments(configDir, options.signing, keyList, chain.back().version, publication,
                                    now + std::chrono::hours(options.freshnessHours));
        documents.insert(documents.end(), trust.begin(), trust.end());
    }
    if (!options.firstInstallArchive.empty()) {
        std::string relative = servedPath(archiveRoot, options.firstInstallArchive);
        FileDigests digests;
        if (!fileDigests(archiveRoot / relative, digests))
            throw PublishError("cannot read the archive " + (archiveRoot / relative).string());
        // For no installed version: the newest, whole.
        ConfigDocument content;
        content.gameVersion = chain.back().version;
        content.report = options.report;
        // The manifest flag is stated as false here and not read from the file, so the option must
        // name a whole-folder archive. `installed` stays empty, as there is no version to start
        // from.
        content.archives = {
            {joinUrl(urlBase, relative), crcText(digests.crc), false, digests.sha256, digests.size}};
        content.expires = expires;
        content.publication = publication;
        content.rollback = options.launcherRollback ? "launcher" : "";
        std::string text = configText(options.launcher, content);
        if (options.signing.active())
            documents.emplace_back(configDir / detachedSignatureName(firstInstallConfigName),
                                   options.signing.config->sign(text) + "\n");
        documents.emplace_back(configDir / firstInstallConfigName, std::move(text));
    }
    for (const auto& [target, text] : documents)
        checkOutputFree(target, options.replace);
    for (const auto& [target, text] : documents)
        writeTextFile(target, text, 0644, options.replace);
    if (!options.signing.active())
        std::cerr
            << "warning: the configurations are not signed (no --key): a launcher built with a public key "
               "refuses them\n";
    // The number is printed because it may have been chosen here and not by the caller.
    std::cout << "publication " << publication << "\n";
}

} // namespace

void writeConfigs(const fs::path& serverRoot, const std::vector<ChainStep>& steps,
                  const ConfigOptions& options) {
    std::error_code error;
    if (!fs::is_directory(serverRoot, error))
        throw PublishError("server folder " + serverRoot.string() + " does not exist");
    // Has to exist before the documents are written, and is made here because this path works in
    // the live folder, without a staged tree.
    fs::create_directories(serverRoot / configFolder, error);
    if (error)
        throw PublishError("cannot create " + (serverRoot / configFolder).string() + ": " + error.message());
    // Read before anything is rewritten: it supplies both the publication to follow and the
    // versions that already have a configuration.
    PublishedState previous = readPublishedState(serverRoot / configFolder);
    // Configurations left out keep their older publication: the launchers of those versions would refuse
    // them.
    for (const std::string& version : previous.versions) {
        // A withdrawn step counts as given too, since it also gets a configuration of its own.
        // Unsigned runs skip the warning.
        bool given = false;
        for (const ChainStep& step : steps)
            given = given || step.version == version;
        if (!given && options.signing.active())
            std::cerr << "warning: " << configFileName(version) << " is not rewritten: launchers at version "
                      << version << " refuse it from now on as older than this publication\n";
    }
    // The server's root serves both as the place archives are read from and as the base of their
    // addresses, so archive paths are those a player's request would use.
    writeConfigDocuments(serverRoot, options.url.empty() ? BuildSettings::updateServer : options.url,
                         serverRoot / configFolder, steps, options, previous);
}

std::vector<std::string> listVersions(const fs::path& versionsFolder) {
    std::error_code error;
    if (!fs::is_directory(versionsFolder, error))
        throw PublishError("versions folder " + versionsFolder.string() + " is not a folder");
    std::vector<std::string> versions;
    // Hidden entries are skipped, but any other stray file stops the run instead of being passed
    // over. A link to a folder is refused as well: is_directory follows links, hence the second
    // test.
    for (const fs::directory_entry& entry : fs::directory_iterator(versionsFolder, error)) {
        std::string name = entry.path().filename().string();
        if (name.empty() || name[0] == '.')
            continue;
        if (!entry.is_directory(error) || entry.is_symlink(error))
            throw PublishError(entry.path().string() + " is not a version folder");
        checkVersionText(name);
        checkFolderVersion(entry.path(), name);
        versions.push_back(name);
    }
    // A folder that cannot be opened gives a loop without entries. Looking at the error first
    // keeps that from being reported as a folder without versions.
    if (error)
        throw PublishError("cannot read " + versionsFolder.string() + ": " + error.message());
    if (versions.empty())
        throw PublishError("versions folder " + versionsFolder.string() + " holds no version");
    // The folder order is unspecified, and text order would put "1.10" before "1.9", so the
    // versions' own comparison sorts them.
    std::sort(versions.begin(), versions.end(),
              [](const std::string& a, const std::string& b) { return compareVersions(a, b) < 0; });
    // After the sort only equal versions can still fail: two folder names that are written
    // differently but compare as the same version.
    checkOrdered(versions);
    return versions;
}

void release(const fs::path& versionsFolder, const fs::path& serverRoot, const ReleaseOptions& options) {
    std::vector<std::string> versions = listVersions(versionsFolder);
    std::vector<std::string> chainVersions = versions;
    // `versions` keeps the full list for the final count, while `chainVersions` loses the
    // withdrawn one. At least one other version must remain, because the players of the withdrawn
    // one need somewhere to go.
    if (!options.withdrawn.empty()) {
        auto it = std::find(chainVersions.begin(), chainVersions.end(), options.withdrawn);
        if (it == chainVersions.end() || chainVersions.size() < 2)
            throw PublishError("unknown version " + options.withdrawn +
                               " for --withdraw: it must be one of the versions, beside at least one other");
        chainVersions.erase(it);
    }
    // The oldest version is refused because no step leads to it. The search runs on the shortened
    // chain, so naming the withdrawn version here fails too.
    for (const std::string& full : options.fullVersions) {
        auto it = std::find(chainVersions.begin(), chainVersions.end(), full);
        if (it == chainVersions.end() || it == chainVersions.begin())
            throw PublishError("unknown version " + full +
                               " for --full: it must be a published version after the oldest");
    }
    if (!options.launcher.empty() && (!options.signing.active() || options.launcherVersion.empty()))
        throw PublishError("--launcher needs --launcher-version and --key (an unsigned launcher is refused)");
    std::error_code error;
    if (!options.launcher.empty() && !fs::is_regular_file(options.launcher, error))
        throw PublishError("launcher " + options.launcher.string() + " is not a file");
    if (!options.launcherVersion.empty())
        checkVersionText(options.launcherVersion);
    // The key list is checked before any archive is made: a key without its role fails at once.
    if (options.signing.active())
        readKeyListToPublish(options.signing, !options.launcher.empty(),
                             std::chrono::system_clock::now() + std::chrono::days(options.expiresDays));

    // A missing server folder is fine, as it is created below; something else under that name is
    // not.
    if (fs::exists(serverRoot, error) && !fs::is_directory(serverRoot, error))
        throw PublishError("server folder " + serverRoot.string() + " is not a folder");
    fs::path output = serverRoot / configFolder;
    if (fs::exists(output, error) && !options.replace)
        throw PublishError(output.string() + " exists already (--force replaces it)");
    // The release replaces the tree: its publication must come after the one it replaces.
    const PublishedState previous = readPublishedState(output);
    // Declared before `staged`, so on failure it is destroyed after it and removes the created
    // parents last.
    CreatedFolders parents(output.parent_path());
    StagedOutput staged(output, options.replace);
    fs::create_directories(staged.path() / "files");

    // Writes into the staged tree but returns the path the archive will have below the server's
    // root once the tree is in place. The steps hold such final paths until they are converted for
    // the document writer.
    auto writePatch = [&](const std::string& from, const std::string& to, const std::string& name) {
        PatchSummary summary =
            writePatchArchive(versionsFolder / from, versionsFolder / to, staged.path() / "files" / name);
        std::cout << from << " -> " << to << ": files/" << name << " (" << summary.added << " added, "
                  << summary.patched << " patched, " << summary.replaced << " replaced whole, "
                  << summary.removed << " removed)\n";
        for (const std::string& change : summary.modeChanges)
            std::cerr << "warning: " << change
                      << ": the launcher keeps the permission bits of an installed file\n";
        return configFolder / "files" / name;
    };
    std::vector<ChainStep> steps;
    // Chain 1.0, 1.1, 1.2 gives "kelto_1.1_patch.7z" and "kelto_1.2_patch.7z". Naming by
    // destination is enough, as one chain step enters each version. The last version gets a step
    // without archives.
    for (size_t i = 0; i < chainVersions.size(); ++i) {
        ChainStep step{chainVersions[i], {}, "", false};
        if (i + 1 < chainVersions.size()) {
            const std::string& next = chainVersions[i + 1];
            if (options.fullVersions.count(next) != 0) {
                // Compared before the archive is made: a file that is gone from the new version
                // would stay in the installed folder after the copy.
                auto oldFiles = scanGameFolder(versionsFolder / chainVersions[i]);
                auto newFiles = scanGameFolder(versionsFolder / next);
                for (const auto& [name, file] : oldFiles)
                    if (newFiles.count(name) == 0)
                        throw PublishError("version " + next + " removes " + name +
                                           ": a whole-folder archive cannot remove files, publish a patch");
                std::string name = "kelto_" + next + "_full.7z";
                writeFullArchive(versionsFolder / next, staged.path() / "files" / name);
                std::cout << chainVersions[i] << " -> " << next << ": files/" << name << " (whole folder)\n";
                step.archives.push_back(configFolder / "files" / name);
            } else {
                step.archives.push_back(writePatch(chainVersions[i], next, "kelto_" + next + "_patch.7z"));
            }
        }
        steps.push_back(step);
    }
    if (!options.withdrawn.empty()) {
        // Its players go on to the next version when there is one, else back to the newest before it.
        const std::string& from = options.withdrawn;
        // The chain is sorted, so the first later version is the nearest. With 1.0, 1.1 and 1.2,
        // withdrawing 1.1 sends its players on to 1.2, an ordinary update. Withdrawing 1.2 finds
        // nothing later, so they go back to 1.1 and the step is marked as a rollback.
        std::string target;
        for (const std::string& version : chainVersions)
            if (compareVersions(version, from) > 0) {
                target = version;
                break;
            }
        bool rollback = target.empty();
        if (rollback)
            target = chainVersions.back();
        ChainStep step{from, {}, target, rollback};
        // Both versions stand in the name: the chain may already have a patch to the same target,
        // such as "kelto_1.2_patch.7z" beside "kelto_1.1_to_1.2_patch.7z".
        step.archives.push_back(writePatch(from, target, "kelto_" + from + "_to_" + target + "_patch.7z"));
        if (rollback)
            std::cout << "withdrawn " << from << ": its players go back to " << target
                      << " (signed rollback)\n";
        steps.push_back(step);
    }
    // A first install gets the newest version whole (the archive a --full step made of it serves as well).
    const std::string newest = chainVersions.back();
    const std::string wholeName = "kelto_" + newest + "_full.7z";
    if (!fs::exists(staged.path() / "files" / wholeName)) {
        writeFullArchive(versionsFolder / newest, staged.path() / "files" / wholeName);
        std::cout << "first install -> " << newest << ": files/" << wholeName << " (whole folder)\n";
    }

    ConfigOptions config;
    config.url = options.url.empty() ? BuildSettings::updateServer : options.url;
    config.report = options.report;
    config.signing = options.signing;
    config.expiresDays = options.expiresDays;
    config.freshnessHours = options.freshnessHours;
    config.publication = options.publication;
    config.launcherRollback = options.launcherRollback;
    // The version is also a folder in the launcher's address. Without a launcher file the address
    // is still filled in, but nothing is copied and the signature stays empty.
    config.launcher.version =
        options.launcherVersion.empty() ? BuildSettings::version : options.launcherVersion;
    fs::path launcherPath = configFolder / "launcher" / config.launcher.version / launcherFileName;
    config.launcher.url = joinUrl(config.url, launcherPath.generic_string());
    if (!options.launcher.empty()) {
        fs::path copy = staged.path() / "launcher" / config.launcher.version / launcherFileName;
        fs::create_directories(copy.parent_path());
        fs::copy_file(options.launcher, copy, error);
        if (error)
            throw PublishError("cannot copy the launcher " + options.launcher.string() + ": " +
                               error.message());
        fs::permissions(copy, static_cast<fs::perms>(0755), error);
        // Signature, size and SHA-256 are all taken from the staged copy, so they describe the
        // file that gets published even if the source changes meanwhile.
        config.launcher.signature = options.signing.launcherKey().signFile(copy);
        FileDigests digests;
        if (!fileDigests(copy, digests))
            throw PublishError("cannot read the launcher " + copy.string());
        config.launcher.size = digests.size;
        config.launcher.sha256 = digests.sha256;
        std::cout << "launcher " << config.launcher.version << ": " << config.launcher.url << " (signed)\n";
    }

    // Addresses are those of the final place; the archives are read from the staged tree.
    std::vector<ChainStep> stagedSteps;
    // Drops the leading `configFolder`, because the staged tree stands for that folder itself: the
    // archive is found at "files/kelto_1.1_patch.7z" below it. The call below puts the folder back
    // through the base address.
    for (const ChainStep& step : steps) {
        ChainStep stagedStep = step;
        stagedStep.archives.clear();
        for (const fs::path& archive : step.archives)
            stagedStep.archives.push_back(archive.lexically_relative(configFolder));
        stagedSteps.push_back(stagedStep);
    }
    config.firstInstallArchive = fs::path("files") / wholeName;
    writeConfigDocuments(staged.path(), joinUrl(config.url, configFolder.generic_string()), staged.path(),
                         stagedSteps, config, previous);
    // The documents must be complete by now, as this puts the tree in its final place.
    staged.commit();
    // Must follow the commit: the published tree lies below the folders `parents` may have
    // created, and its destructor would remove them together with it.
    parents.keep();
    // Counts the withdrawn version too, since it also has a configuration in the tree.
    std::cout << "published " << versions.size() << " versions in " << output.string() << "\n";
}

} // namespace Dravik::Publish
