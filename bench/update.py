#!/usr/bin/env python3
"""Pieces of bench/update.sh, the whole update timed end to end.

  update.py versions FOLDER MIB      the stand-in game: FOLDER/1.0 .. FOLDER/1.3, about MIB MiB each
  update.py peer GAME URL            updates GAME with curl, 7zz x, xdelta3 -d and cp, one after the other,
                                     then starts its game; prints the time of each stage as JSON
  update.py stages ACCESS PROBES OFFSET STARTED
                                     the launcher's stages from nginx's access log, the perf script
                                     output of its probes (or "-") with the offset of their clock to the
                                     time since 1970, and the game's start time; JSON
"""
import base64
import json
import os
import random
import re
import shutil
import subprocess
import sys
import time
import xml.etree.ElementTree as ElementTree

MIB = 1 << 20


def games_xml(version):
    return ('<?xml version="1.0"?>\n<GamesConfigurations version="1">\n  <kelto>\n'
            f'    <version>{version}</version>\n    <path>.</path>\n  </kelto>\n</GamesConfigurations>\n')


# The stand-in game writes when it started (seconds since 1970) into the game folder.
GAME_PROGRAM = '#!/bin/sh\n# Kelto {0}\ncd "$(dirname "$0")" && date +%s.%N > kelto-started\n'


def packed(size, seed):
    """Data that does not compress, like textures and sounds."""
    return random.Random(seed).randbytes(size)


def text(size, seed):
    """Data that compresses, like maps and scripts."""
    generator = random.Random(seed)
    return base64.b64encode(generator.randbytes(size * 3 // 4 + 3))[:size]


def edited(data, seed, edits):
    """The file of the next version: replaced, inserted and removed stretches here and there."""
    generator = random.Random(seed)
    data = bytearray(data)
    for _ in range(edits):
        at = generator.randrange(max(1, len(data) - 70000))
        action = generator.random()
        if action < 0.5:
            data[at:at + 4096] = generator.randbytes(4096)
        elif action < 0.8:
            data[at:at] = generator.randbytes(generator.randrange(1, 32768))
        else:
            del data[at:at + generator.randrange(1, 32768)]
    return bytes(data)


def write_version(folder, version, files):
    for name, content in files.items():
        path = os.path.join(folder, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as out:
            out.write(content)
    with open(os.path.join(folder, "games.xml"), "w") as out:
        out.write(games_xml(version))
    program = os.path.join(folder, "Kelto.exe")
    with open(program, "w") as out:
        out.write(GAME_PROGRAM.format(version))
    os.chmod(program, 0o755)


def make_versions(folder, mebibytes):
    unit = max(1, mebibytes) * MIB // 300
    files = {}
    for index in range(4):
        files[f"data/textures/t{index}.pak"] = packed(40 * unit, 100 + index)
    for index in range(10):
        files[f"data/maps/m{index}.map"] = text(8 * unit, 200 + index)
    for index in range(8):
        files[f"data/sounds/s{index}.snd"] = packed(5 * unit, 300 + index)
    for index in range(50):
        files[f"data/config/c{index}.cfg"] = text(8192, 400 + index)
    write_version(os.path.join(folder, "1.0"), "1.0", files)

    # 1.1 comes whole: changed maps and texture, a new texture pack, new settings.
    files["data/textures/t0.pak"] = edited(files["data/textures/t0.pak"], 1, 40)
    for index in (0, 1):
        files[f"data/maps/m{index}.map"] = edited(files[f"data/maps/m{index}.map"], 10 + index, 30)
    files["data/textures/t4.pak"] = packed(20 * unit, 104)
    for index in range(50, 60):
        files[f"data/config/c{index}.cfg"] = text(8192, 400 + index)
    write_version(os.path.join(folder, "1.1"), "1.1", files)

    # 1.2 and 1.3 are patches: deltas on large files, new files, a removal.
    files["data/textures/t1.pak"] = edited(files["data/textures/t1.pak"], 21, 20)
    files["data/textures/t2.pak"] = edited(files["data/textures/t2.pak"], 22, 20)
    files["data/maps/m2.map"] = edited(files["data/maps/m2.map"], 23, 20)
    files["data/sounds/s8.snd"] = packed(10 * unit, 308)
    del files["data/config/c0.cfg"]
    shutil.rmtree(os.path.join(folder, "1.2"), ignore_errors=True)
    write_version(os.path.join(folder, "1.2"), "1.2", files)

    files["data/textures/t3.pak"] = edited(files["data/textures/t3.pak"], 31, 20)
    for index in (3, 4):
        files[f"data/maps/m{index}.map"] = edited(files[f"data/maps/m{index}.map"], 30 + index, 20)
    files["data/maps/m10.map"] = text(6 * unit, 210)
    files["data/config/c1.cfg"] = text(9000, 501)
    write_version(os.path.join(folder, "1.3"), "1.3", files)


class Stages:
    def __init__(self):
        self.seconds = {}

    def run(self, stage, arguments):
        start = time.monotonic()
        subprocess.run(arguments, check=True, stdout=subprocess.DEVNULL)
        self.add(stage, time.monotonic() - start)

    def add(self, stage, seconds):
        self.seconds[stage] = self.seconds.get(stage, 0.0) + seconds


def installed_version(game):
    return ElementTree.parse(os.path.join(game, "games.xml")).getroot().findtext("kelto/version")


def peer(game, url):
    """The same update with the peer tools, one after the other."""
    stages = Stages()
    started = time.monotonic()
    work = game + ".peer-work"
    os.makedirs(work, exist_ok=True)
    for _ in range(10):
        version = installed_version(game)
        configuration = os.path.join(work, "configuration.xml")
        stages.run("download", ["curl", "-sf", "-o", configuration,
                                f"{url}/games/kelto/updater/windows/kelto_{version}.xml"])
        archives = [path.text.strip() for path in ElementTree.parse(configuration).getroot().iter("path")]
        if not archives:
            break
        for address in archives:
            archive = os.path.join(work, os.path.basename(address))
            stages.run("download", ["curl", "-sf", "-o", archive, address])
            extracted = os.path.join(work, "x")
            stages.run("extraction", ["7zz", "x", "-bd", "-y", "-o" + extracted, archive])
            manifest = os.path.join(extracted, "manifest.xml")
            if not os.path.exists(manifest):
                stages.run("copies", ["cp", "-a", extracted + "/.", game])
            else:
                for entry in ElementTree.parse(manifest).getroot().iter("file"):
                    action = entry.get("action")
                    if action == "remove":
                        stages.run("copies", ["rm", "-f", os.path.join(game, entry.get("name"))])
                    elif action == "patch":
                        target = os.path.join(game, entry.get("nameTo"))
                        stages.run("patching", ["xdelta3", "-d", "-f", "-s", target,
                                                os.path.join(extracted, entry.get("nameFrom")), target + ".new"])
                        # The installed file keeps its permission bits, as the launcher keeps them.
                        os.chmod(target + ".new", os.stat(target).st_mode)
                        stages.run("copies", ["mv", "-f", target + ".new", target])
                    elif action == "add":
                        target = os.path.join(game, entry.get("nameTo"))
                        os.makedirs(os.path.dirname(target), exist_ok=True)
                        stages.run("copies", ["cp", "-f", os.path.join(extracted, entry.get("nameFrom")), target])
            stages.run("copies", ["rm", "-rf", extracted])
    stages.run("launch", [os.path.join(game, "Kelto.exe")])
    total = time.monotonic() - started
    shutil.rmtree(work, ignore_errors=True)
    print(json.dumps({"total": total, "stages": stages.seconds}))


def probe_intervals(lines, offset):
    """Per probe name, the (start, end) of every call, paired per thread; nested calls of the same family
    count once."""
    families = {
        "crc": "checks", "delta": "patching", "extract": "extraction", "retries": "extracting",
        "copy": "copies", "move": "copies", "folder": "copies", "remove": "copies",
        "get": "transfer", "document": "document", "add": "queued",
    }
    # perf names a return probe after its entry probe with "__return" (once more if the name had it).
    pattern = re.compile(r"\s(\d+)\s+([\d.]+):\s+probe_\w+:(\w+?)((?:__return)+)?:")
    depth, opened, intervals = {}, {}, {}
    for line in lines:
        found = pattern.search(line)
        if not found:
            continue
        thread, name, returning = found.group(1), found.group(3), found.group(4)
        stamp = float(found.group(2)) + offset
        family = families.get(name)
        if family is None:
            continue
        key = (thread, family)
        if returning:
            if depth.get(key, 0) == 0:
                continue
            depth[key] -= 1
            if depth[key] == 0:
                intervals.setdefault(family, []).append((opened.pop(key), stamp))
        else:
            if family == "queued":
                intervals.setdefault(family, []).append((stamp, stamp))
                continue
            if depth.get(key, 0) == 0:
                opened[key] = stamp
            depth[key] = depth.get(key, 0) + 1
    return intervals


def nginx_requests(access):
    """(start, end, path) of every request, times since 1970."""
    requests = []
    with open(access) as log:
        for line in log:
            parts = line.split()
            if len(parts) < 4:
                continue
            end, duration, path = float(parts[0]), float(parts[1]), parts[3]
            requests.append((end - duration, end, path))
    return sorted(requests)


def stages(access, probes, offset, started_file):
    with open(started_file) as started:
        game_started = float(started.read().strip())
    requests = nginx_requests(access)
    configurations = [r for r in requests if re.search(r"/kelto_[^/]*\.xml$", r[2])]
    archives = [r for r in requests if r[2].endswith(".7z")]
    if not configurations:
        raise SystemExit("no configuration was fetched")
    begin = configurations[0][0]
    total = game_started - begin
    result = {"total": total, "stages": {}}
    spent = result["stages"]
    spent["download"] = sum(end - start for start, end, _ in archives + configurations)
    # The countdown: from the answer that the game is current to the game's start.
    spent["countdown"] = game_started - configurations[-1][1]
    if probes == "-":
        # Without probes: the pause before each download (its start timer) is a wait; the rest of the
        # time between a download and the next configuration is the installation.
        waits = 0.0
        for start, _, _ in archives:
            before = [end for _, end, _ in configurations if end <= start]
            waits += start - before[-1] if before else 0.0
        spent["waits"] = waits
        spent["installation"] = total - spent["download"] - spent["countdown"] - waits
        return result

    with open(probes) as lines:
        intervals = probe_intervals(lines, offset)

    def duration(family):
        return sum(end - start for start, end in intervals.get(family, []))

    for family in ("checks", "extraction", "patching", "copies"):
        spent[family] = duration(family)
    # Fixed waits: the pause before each extraction attempt, and each download's wait for the manager's
    # start timer (from its request to its transfer).
    waits = max(0.0, duration("extracting") - duration("extraction"))
    queued = sorted(start for start, _ in intervals.get("queued", []))
    transfers = sorted(start for start, _ in intervals.get("transfer", []))
    for asked, began in zip(queued, transfers):
        waits += max(0.0, began - asked)
    spent["waits"] = waits
    spent["other"] = total - sum(spent.values())
    return result


def main():
    command = sys.argv[1] if len(sys.argv) > 1 else ""
    if command == "versions" and len(sys.argv) == 4:
        make_versions(sys.argv[2], int(sys.argv[3]))
    elif command == "peer" and len(sys.argv) == 4:
        peer(sys.argv[2], sys.argv[3])
    elif command == "stages" and len(sys.argv) == 6:
        print(json.dumps(stages(sys.argv[2], sys.argv[3], float(sys.argv[4]), sys.argv[5])))
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
