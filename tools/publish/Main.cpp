// dravik-publish: makes what the update server serves from game folders. Every failure prints one line
// on the standard error stream and exits with status 2; nothing half-written is left behind.
#include "BuildSettings.h"
#include "core/GameFiles.h"
#include "core/LauncherSignature.h"
#include "publish/CommandLine.h"
#include "publish/Keys.h"
#include "publish/PatchBuilder.h"
#include "publish/PublishError.h"
#include "publish/Release.h"
#include "publish/StagedOutput.h"
#include "publish/Versions.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <map>

namespace fs = std::filesystem;
using namespace Dravik::Publish;

namespace {

const std::string overview =
    R"(usage: dravik-publish COMMAND [ARGUMENTS] (dravik-publish COMMAND --help for each)

Makes what the update server serves from game folders. Archives are 7z with LZMA2 in solid blocks of
about 32 MiB, compressed side by side on every processor; the launcher unpacks the blocks side by side too.

commands:
  patch    a patch archive between two versions of the game folder
  full     a whole-folder archive of one version
  config   the patch configurations "kelto_<version>.xml" of a chain of versions, signed
  keygen   an Ed25519 key pair that signs launchers and configurations
  sign     the signature of a file (a launcher, a configuration)
  release  the whole server tree from a folder of game versions
)";

const std::map<std::string, std::string> helpTexts = {
    {"patch", R"(usage: dravik-publish patch OLD_DIR NEW_DIR [--from V1] [--to V2] -o ARCHIVE [--force]

Writes a 7z patch archive that turns the game folder OLD_DIR into NEW_DIR. Its "manifest.xml" removes the
deleted files, patches changed files with xdelta3 deltas (or carries them whole when the delta is not
smaller), adds new files and brings the new "games.xml" last. Every CRC is that of the installed file;
permission bits (executables) travel with the files.

Each folder holds its own "games.xml"; --from and --to, when given, must match what they say, and V2 must
come after V1.
  -o, --output ARCHIVE  the archive to write (must not exist unless --force)
  --force               replace an existing output
)"},
    {"full", R"(usage: dravik-publish full DIR -o ARCHIVE [--force]

Writes a 7z archive of the whole game folder DIR, without a manifest: the launcher copies it over the
installed folder. It cannot remove files. DIR must hold its "games.xml" and no "manifest.xml" at its top.
  -o, --output ARCHIVE  the archive to write (must not exist unless --force)
  --force               replace an existing output
)"},
    {"config", R"(usage: dravik-publish config SERVER_DIR [options] VERSION=ARCHIVE[,ARCHIVE...] ... NEWEST

Writes SERVER_DIR/games/kelto/updater/windows/kelto_<VERSION>.xml for each version, oldest first: the
configuration of VERSION leads to the next version with the listed archives (paths inside SERVER_DIR; the
type, CRC, size and SHA-256 are read from the files). The newest version's configuration lists no archive.
With --key, each configuration's signature is written beside it as kelto_<VERSION>.xml.sig: launchers built
with the key's public key take no configuration without it, none changed after signing, and none past its
expiry. Running config again with --force signs the configurations again, with a new expiry.
  --url URL               the server's address as players reach it (default )" +
                   std::string(Dravik::BuildSettings::updateServer) + R"()
  --launcher-version V    the current launcher version (default )" +
                   std::string(Dravik::BuildSettings::version) + R"()
  --launcher-url URL      the launcher's download address
                          (default URL/games/kelto/updater/windows/launcher/V/Dravik.exe)
  --signature BASE64      the launcher's signature (see sign)
  --key KEY               the Ed25519 private key that signs the configurations
  --expires DAYS          days until the configurations expire (default )" +
                   std::to_string(defaultExpiryDays) + R"()
  --report N              ask the players for statistics report number N
  --force                 replace existing configurations
)"},
    {"keygen", R"(usage: dravik-publish keygen -o KEY [--force]

Makes an Ed25519 key pair for signing launchers and configurations. The private key is written to KEY in
PEM form, readable by its owner only; keep it off the repository. The public key is written to KEY.pub and
printed as the build setting that trusts it:
  -DDRAVIK_LAUNCHER_PUBLIC_KEY=<base64 of the raw 32-byte key>
To move to a new key, build launchers that trust both (the two keys comma-separated), publish with the new
key once those launchers are out, then drop the old key from the build.
)"},
    {"sign", R"(usage: dravik-publish sign KEY FILE

Prints the base64 Ed25519 signature of FILE's bytes by the private key KEY (PEM): a launcher's, as the
configuration's "signature" attribute carries it, or a configuration's, as its ".sig" file holds it.
)"},
    {"release", R"(usage: dravik-publish release VERSIONS_DIR -o SERVER_DIR [options]

Publishes every version of the game: VERSIONS_DIR holds one sub-folder per version, named after it, each
with its own "games.xml". Writes SERVER_DIR/games/kelto/updater/windows/ with one archive between each
pair of consecutive versions (files/kelto_<V>_patch.7z, or files/kelto_<V>_full.7z), the launcher and every
configuration kelto_<V>.xml, ready for any static HTTP server serving SERVER_DIR. The tree is built beside
its place and appears whole at the end.
  -o, --output SERVER_DIR  the server's root (games/kelto/updater/windows must not exist unless --force)
  --url URL                the server's address as players reach it (default )" +
                    std::string(Dravik::BuildSettings::updateServer) + R"()
  --full V                 reach version V with a whole-folder archive (V must not remove files)
  --launcher FILE          publish this launcher (needs --launcher-version and --key)
  --launcher-version V     the launcher version the configurations offer (default )" +
                    std::string(Dravik::BuildSettings::version) + R"()
  --key KEY                the Ed25519 private key that signs the configurations (kelto_<V>.xml.sig
                           beside each) and the launcher
  --expires DAYS           days until the configurations expire (default )" +
                    std::to_string(defaultExpiryDays) + R"()
  --report N               ask the players for statistics report number N
  --force                  replace an existing tree
)"},
};

std::int32_t reportNumber(const CommandLine& line) {
    if (!line.has("--report"))
        return 0;
    std::string text = line.value("--report");
    char* end = nullptr;
    errno = 0;
    long value = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || errno != 0 || value < 1 || value > INT_MAX)
        throw PublishError("report number \"" + text + "\" is not a positive decimal number");
    return static_cast<std::int32_t>(value);
}

int expiryDays(const CommandLine& line) {
    if (!line.has("--expires"))
        return defaultExpiryDays;
    std::string text = line.value("--expires");
    char* end = nullptr;
    errno = 0;
    long value = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || errno != 0 || value < 1 || value > longestExpiryDays)
        throw PublishError("--expires \"" + text + "\" is not a number of days from 1 to " +
                           std::to_string(longestExpiryDays));
    return static_cast<int>(value);
}

int runPatch(const std::vector<std::string>& arguments) {
    CommandLine line(arguments, {"--from", "--to", "--output"}, {"--force"});
    line.expectPositional(2, "OLD_DIR NEW_DIR");
    fs::path archive = line.required("--output");
    fs::path oldDir = line.positional()[0];
    fs::path newDir = line.positional()[1];
    std::string from = line.value("--from");
    std::string to = line.value("--to");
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
    checkOrdered({oldVersion, newVersion});

    StagedOutput output(archive, line.has("--force"));
    PatchSummary summary = writePatchArchive(oldDir, newDir, output.path());
    output.commit();
    for (const std::string& change : summary.modeChanges)
        std::cerr << "warning: " << change
                  << ": the launcher keeps the permission bits of an installed file\n";
    std::cout << archive.string() << ": " << oldVersion << " -> " << newVersion << " (" << summary.added
              << " added, " << summary.patched << " patched, " << summary.replaced << " replaced whole, "
              << summary.removed << " removed)\n";
    return 0;
}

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

int runConfig(const std::vector<std::string>& arguments) {
    CommandLine line(
        arguments,
        {"--url", "--launcher-version", "--launcher-url", "--signature", "--report", "--key", "--expires"},
        {"--force"});
    if (line.positional().size() < 2)
        throw PublishError("expected SERVER_DIR and at least one version (see --help)");
    fs::path serverRoot = line.positional()[0];
    ConfigOptions options;
    options.url = line.has("--url") ? line.value("--url") : Dravik::BuildSettings::updateServer;
    options.replace = line.has("--force");
    options.report = reportNumber(line);
    options.key = line.value("--key");
    options.expiresDays = expiryDays(line);
    options.launcher.version =
        line.has("--launcher-version") ? line.value("--launcher-version") : Dravik::BuildSettings::version;
    checkVersionText(options.launcher.version);
    options.launcher.url = line.has("--launcher-url")
                               ? line.value("--launcher-url")
                               : joinUrl(options.url, (configFolder / "launcher" / options.launcher.version /
                                                       Dravik::GameFiles::launcherFile)
                                                          .generic_string());
    options.launcher.signature = line.value("--signature");
    std::string signatureBytes;
    if (line.has("--signature") &&
        (!Dravik::LauncherSignature::decodeBase64(options.launcher.signature, signatureBytes) ||
         signatureBytes.size() != 64))
        throw PublishError("--signature is not the base64 of an Ed25519 signature (see sign)");
    std::vector<ChainStep> steps;
    for (size_t i = 1; i < line.positional().size(); ++i) {
        const std::string& text = line.positional()[i];
        ChainStep step;
        size_t equals = text.find('=');
        step.version = text.substr(0, equals);
        if (equals != std::string::npos) {
            std::string list = text.substr(equals + 1);
            size_t start = 0;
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
    for (const ChainStep& step : steps) {
        std::cout << (serverRoot / configFolder / configFileName(step.version)).string() << "\n";
        if (!options.key.empty())
            std::cout << (serverRoot / configFolder / signatureFileName(step.version)).string() << "\n";
    }
    return 0;
}

int runKeygen(const std::vector<std::string>& arguments) {
    CommandLine line(arguments, {"--output"}, {"--force"});
    line.expectPositional(0, "only -o KEY");
    fs::path key = line.required("--output");
    std::string publicKey = generateKeyPair(key, line.has("--force"));
    std::cout << "-DDRAVIK_LAUNCHER_PUBLIC_KEY=" << publicKey << "\n";
    return 0;
}

int runSign(const std::vector<std::string>& arguments) {
    CommandLine line(arguments, {}, {});
    line.expectPositional(2, "KEY FILE");
    std::cout << signFile(line.positional()[0], line.positional()[1]) << "\n";
    return 0;
}

int runRelease(const std::vector<std::string>& arguments) {
    CommandLine line(
        arguments,
        {"--output", "--url", "--full", "--launcher", "--launcher-version", "--key", "--report", "--expires"},
        {"--force"});
    line.expectPositional(1, "VERSIONS_DIR");
    ReleaseOptions options;
    fs::path serverRoot = line.required("--output");
    options.url = line.has("--url") ? line.value("--url") : Dravik::BuildSettings::updateServer;
    for (const std::string& version : line.all("--full"))
        options.fullVersions.insert(version);
    options.launcher = line.value("--launcher");
    options.launcherVersion = line.value("--launcher-version");
    options.key = line.value("--key");
    options.report = reportNumber(line);
    options.expiresDays = expiryDays(line);
    options.replace = line.has("--force");
    release(line.positional()[0], serverRoot, options);
    return 0;
}

const std::map<std::string, std::function<int(const std::vector<std::string>&)>> commands = {
    {"patch", runPatch},   {"full", runFull}, {"config", runConfig},
    {"keygen", runKeygen}, {"sign", runSign}, {"release", runRelease},
};

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> arguments(argv + 1, argv + argc);
    if (arguments.empty()) {
        std::cerr << overview;
        return 2;
    }
    std::string command = arguments[0];
    if (command == "--help" || command == "-h" || command == "help") {
        std::cout << overview;
        return 0;
    }
    auto it = commands.find(command);
    if (it == commands.end()) {
        std::cerr << "dravik-publish: unknown command " << command << " (see dravik-publish --help)\n";
        return 2;
    }
    arguments.erase(arguments.begin());
    for (const std::string& argument : arguments) {
        if (argument == "--help" || argument == "-h") {
            std::cout << helpTexts.at(command);
            return 0;
        }
    }
    try {
        return it->second(arguments);
    } catch (const PublishError& error) {
        std::cerr << "dravik-publish " << command << ": " << error.what() << "\n";
    } catch (const std::exception& error) {
        std::cerr << "dravik-publish " << command << ": " << error.what() << "\n";
    }
    return 2;
}
