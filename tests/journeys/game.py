"""The game a journey updates: versions of a small stand-in game written as folders, published with
dravik-publish as the update server serves them, installed in a game folder next to the launcher, and
compared file by file."""

import hashlib
import os
import random
import shutil
import stat
import subprocess

# The stand-in for the game: records that it ran, where, and with which arguments.
GAME_PROGRAM = "#!/bin/sh\necho \"Kelto $0 started in $(pwd) with $# arguments\" > kelto-ran\n"

# What the launcher itself writes into the game folder: never part of a game version.
LAUNCHER_FILES = ("Dravik.exe", "logs.log", "dravik.xml", "dravik-trust.xml", "kelto-ran", "_dravik")

# The tests' signing key (its public half beside it).
TEST_KEY = os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "data", "core", "launcher-test-key")


def games_xml(version):
    return ("<?xml version=\"1.0\"?>\n<GamesConfigurations version=\"1\">\n  <kelto>\n"
            f"    <version>{version}</version>\n    <path>.</path>\n  </kelto>\n</GamesConfigurations>\n")


def random_bytes(size, seed):
    return random.Random(seed).randbytes(size)


def chain(large_file_size=256 * 1024):
    """Three versions, each a patch of the one before: 1.1 changes, adds (a large file, to watch the progress
    with) and removes files; 1.2 patches the large file and adds an executable tool."""
    world = random_bytes(64 * 1024, 1)
    textures = random_bytes(large_file_size, 2)
    patched_textures = bytearray(textures)
    patched_textures[len(textures) // 2:len(textures) // 2 + 12] = b"new textures"
    patched_world = bytearray(world)
    patched_world[4096:4103] = b"patched"
    return {
        "1.0": {"Kelto.exe": (GAME_PROGRAM.encode(), True), "data/world.dat": (world, False),
                "data/settings.ini": (b"quality=low\n", False), "readme.txt": (b"Kelto 1.0\n", False)},
        "1.1": {"Kelto.exe": (GAME_PROGRAM.encode(), True), "data/world.dat": (bytes(patched_world), False),
                "data/textures.pak": (textures, False), "readme.txt": (b"Kelto 1.1\n", False)},
        "1.2": {"Kelto.exe": (GAME_PROGRAM.encode(), True), "data/world.dat": (bytes(patched_world), False),
                "data/textures.pak": (bytes(patched_textures), False),
                "data/helper.sh": (b"#!/bin/sh\necho helper\n", True), "readme.txt": (b"Kelto 1.2\n", False)},
    }


def write_version(folder, version, files):
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "games.xml"), "w") as out:
        out.write(games_xml(version))
    for name, (content, executable) in files.items():
        path = os.path.join(folder, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as out:
            out.write(content)
        os.chmod(path, 0o755 if executable else 0o644)


def signing_options(bin_dir, work):
    """Signed as a publisher signs: this build's own root key (made by the build) signs the key list, which
    gives the tests' signing key every role; the launcher under test trusts that root."""
    root_key = os.path.normpath(os.path.join(bin_dir, os.pardir, "keys", "root.pem"))
    key = os.path.join(work, "publisher.pem")
    shutil.copyfile(TEST_KEY + ".pem", key)
    os.chmod(key, 0o600)
    keys = os.path.join(work, "keys.xml")
    command = [os.path.join(bin_dir, "dravik-publish"), "keylist", "-o", keys, "--force", "--sign", root_key]
    for role in ("--config", "--launcher", "--freshness"):
        command += [role, TEST_KEY + ".pub"]
    result = subprocess.run(command, capture_output=True, text=True, stdin=subprocess.DEVNULL)
    if result.returncode != 0:
        raise RuntimeError(f"dravik-publish keylist failed: {result.stdout}{result.stderr}")
    return ["--key", key, "--keys", keys]


def publish(bin_dir, versions, work, report=None, options=()):
    """Writes the versions and publishes them with dravik-publish, signed (`options` added to its command
    line); returns the server's root."""
    folder = os.path.join(work, "versions")
    for version, files in versions.items():
        write_version(os.path.join(folder, version), version, files)
    server = os.path.join(work, "server")
    command = [os.path.join(bin_dir, "dravik-publish"), "release", folder, "-o", server, "--url",
               "http://127.0.0.1:8741"] + signing_options(bin_dir, work)
    if report is not None:
        command += ["--report", str(report)]
    command += list(options)
    result = subprocess.run(command, capture_output=True, text=True, stdin=subprocess.DEVNULL)
    if result.returncode != 0:
        raise RuntimeError(f"dravik-publish failed: {result.stdout}{result.stderr}")
    write_news(server)
    return server


def write_news(server):
    for language in ("en", "fr", "es", "de", "it", "nl", "pt"):
        folder = os.path.join(server, language, "rss")
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "news.xml"), "w") as out:
            out.write(
                "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<rss version=\"2.0\"><channel><title>Kelto</title>\n"
                "<item><title>Kelto 1.2 is out</title>"
                f"<link>http://127.0.0.1:8741/{language}/news/12</link>"
                "<pubDate>Thu, 05 Mar 2009 10:00:00 +0100</pubDate><category>Kelto</category>"
                "<description>New textures and a helper tool.</description></item>\n"
                "<item><title>Server maintenance</title>"
                f"<link>http://127.0.0.1:8741/{language}/news/11</link>"
                "<pubDate>Mon, 02 Mar 2009 08:00:00 +0100</pubDate><category>Kelto</category>"
                "<description>Short maintenance on Tuesday.</description></item>\n"
                "</channel></rss>\n")


def install(bin_dir, version, files, folder, with_launcher=True):
    """A game folder holding `version`, and the launcher beside the game."""
    write_version(folder, version, files)
    if with_launcher:
        shutil.copy2(os.path.join(bin_dir, "Dravik.exe"), os.path.join(folder, "Dravik.exe"))
    return folder


def read_tree(folder, ignored=LAUNCHER_FILES):
    """Every file below `folder` (the ignored top-level names left out): relative name -> (digest, mode)."""
    tree = {}
    for base, directories, names in os.walk(folder):
        relative_base = os.path.relpath(base, folder)
        if relative_base == ".":
            directories[:] = [d for d in directories if d not in ignored]
        for name in names:
            relative = os.path.normpath(os.path.join(relative_base, name))
            if relative in ignored:
                continue
            path = os.path.join(base, name)
            with open(path, "rb") as data:
                digest = hashlib.sha256(data.read()).hexdigest()
            tree[relative] = (digest, stat.S_IMODE(os.stat(path).st_mode) & 0o111 != 0)
    return tree


def expected_tree(version, files):
    tree = {"games.xml": (hashlib.sha256(games_xml(version).encode()).hexdigest(), False)}
    for name, (content, executable) in files.items():
        tree[os.path.normpath(name)] = (hashlib.sha256(content).hexdigest(), executable)
    return tree


def describe_difference(actual, expected):
    lines = []
    for name in sorted(set(actual) | set(expected)):
        if name not in actual:
            lines.append(f"missing: {name}")
        elif name not in expected:
            lines.append(f"unexpected: {name}")
        elif actual[name] != expected[name]:
            lines.append(f"different: {name}")
    return "; ".join(lines)
