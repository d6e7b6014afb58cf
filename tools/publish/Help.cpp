/*
 * Holds the texts that explain dravik-publish: one summary of all commands, and one longer text
 * per command, found by the command's name. The server address, the launcher version and the
 * defaults for expiry and freshness are joined in from constants, so those parts follow a change
 * of the constants; the other numbers are typed into the text. The namespace-level strings are
 * built at program start and the two functions build their texts from them at the first call.
 * Neither function should therefore be called while another source file's static objects are being
 * set up, when these strings may not exist yet.
 */
#include "publish/Help.h"

#include "BuildSettings.h"
#include "publish/Release.h"

namespace Dravik::Publish {

namespace {

// The default address shown for --url by config and release. As a std::string it also makes the
// joins below possible: two string literals cannot be added with +, but a literal and a
// std::string can. It has to stand above the functions that use it, and it is built once, so the
// help shows the value the program was built with.
const std::string server = Dravik::BuildSettings::updateServer;
// The default shown for --launcher-version, again by config and release. The help only displays
// it; changing the text here would not change which version a command offers.
const std::string version = Dravik::BuildSettings::version;

// The signing options that config and release have in common, added to the end of both texts so
// that they are described once. It starts with a line break because the text before it stops right
// after its last option. The joins close and reopen the raw string inside a pair of brackets: the
// text stops after "(default ", the number follows, and the next raw string begins with the ")"
// that belongs to the sentence. The first five options are those in signingOptionNames;
// --publication, --expires and --freshness-hours are read by functions of their own in
// Arguments.cpp, so a new option may need a change in several places.
const std::string signingHelp = R"(
  --key KEY                the private key that signs the configurations (and, unless given their own, the
                           launcher and the freshness document); its role must be in the key list
  --launcher-key KEY       the private key that signs the launcher (role "launcher")
  --freshness-key KEY      the private key that signs the freshness document (role "freshness")
  --keys LIST              the signed key list (LIST and LIST.sig, made by keylist), published beside the
                           configurations; needed with --key
  --passphrase-file FILE   the passphrase of encrypted keys, on the file's first line (without it, an
                           encrypted key asks on the terminal); the file must be readable by its owner only
  --publication N          the publication's number, above every one already published (default: one
                           more than the folder holds, at least the seconds since 1970)
  --expires DAYS           days until the configurations expire (default )" +
                                std::to_string(defaultExpiryDays) + R"()
  --freshness-hours H      hours until the freshness document expires (default )" +
                                std::to_string(defaultFreshnessHours) + R"(); sign it again before with
                           the freshness command (a cron job)
)";

} // namespace

// The summary names nine commands, and helpTexts has one entry for each of the nine. The two lists
// are kept in step by hand: a command added to one needs its line or entry in the other. The order
// here is the order of reading, while the map sorts by name, so this list cannot simply be
// replaced by a loop over the map.
const std::string& overviewText() {
    // One raw string with no joins, so line breaks and spaces are printed just as they stand here,
    // and indenting these lines with the code would shift the output. The sequence of a closing
    // bracket followed directly by a double quote would end the text early. The 32 MiB is typed
    // in; it matches ArchiveWriter::defaultBlockSize, 32 << 20 or 33554432 bytes, and has to be
    // changed along with it.
    static const std::string text =
        R"(usage: dravik-publish COMMAND [ARGUMENTS] (dravik-publish COMMAND --help for each)

Makes what the update server serves from game folders. Archives are 7z with LZMA2 in solid blocks of
about 32 MiB, compressed side by side on every processor; the launcher unpacks the blocks side by side too.

commands:
  patch      a patch archive between two versions of the game folder
  full       a whole-folder archive of one version
  config     the patch configurations "kelto_<version>.xml" of a chain of versions, signed
  keygen     an Ed25519 key pair (a root key, or a key that signs launchers, configurations or freshness)
  keylist    the key list a root key signs: which keys may sign what, until when
  sign       the signature of a file (a launcher, a configuration)
  release    the whole server tree from a folder of game versions
  freshness  the freshness document signed again (run it from a cron job)
  check      what a published tree holds, with a warning before anything expires
)";
    // The string is static, so the reference stays good until the program ends and callers need no
    // copy.
    return text;
}

// Maps a command's name, as typed on the command line, to its full help. The map is const, so it
// cannot be read with []; find() lets a caller tell an unknown command from a known one, and at()
// throws std::out_of_range for it. Each text starts with its usage line and ends with a line
// break, the one in signingHelp for config and release, so it can be printed with nothing added.
const std::map<std::string, std::string>& helpTexts() {
    // Built at the first call, and only once even if several threads arrive together. Every entry
    // that joins values starts with a raw string followed by a std::string, which lets the whole
    // chain of + work from left to right. The option lines describe what the parsing code accepts,
    // so a changed option or limit has to be changed here too. Defaults such as 365 days for
    // keylist, or 14 days and 6 hours for check, are plain text and follow no constant, whereas
    // the hours in the freshness text come from defaultFreshnessHours.
    static const std::map<std::string, std::string> texts = {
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
        {"config",
         R"(usage: dravik-publish config SERVER_DIR [options] VERSION=ARCHIVE[,ARCHIVE...] ... NEWEST

Writes SERVER_DIR/games/kelto/updater/windows/kelto_<VERSION>.xml for each version, oldest first: the
configuration of VERSION is for players at VERSION and leads to the next version with the listed archives
(paths inside SERVER_DIR; the type, CRC, size and SHA-256 are read from the files). The newest version's
configuration lists no archive. Every configuration belongs to one new publication. With --key, each
configuration's signature is written beside it as kelto_<VERSION>.xml.sig, with the key list and the
freshness document: launchers built with the root key take no configuration without them. Running config
again with --force signs every configuration again, as a new publication with a new expiry; give every
version, or the players of those left out are refused.
  --url URL               the server's address as players reach it (default )" +
             server + R"()
  --launcher-version V    the current launcher version (default )" +
             version + R"()
  --launcher-url URL      the launcher's download address
                          (default URL/games/kelto/updater/windows/launcher/V/Dravik.exe)
  --launcher-file FILE    the launcher's file: its size and SHA-256 go in, and its signature unless given
  --signature BASE64      the launcher's signature (see sign)
  --rollback-launcher     the launcher version offered is older on purpose (a rollback the publisher signs)
  --report N              ask the players for statistics report number N
  --force                 replace existing configurations)" +
             signingHelp},
        {"keygen", R"(usage: dravik-publish keygen -o KEY [--encrypt] [--passphrase-file FILE] [--force]

Makes an Ed25519 key pair. The private key is written to KEY in PEM form, readable by its owner only; keep
it off the repository. The public key is written to KEY.pub and printed as the build setting that trusts it:
  -DDRAVIK_LAUNCHER_PUBLIC_KEY=<base64 of the raw 32-byte key>
That setting holds the root keys: a root key signs the key list only (keep it offline). The keys that sign
configurations, launchers and the freshness document are others, named in the key list (see keylist).
  --encrypt               encrypt the private key (AES-256) with a passphrase asked twice on the terminal
  --passphrase-file FILE  encrypt it with the passphrase on the file's first line (the file readable by its
                          owner only)
  --force                 replace existing files
)"},
        {"keylist", R"(usage: dravik-publish keylist -o LIST --sign ROOT_KEY [--sign ROOT_KEY...] [options]

Writes the key list LIST and its signatures LIST.sig (one line per --sign key). Launchers built with a root
key take a key list signed by it and from then on only lists at least as new; each list names the keys that
may sign configurations, launchers and the freshness document, each until its expiry, and the root keys
that sign the next lists. To retire a stolen or old key, write a list without it, with a higher number. To
replace a root, sign a list naming the new root (--root) with the old root and the new one: launchers that
took it trust only the new root afterwards.
  --number N              the list's number (default: one more than LIST when it exists, else 1)
  --root KEY              a root key of this list on (default: the --sign keys); KEY is the base64 public
                          key or its .pub file; repeat for several
  --config KEY            a key that signs configurations (repeat for several)
  --launcher KEY          a key that signs the launcher
  --freshness KEY         a key that signs the freshness document
  --expires DAYS          days the listed keys stay in force (default 365)
  --passphrase-file FILE  the passphrase of encrypted root keys
  --force                 replace an existing list
)"},
        {"sign", R"(usage: dravik-publish sign KEY FILE [--passphrase-file FILE]

Prints the base64 Ed25519 signature of FILE's bytes by the private key KEY (PEM): a launcher's, as the
configuration's "signature" attribute carries it, or a configuration's, as its ".sig" file holds it.
)"},
        {"release", R"(usage: dravik-publish release VERSIONS_DIR -o SERVER_DIR [options]

Publishes every version of the game: VERSIONS_DIR holds one sub-folder per version, named after it, each
with its own "games.xml". Writes SERVER_DIR/games/kelto/updater/windows/ with one archive between each
pair of consecutive versions (files/kelto_<V>_patch.7z, or files/kelto_<V>_full.7z), the launcher and every
configuration kelto_<V>.xml of one new publication, with the key list and the freshness document when
signed, ready for any static HTTP server serving SERVER_DIR. The tree is built beside its place and appears
whole at the end.
  -o, --output SERVER_DIR  the server's root (games/kelto/updater/windows must not exist unless --force)
  --url URL                the server's address as players reach it (default )" +
                        server + R"()
  --full V                 reach version V with a whole-folder archive (V must not remove files)
  --withdraw V             take version V off: its players go on to the next version, or, when V is the
                           newest, back to the one before (a rollback the publisher signs)
  --launcher FILE          publish this launcher (needs --launcher-version and --key)
  --launcher-version V     the launcher version the configurations offer (default )" +
                        version + R"()
  --rollback-launcher      that launcher version is older on purpose (a rollback the publisher signs)
  --report N               ask the players for statistics report number N
  --force                  replace an existing tree)" +
                        signingHelp},
        {"freshness",
         R"(usage: dravik-publish freshness SERVER_DIR --key KEY [--freshness-hours H] [--passphrase-file FILE]

Signs the freshness document of SERVER_DIR/games/kelto/updater/windows again, with a new expiry: it names
the newest version and publication of the configurations there and the key list's number. Launchers refuse
updates while it has expired, so a mirror frozen on an older release is noticed: run this well within the
document's life, from a cron job (every few hours for the default )" +
             std::to_string(defaultFreshnessHours) + R"( hours). KEY must hold the role
"freshness" in the published key list.
)"},
        {"check", R"(usage: dravik-publish check SERVER_DIR [--days N]

Reads SERVER_DIR/games/kelto/updater/windows as a launcher would: the key list, the signature of every
configuration and of the freshness document by a key in force for its role, their publications. Prints
what it found and when each thing expires, a warning for each key or configuration that expires within N
days (default 14) and for a freshness document that expires within 6 hours. Exit status 0 when everything
holds, 1 with warnings, 2 when anything has expired or does not hold.
)"},
    };
    // Returned by reference to the static map, so references to single texts also stay good until
    // the program ends.
    return texts;
}

} // namespace Dravik::Publish
