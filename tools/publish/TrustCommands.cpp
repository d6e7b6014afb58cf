/*
 * Implements three command-line commands on signed documents: building a key list, signing the
 * freshness document again, and checking a published folder. The first two write a document with
 * its signature in a separate file and throw at the first problem that stops them. The check
 * writes nothing and gathers problems in a Findings object, so one run can report several; a key
 * list that does not parse still ends it with an exception.
 */
#include "publish/TrustCommands.h"

#include "core/SignedConfig.h"
#include "publish/Arguments.h"
#include "publish/CommandLine.h"
#include "publish/ConfigWriter.h"
#include "publish/PublishError.h"
#include "publish/StagedOutput.h"
#include "publish/TrustDocuments.h"
#include "xml/Freshness.h"
#include "xml/KeyList.h"
#include "xml/PatchConfig.h"

#include <algorithm>
#include <iostream>

namespace fs = std::filesystem;
using std::chrono::system_clock;

namespace Dravik::Publish {

namespace {

constexpr int defaultKeyDays = 365;
constexpr int defaultWarningDays = 14;
constexpr std::chrono::hours freshnessWarning{6};

KeyList readKeyList(const fs::path& file) {
    KeyList list;
    if (!list.parse(readWholeFile(file)))
        throw PublishError(file.string() + " is not a key list: " + list.getErrorMessage());
    return list;
}

// What check found: each line printed, the worst outcome kept as the exit status.
class Findings {
public:
    void good(const std::string& text) { std::cout << text << "\n"; }
    void warn(const std::string& text) {
        std::cerr << "warning: " << text << "\n";
        // max keeps the 2 of an earlier failure, which a plain assignment would lower to 1.
        status = std::max(status, 1);
    }
    void fail(const std::string& text) {
        std::cerr << "error: " << text << "\n";
        status = 2;
    }
    // A document's or key's expiry, as seen now.
    void expiry(const std::string& what, const std::string& expires, system_clock::duration warning) {
        // The branches go from worst to mildest, so a past date never reaches the warning test.
        // With a 14-day window, an expiry 10 days ahead warns and one 20 days ahead is reported as
        // in force.
        auto time = SignedConfig::parseUtc(expires);
        const auto now = system_clock::now();
        if (!time)
            fail(what + ": unreadable expiry \"" + expires + "\"");
        else if (*time < now)
            fail(what + " expired on " + expires);
        else if (*time < now + warning)
            warn(what + " expires on " + expires);
        else
            good(what + ": in force until " + expires);
    }
    int result() const { return status; }

private:
    int status = 0;
};

} // namespace

int runKeylist(const std::vector<std::string>& arguments) {
    CommandLine line(arguments,
                     {"--output", "--sign", "--number", "--root", "--config", "--launcher", "--freshness",
                      "--expires", "--passphrase-file"},
                     {"--force"});
    line.expectPositional(0, "only options");
    const fs::path output = line.required("--output");
    fs::path signatureFile = output;
    // Appends to the whole name: keys.xml gives keys.xml.sig.
    signatureFile += ".sig";
    if (!line.has("--sign"))
        throw PublishError("--sign ROOT_KEY is required: a root key signs the key list");
    std::vector<SigningKey> signers;
    for (const std::string& key : line.all("--sign"))
        signers.emplace_back(key, line.value("--passphrase-file"));

    KeyListRequest request;
    for (const std::string& root : line.all("--root"))
        request.roots.push_back(publicKeyArgument(root));
    // Without --root the signers become the list's roots, which also satisfies the own-root check
    // below.
    if (request.roots.empty())
        for (const SigningKey& signer : signers)
            request.roots.push_back(signer.publicKey());
    // A launcher takes a list only when one of its own roots signs it too: anything else is refused by all.
    bool signedByOwnRoot = false;
    // One match is enough. When the root changes from A to B, signing with A and B passes because
    // B is in the new list; signing with A alone is refused.
    for (const SigningKey& signer : signers)
        signedByOwnRoot = signedByOwnRoot || std::find(request.roots.begin(), request.roots.end(),
                                                       signer.publicKey()) != request.roots.end();
    if (!signedByOwnRoot)
        throw PublishError(
            "a key list must be signed by one of its own roots too (--sign NEW_ROOT beside the old one)");
    for (const char* role :
         {SignedConfig::configRole, SignedConfig::launcherRole, SignedConfig::freshnessRole}) {
        // The option read for a role is the role's own name after two dashes, so the role
        // constants and the option names given to CommandLine above must stay the same text. A
        // role without keys only warns, and the list is still written.
        for (const std::string& key : line.all(std::string("--") + role))
            request.keys.emplace_back(role, publicKeyArgument(key));
        if (line.all(std::string("--") + role).empty())
            std::cerr << "warning: no key may sign with the role " << role
                      << ": launchers refuse what needs it\n";
    }
    std::error_code error;
    // An explicit --number wins; otherwise the list already at the output path decides, so
    // replacing list 4 makes list 5. With neither, the request keeps its default of 1.
    if (line.has("--number"))
        request.number = boundedNumber(line, "--number", 1, INT64_MAX);
    else if (fs::exists(output, error))
        request.number = readKeyList(output).getNumber() + 1;
    const int days = line.has("--expires")
                         ? static_cast<int>(boundedNumber(line, "--expires", 1, 3650, "a number of days"))
                         : defaultKeyDays;
    request.expires = system_clock::now() + std::chrono::days(days);

    auto [text, signatures] = keyListDocument(request, signers);
    // Both targets are checked before either is written, so an existing signature file without
    // --force cannot leave a new list beside an old signature.
    checkOutputFree(output, line.has("--force"));
    checkOutputFree(signatureFile, line.has("--force"));
    writeTextFile(output, text, 0644, line.has("--force"));
    writeTextFile(signatureFile, signatures, 0644, line.has("--force"));
    std::cout << output.string() << ": key list " << request.number << ", " << request.roots.size()
              << " root(s), " << request.keys.size() << " key(s) until "
              << SignedConfig::formatUtc(request.expires) << ", signed by " << signers.size() << " key(s)\n";
    return 0;
}

// Takes the newest version, the publication and the key list number from what the folder already
// holds; the expiry is counted anew from now.
int runFreshness(const std::vector<std::string>& arguments) {
    CommandLine line(arguments, {"--key", "--freshness-hours", "--passphrase-file"}, {});
    line.expectPositional(1, "SERVER_DIR");
    const fs::path configDir = fs::path(line.positional()[0]) / configFolder;
    SigningKey key(line.required("--key"), line.value("--passphrase-file"));
    PublishedState state = readPublishedState(configDir);
    // A freshness document alone can supply a publication, but only configurations supply the
    // newest version, so both are tested.
    if (state.publication < 0 || state.newest.empty())
        throw PublishError("no configuration in " + configDir.string() + " (publish a release first)");
    const KeyList list = readKeyList(configDir / keyListFileName);
    // Asks only that the key holds its role at this moment, not until the new document expires.
    checkKeyRole(list, configDir / keyListFileName, key, SignedConfig::freshnessRole, system_clock::now());
    const auto expires = system_clock::now() + std::chrono::hours(freshnessHours(line));
    const std::string text =
        freshnessText(state.newest, state.publication, list.getNumber(), SignedConfig::formatUtc(expires));
    // The added newline ends the signature's line and is not part of the signed text.
    writeTextFile(configDir / detachedSignatureName(freshnessFileName), key.sign(text) + "\n", 0644, true);
    writeTextFile(configDir / freshnessFileName, text, 0644, true);
    std::cout << (configDir / freshnessFileName).string() << ": newest " << state.newest << ", publication "
              << state.publication << ", until " << SignedConfig::formatUtc(expires) << "\n";
    return 0;
}

int runCheck(const std::vector<std::string>& arguments) {
    CommandLine line(arguments, {"--days"}, {});
    line.expectPositional(1, "SERVER_DIR");
    const fs::path configDir = fs::path(line.positional()[0]) / configFolder;
    // With --days 0 there is no warning window: a key or configuration is either expired or in
    // force.
    const int days = line.has("--days")
                         ? static_cast<int>(boundedNumber(line, "--days", 0, 3650, "a number of days"))
                         : defaultWarningDays;
    const auto warning = std::chrono::days(days);
    const auto now = system_clock::now();
    Findings findings;

    // A list that does not parse ends the check here, because each signature test below takes its
    // keys from it.
    const KeyList list = readKeyList(configDir / keyListFileName);
    findings.good("key list " + std::to_string(list.getNumber()) + ": " +
                  std::to_string(list.getRoots().size()) + " root(s), " +
                  std::to_string(list.getKeys().size()) + " key(s)");
    for (const KeyList::RoleKey& key : list.getKeys())
        findings.expiry("key " + key.key + " (" + key.role + ")", key.expires, warning);

    const PublishedState state = readPublishedState(configDir);
    const std::string configKeys = SignedConfig::keysFor(list, SignedConfig::configRole, now);
    // The first install's configuration is for no installed version: it is checked like the others.
    std::vector<std::pair<std::string, std::string>> documents;
    for (const std::string& version : state.versions)
        documents.emplace_back(configFileName(version), version);
    for (const std::string& name : state.firstInstallFiles)
        documents.emplace_back(name, "");
    for (const auto& [name, version] : documents) {
        const fs::path file = configDir / name;
        const std::string text = readWholeFile(file);
        std::string reason;
        std::error_code error;
        fs::path signature = configDir / detachedSignatureName(name);
        // A signature problem is recorded without leaving the loop, so the version, publication
        // and expiry of the same file are still checked.
        if (!fs::is_regular_file(signature, error))
            findings.fail(file.filename().string() + " has no signature");
        else if (!SignedConfig::checkSignature(text, readWholeFile(signature), configKeys, reason))
            findings.fail(file.filename().string() + ": " + reason);
        // PatchConfig is one shared instance: destroying it before and after each file keeps the
        // values of one configuration out of the next.
        PatchConfig::destroy();
        PatchConfig& config = PatchConfig::instance();
        config.parse(text);
        // An installed version that is absent compares unequal to any text, so a file without one
        // fails here.
        if (config.getInstalledVersion() != version)
            findings.fail(file.filename().string() + " is not signed for installed version " + version);
        // state.publication is the highest number found, so with files of publications 7 and 8 the
        // one of 7 is reported. A freshness document of 9 would make both fail.
        if (config.getPublication() != state.publication)
            findings.fail(file.filename().string() + " is of publication " +
                          std::to_string(config.getPublication()) + ", not " +
                          std::to_string(state.publication) + ": launchers refuse it");
        findings.expiry(file.filename().string(), config.getExpires(), warning);
        PatchConfig::destroy();
    }

    Freshness freshness;
    std::error_code error;
    const fs::path freshnessFile = configDir / freshnessFileName;
    // The remaining checks need the parsed document, so the command stops here with the status
    // gathered so far.
    if (!fs::is_regular_file(freshnessFile, error) || !freshness.parse(readWholeFile(freshnessFile))) {
        findings.fail("no readable freshness document: launchers refuse every update (run freshness)");
        return findings.result();
    }
    std::string reason;
    const fs::path freshnessSignature = configDir / detachedSignatureName(freshnessFileName);
    if (!fs::is_regular_file(freshnessSignature, error) ||
        !SignedConfig::checkSignature(readWholeFile(freshnessFile), readWholeFile(freshnessSignature),
                                      SignedConfig::keysFor(list, SignedConfig::freshnessRole, now), reason))
        findings.fail("the freshness document is not signed by a freshness key in force: " + reason);
    // readPublishedState counts the freshness document's own number in the maximum, so a lower
    // number here means some configuration is newer than the document.
    if (freshness.getPublication() < state.publication || freshness.getNewest() != state.newest ||
        freshness.getKeyListNumber() != list.getNumber())
        findings.fail("the freshness document names publication " +
                      std::to_string(freshness.getPublication()) + ", version " + freshness.getNewest() +
                      " and key list " + std::to_string(freshness.getKeyListNumber()) +
                      ", not those published (run freshness)");
    findings.expiry("the freshness document", freshness.getExpires(), freshnessWarning);
    return findings.result();
}

} // namespace Dravik::Publish
