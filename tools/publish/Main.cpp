// dravik-publish: makes what the update server serves from game folders. Every failure prints one line
// on the standard error stream and exits with status 2; nothing half-written is left behind.
#include "BuildSettings.h"
#include "core/GameFiles.h"
#include "core/LauncherSignature.h"
#include "patch/FileDigest.h"
#include "publish/Arguments.h"
#include "publish/CommandLine.h"
#include "publish/Help.h"
#include "publish/Keys.h"
#include "publish/PatchBuilder.h"
#include "publish/PublishError.h"
#include "publish/Release.h"
#include "publish/StagedOutput.h"
#include "publish/TrustCommands.h"
#include "publish/Versions.h"

#include <functional>
#include <iostream>
#include <map>

namespace fs = std::filesystem;
using namespace Dravik::Publish;

namespace {

// Builds the archive that turns OLD_DIR into NEW_DIR. The versions come from the folders
// themselves; --from and --to merely state what the caller expects, and a mismatch ends the
// command before anything is written.
int runPatch(const std::vector<std::string>& arguments) {
    CommandLine line(arguments, {"--from", "--to", "--output"}, {"--force"});
    line.expectPositional(2, "OLD_DIR NEW_DIR");
    fs::path archive = line.required("--output");
    fs::path oldDir = line.positional()[0];
    fs::path newDir = line.positional()[1];
    std::string from = line.value("--from");
    std::string to = line.value("--to");
    // Tests for the option, not for a non-empty value, so an empty --from is checked as a version
    // instead of being taken as absent.
    if (line.has("--from"))
        checkVersionText(from);
    if (line.has("--to"))
        checkVersionText(to);
    std::string oldVersion = folderVersion(oldDir);
    std::string newVersion = folderVersion(newDir);
    if (line.has("--from"))
        checkFolderVersion(oldDir, from);
    if (line.has("--to"))
        checkFolderVersion(newDir, to);
    // Comes before the output is staged, so folders given in the wrong order cost no delta work.
    checkOrdered({oldVersion, newVersion});

    // The archive is built under the staged path and takes its own name at commit. If building
    // throws, commit is not reached.
    StagedOutput output(archive, line.has("--force"));
    PatchSummary summary = writePatchArchive(oldDir, newDir, output.path());
    output.commit();
    // A mode difference does not fail the command: the warning goes to the error stream and the
    // status stays 0.
    for (const std::string& change : summary.modeChanges)
        std::cerr << "warning: " << change
                  << ": the launcher keeps the permission bits of an installed file\n";
    std::cout << archive.string() << ": " << oldVersion << " -> " << newVersion << " (" << summary.added
              << " added, " << summary.patched << " patched, " << summary.replaced << " replaced whole, "
              << summary.removed << " removed)\n";
    return 0;
}

// Packs one folder whole, for an installation that has no earlier version to patch. The version is
// read from the folder and serves just the printed line.
int runFull(const std::vector<std::string>& arguments) {
    CommandLine line(arguments, {"--output"}, {"--force"});
    line.expectPositional(1, "DIR");
    fs::path archive = line.required("--output");
    fs::path dir = line.positional()[0];
    std::string version = folderVersion(dir);
    StagedOutput output(archive, line.has("--force"));
    writeFullArchive(dir, output.path());
    output.commit();
    std::cout << archive.string() << ": whole folder of version " << version << "\n";
    return 0;
}

// Writes the configurations for a chain of versions whose archives are named by the caller.
// Options, keys, launcher digests and all steps are read and checked first; writeConfigs runs once
// everything has been accepted.
int runConfig(const std::vector<std::string>& arguments) {
    std::set<std::string> valueOptions = {"--url",           "--launcher-version", "--launcher-url",
                                          "--launcher-file", "--signature",        "--report",
                                          "--expires",       "--freshness-hours",  "--publication"};
    // The signing options come from one shared set, so config and release accept the same names.
    valueOptions.insert(signingOptionNames.begin(), signingOptionNames.end());
    CommandLine line(arguments, valueOptions, {"--force", "--rollback-launcher"});
    // The first argument is the server folder and the rest are versions, so fewer than two leaves
    // no version to configure.
    if (line.positional().size() < 2)
        throw PublishError("expected SERVER_DIR and at least one version (see --help)");
    fs::path serverRoot = line.positional()[0];
    ConfigOptions options;
    options.url = line.has("--url") ? line.value("--url") : Dravik::BuildSettings::updateServer;
    options.replace = line.has("--force");
    options.report = reportNumber(line);
    options.expiresDays = expiryDays(line);
    options.freshnessHours = freshnessHours(line);
    options.publication = publicationNumber(line);
    options.launcherRollback = line.has("--rollback-launcher");
    // Falls back to the version this tool was built with. The check below covers both sources.
    options.launcher.version =
        line.has("--launcher-version") ? line.value("--launcher-version") : Dravik::BuildSettings::version;
    checkVersionText(options.launcher.version);
    // A derived address follows the server's folder layout: for launcher 1.2.0 it is the update
    // server's address, then the configuration folder, then launcher/1.2.0/ and the launcher's
    // file name.
    options.launcher.url = line.has("--launcher-url")
                               ? line.value("--launcher-url")
                               : joinUrl(options.url, (configFolder / "launcher" / options.launcher.version /
                                                       Dravik::GameFiles::launcherFile)
                                                          .generic_string());
    options.launcher.signature = line.value("--signature");
    std::string signatureBytes;
    // A signature is 64 bytes, or 88 base64 characters. The size test also catches text that
    // decodes well but is something else, such as a 32-byte public key.
    if (line.has("--signature") &&
        (!Dravik::LauncherSignature::decodeBase64(options.launcher.signature, signatureBytes) ||
         signatureBytes.size() != 64))
        throw PublishError("--signature is not the base64 of an Ed25519 signature (see sign)");
    options.signing = signingOptions(line);
    // A launcher with keys downloads a new launcher only up to its signed size and takes it by its hash.
    if (options.signing.active() && line.has("--signature") && !line.has("--launcher-file"))
        throw PublishError(
            "--signature needs --launcher-file: signed configurations carry the launcher's size "
            "and SHA-256");
    // Size and hash are taken from the local launcher file whether or not signing is active.
    if (line.has("--launcher-file")) {
        fs::path launcher = line.value("--launcher-file");
        Dravik::FileDigests digests;
        if (!Dravik::fileDigests(launcher, digests))
            throw PublishError("cannot read the launcher " + launcher.string());
        options.launcher.size = digests.size;
        options.launcher.sha256 = digests.sha256;
        // A signature given with --signature is kept as it is; the launcher key signs the file
        // just when none was given and signing is active.
        if (options.launcher.signature.empty() && options.signing.active())
            options.launcher.signature = options.signing.launcherKey().signFile(launcher);
    }
    std::vector<ChainStep> steps;
    // Each argument after the folder is VERSION or VERSION=ARCHIVE,ARCHIVE. For "1.2=a.7z,b.7z"
    // the version is "1.2"; the first round finds the comma at 4 and takes "a.7z", the second
    // starts at 5, takes "b.7z" and stops. The order of arguments and archives is kept.
    for (size_t i = 1; i < line.positional().size(); ++i) {
        const std::string& text = line.positional()[i];
        ChainStep step;
        size_t equals = text.find('=');
        // Without an equals sign the position is npos, so the whole text is the version and the
        // step has no archives.
        step.version = text.substr(0, equals);
        if (equals != std::string::npos) {
            std::string list = text.substr(equals + 1);
            size_t start = 0;
            // Equality must be allowed: "1.2=" and a trailing comma as in "1.2=a.7z," both leave
            // start at the end of the list, and one more round finds the empty name and refuses
            // it. With a plain less-than they would pass unnoticed.
            while (start <= list.size()) {
                size_t comma = list.find(',', start);
                std::string archive =
                    list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
                if (archive.empty())
                    throw PublishError("empty archive name in \"" + text + "\"");
                step.archives.push_back(archive);
                if (comma == std::string::npos)
                    break;
                start = comma + 1;
            }
        }
        steps.push_back(step);
    }
    writeConfigs(serverRoot, steps, options);
    // Printed after writing has succeeded, so the listed paths can be used by a script; signature
    // files are listed just when signing made them.
    for (const ChainStep& step : steps) {
        std::cout << (serverRoot / configFolder / configFileName(step.version)).string() << "\n";
        if (options.signing.active())
            std::cout << (serverRoot / configFolder / signatureFileName(step.version)).string() << "\n";
    }
    return 0;
}

int runKeygen(const std::vector<std::string>& arguments) {
    CommandLine line(arguments, {"--output", "--passphrase-file"}, {"--force", "--encrypt"});
    line.expectPositional(0, "only -o KEY");
    fs::path key = line.required("--output");
    // Giving a passphrase file implies encryption; otherwise the file would be ignored and the key
    // written in the clear.
    bool encrypt = line.has("--encrypt") || line.has("--passphrase-file");
    std::string publicKey =
        generateKeyPair(key, line.has("--force"), encrypt, line.value("--passphrase-file"));
    // Printed in the -D form that CMake takes, ready to be passed to the launcher's build.
    std::cout << "-DDRAVIK_LAUNCHER_PUBLIC_KEY=" << publicKey << "\n";
    return 0;
}

// Prints nothing but the base64 signature, which is the form that config takes with --signature.
int runSign(const std::vector<std::string>& arguments) {
    CommandLine line(arguments, {"--passphrase-file"}, {});
    line.expectPositional(2, "KEY FILE");
    SigningKey key(line.positional()[0], line.value("--passphrase-file"));
    std::cout << key.signFile(line.positional()[1]) << "\n";
    return 0;
}

// Collects the options for release, which does the work from a folder of versions. Address,
// report, expiry, freshness and publication go through the same helpers as in config, so both
// commands read them alike.
int runRelease(const std::vector<std::string>& arguments) {
    std::set<std::string> valueOptions = {"--output",           "--url",     "--full",    "--launcher",
                                          "--launcher-version", "--report",  "--expires", "--freshness-hours",
                                          "--publication",      "--withdraw"};
    valueOptions.insert(signingOptionNames.begin(), signingOptionNames.end());
    CommandLine line(arguments, valueOptions, {"--force", "--rollback-launcher"});
    line.expectPositional(1, "VERSIONS_DIR");
    ReleaseOptions options;
    fs::path serverRoot = line.required("--output");
    options.url = line.has("--url") ? line.value("--url") : Dravik::BuildSettings::updateServer;
    // The option may be repeated, once for each version.
    for (const std::string& version : line.all("--full"))
        options.fullVersions.insert(version);
    options.withdrawn = line.value("--withdraw");
    options.launcher = line.value("--launcher");
    options.launcherVersion = line.value("--launcher-version");
    options.report = reportNumber(line);
    options.expiresDays = expiryDays(line);
    options.freshnessHours = freshnessHours(line);
    options.publication = publicationNumber(line);
    options.launcherRollback = line.has("--rollback-launcher");
    options.replace = line.has("--force");
    // The keys are read before any archive is made: a wrong key or passphrase fails at once.
    options.signing = signingOptions(line);
    release(line.positional()[0], serverRoot, options);
    return 0;
}

// Maps a command's name to the function that runs it and returns the exit status. A new command
// also needs an entry of the same name in helpTexts: main looks it up with at(), which throws for
// a missing key, and does so outside its try block.
const std::map<std::string, std::function<int(const std::vector<std::string>&)>> commands = {
    {"patch", runPatch},     {"full", runFull},           {"config", runConfig},
    {"keygen", runKeygen},   {"keylist", runKeylist},     {"sign", runSign},
    {"release", runRelease}, {"freshness", runFreshness}, {"check", runCheck},
};

} // namespace
int main(int argc, char** argv) {
    std::vector<std::string> arguments(argv + 1, argv + argc);
    // A call without arguments is a usage error, so the text goes to the error stream with status
    // 2; help that was asked for goes to standard output with status 0.
    if (arguments.empty()) {
        std::cerr << overviewText();
        return 2;
    }
    std::string command = arguments[0];
    if (command == "--help" || command == "-h" || command == "help") {
        std::cout << overviewText();
        return 0;
    }
    auto it = commands.find(command);
    if (it == commands.end()) {
        std::cerr << "dravik-publish: unknown command " << command << " (see dravik-publish --help)\n";
        return 2;
    }
    // Drops the command's name, so the positional arguments a command counts are its own.
    arguments.erase(arguments.begin());
    // Searched before the command parses anything, so help works without the required arguments.
    // It wins anywhere on the line, even where an option's value would stand.
    for (const std::string& argument : arguments) {
        if (argument == "--help" || argument == "-h") {
            std::cout << helpTexts().at(command);
            return 0;
        }
    }
    // Commands report failure by throwing. Both handlers print one line and fall through to the
    // final return of 2.
    try {
        return it->second(arguments);
    } catch (const PublishError& error) {
        std::cerr << "dravik-publish " << command << ": " << error.what() << "\n";
    } catch (const std::exception& error) {
        std::cerr << "dravik-publish " << command << ": " << error.what() << "\n";
    }
    return 2;
}
