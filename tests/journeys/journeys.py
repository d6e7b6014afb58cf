#!/usr/bin/env python3
"""Player journeys: the real launcher (build/bin/Dravik.exe) in a desktop of its own, against real servers,
driven as a player drives it: through the accessibility tree, and with the mouse where the tree cannot reach
(the window manager's close box). Each journey checks what the player sees, the launcher's exit status, the
game folder file by file and whether the stand-in game started, and saves a screenshot of its key moment.

usage: journeys.py --bin BUILD/bin --output BUILD/journeys NAME
       journeys.py --list
"""

import argparse
import ctypes
import os
import re
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import traceback

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import game  # noqa: E402
import servers  # noqa: E402
import ways_forward  # noqa: E402
import window_truth  # noqa: E402
from desktop import Desktop  # noqa: E402
from lifetime import die_with_parent  # noqa: E402
from player import JourneyFailure, holds_while, wait_for  # noqa: E402

SOURCE = os.path.dirname(os.path.dirname(HERE))
# The smallest height at which a button, field or tab shows a line of text, and the roles it applies to.
READABLE_HEIGHT = 16
SQUEEZABLE = ("push button", "text", "password text", "check box", "radio button", "page tab", "combo box")
# The countdown after an update: five labels and the play request, a second each.
COUNTDOWN_SECONDS = 6


def check(condition, message):
    if not condition:
        raise JourneyFailure(message)


class Launcher:
    """One Dravik.exe process started in a folder of the desktop."""

    def __init__(self, journey, folder, number):
        self.folder = folder
        self.output = os.path.join(journey.work, f"launcher-{number}.out")
        self.process = subprocess.Popen([os.path.join(folder, "Dravik.exe")], cwd=folder, env=journey.desktop.env,
                                        stdout=open(self.output, "ab"), stderr=subprocess.STDOUT,
                                        stdin=subprocess.DEVNULL, start_new_session=True,
                                        preexec_fn=die_with_parent)
        self.pid = self.process.pid

    def alive(self):
        return self.process.poll() is None

    def wait(self, timeout=60.0, what="the launcher to end"):
        try:
            return self.process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            raise JourneyFailure(f"timed out waiting for {what}")

    def stop(self):
        if not self.alive():
            print(f"launcher {self.pid} had ended with status {self.process.returncode}", file=sys.stderr)
        if self.alive():
            os.killpg(self.pid, signal.SIGKILL)
            self.process.wait()

    def log(self):
        path = os.path.join(self.folder, "logs.log")
        if not os.path.exists(path):
            return ""
        with open(path, encoding="utf-8", errors="replace") as text:
            return text.read()


class Journey:
    """What a journey has: its folder, servers, desktop, launchers and the player."""

    def __init__(self, name, index, bin_dir, output):
        self.name = name
        self.index = index
        self.bin = bin_dir
        self.output = output
        self.work = tempfile.mkdtemp(prefix=f"dravik-journey-{name}-")
        os.chmod(self.work, 0o755)
        self.servers = []
        self.launchers = []
        self.desktop = None
        self._player = None
        self.shots = 0

    # Set-up.

    def publish(self, versions, report=None):
        self.versions = versions
        return game.publish(self.bin, versions, self.work, report)

    def serve(self, server):
        self.servers.append(server)
        return server

    def site(self, root, **options):
        return self.serve(servers.Nginx(os.path.join(self.work, "nginx"), root, **options))

    def open_desktop(self, language="en_US.UTF-8", size=(1024, 768)):
        self.desktop = Desktop(os.path.join(self.work, "desktop"), width=size[0], height=size[1],
                               language=language)
        if not language.startswith("en"):
            # The toolkit translates its stock buttons through the C library's locale, as on a French or
            # German desktop: the locale is compiled here when the machine has not generated it.
            locales = os.path.join(self.work, "locales")
            os.makedirs(locales, exist_ok=True)
            name = language.split(".")[0]
            subprocess.run(["localedef", "-i", name, "-f", "UTF-8", os.path.join(locales, name + ".UTF-8")],
                           capture_output=True)
            self.desktop.env["LOCPATH"] = locales
        os.environ.update({key: value for key, value in self.desktop.env.items()
                           if key in ("DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR")})
        return self.desktop

    @property
    def player(self):
        if self._player is None:
            from player import Player
            self._player = Player()
        return self._player

    def current_game(self, language="en_US.UTF-8", up_to_date="Kelto is up to date"):
        """The everyday start: the game at the newest version served, the launcher started in its folder
        and saying so. Returns the game folder, the launcher and its window."""
        self.publish(game.chain())
        self.site(os.path.join(self.work, "server"))
        self.open_desktop(language=language)
        folder = self.install("1.2")
        launcher = self.launch(folder)
        frame = self.frame(launcher)
        self.label(frame, up_to_date)
        return folder, launcher, frame

    def install(self, version, folder_name="game", with_launcher=True):
        folder = os.path.join(self.work, folder_name)
        return game.install(self.bin, version, self.versions[version], folder, with_launcher)

    def launch(self, folder):
        launcher = Launcher(self, folder, len(self.launchers) + 1)
        self.launchers.append(launcher)
        return launcher

    # What the player sees.

    def frame(self, launcher, title="Kelto"):
        return self.player.window(launcher.pid, title)

    def dialog(self, launcher, title, text=None, timeout=60.0):
        """The dialog or box titled `title` (holding a label that starts with `text` when given; a wrapped
        label is read as one line)."""
        def find():
            for name, window in self.player.windows(launcher.pid):
                if name == title and (text is None or any(" ".join(label.split()).startswith(text) for label in
                                                          self.player.names(window, "label"))):
                    return window
            return None

        return wait_for(find, f"the dialog \"{title}\"" + (f" saying \"{text}\"" if text else ""), timeout,
                        seen=lambda: self.player.describe_windows(launcher.pid))

    def label(self, window, text, timeout=60.0):
        return self.player.find(window, "label", text, timeout, what=f"the text \"{text}\"")

    def button(self, window, name, timeout=30.0):
        return self.player.find(window, "push button", name, timeout, what=f"the button \"{name}\"")

    def play_button(self, frame, word="Play"):
        buttons = [b for b in self.player.find_all(frame, "push button") if b.name.split(" (")[0] == word]
        check(len(buttons) == 1, f"one {word} button, found {[b.name for b in buttons]}")
        return buttons[0]

    def wait_play_usable(self, frame, word="Play"):
        return wait_for(lambda: (lambda b: b if self.player.enabled(b) else None)(self.play_button(frame, word)),
                        f"a usable {word} button")

    def log_view(self, frame):
        views = [v for v in self.player.find_all(frame, "text") if self.player.showing(v)]
        check(views, "no log view")
        return views[0]

    def percent_label_beside_gauge(self, frame, text):
        """The percent text sits right after the gauge and clear of the window's edge."""
        gauge = self.player.find(frame, "progress bar")
        label = self.label(frame, text)
        gauge_x, _, gauge_width, _ = self.player.extents(gauge)
        frame_x, _, frame_width, _ = self.player.extents(frame)
        label_x, _, label_width, _ = self.player.extents(label)
        first, _last = self.player.text_extents(label)
        check(0 <= first - (gauge_x + gauge_width) <= 12,
              f"\"{text}\" starts {first - (gauge_x + gauge_width)} px after the gauge")
        check(label_x + label_width <= frame_x + frame_width - 5, f"\"{text}\" touches the window's edge")

    def screenshot(self, label=None):
        self.shots += 1
        suffix = f"-{label}" if label else ""
        path = os.path.join(self.output, f"{self.index:02d}-{self.name}{suffix}.png")
        self.desktop.screenshot(path)
        return path

    def click_close_box(self, launcher, title="Kelto"):
        """Clicks the close box the window manager draws at the right end of the window's title bar."""
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(launcher.pid), "--name",
                                f"^{re.escape(title)}$"], env=self.desktop.env, capture_output=True, text=True)
        windows = found.stdout.split()
        check(windows, f"no X window titled {title}")
        extents = subprocess.run(["xprop", "-id", windows[0], "_NET_FRAME_EXTENTS"], env=self.desktop.env,
                                 capture_output=True, text=True).stdout
        numbers = [int(n) for n in re.findall(r"\d+", extents.split("=")[-1])] if "=" in extents else []
        check(len(numbers) == 4, f"the window manager gives no frame extents: {extents!r}")
        _left, right, top, _bottom = numbers
        # The window as the toolkit reports it, frame included.
        x, y, width, _height = self.player.extents(self.player.window(launcher.pid, title))
        subprocess.run(["xdotool", "mousemove", str(x + width - right - 9), str(y + top // 2), "click", "1"],
                       env=self.desktop.env, check=True)

    # What the player does. Every press, click and typed text goes through reachable(): the control must be
    # showing, usable, wholly inside its window and on the screen, in the active window, with no other window
    # over it. A control the player could not see or reach fails the journey instead of being pressed
    # behind the player's back.

    def _x(self, *arguments):
        return subprocess.run(["xdotool", *arguments], env=self.desktop.env, capture_output=True, text=True)

    def _stacking(self):
        """The desktop's managed windows, bottom to top, as (process, title, frame, client): the rectangles
        (x, y, width, height) with and without the window manager's frame; windows not shown are left out."""
        listed = subprocess.run(["xprop", "-root", "_NET_CLIENT_LIST_STACKING"], env=self.desktop.env,
                                capture_output=True, text=True).stdout
        stack = []
        for window in re.findall(r"0x[0-9a-fA-F]+", listed):
            info = subprocess.run(["xwininfo", "-id", window], env=self.desktop.env, capture_output=True,
                                  text=True).stdout
            if "IsViewable" not in info:
                continue
            number = {key: int(value) for key, value in re.findall(
                r"(Absolute upper-left X|Absolute upper-left Y|Width|Height):\s+(-?\d+)", info)}
            properties = subprocess.run(["xprop", "-id", window, "_NET_WM_PID", "_NET_FRAME_EXTENTS"],
                                        env=self.desktop.env, capture_output=True, text=True).stdout
            pid = re.search(r"_NET_WM_PID\(CARDINAL\) = (\d+)", properties)
            frame = re.search(r"_NET_FRAME_EXTENTS\(CARDINAL\) = (\d+), (\d+), (\d+), (\d+)", properties)
            left, right, top, bottom = (int(n) for n in frame.groups()) if frame else (0, 0, 0, 0)
            title = self._x("getwindowname", window).stdout.rstrip("\n")
            x, y = number["Absolute upper-left X"], number["Absolute upper-left Y"]
            width, height = number["Width"], number["Height"]
            stack.append((int(pid.group(1)) if pid else None, title,
                          (x - left, y - top, width + left + right, height + top + bottom), (x, y, width, height)))
        return stack

    def unreachable(self, node):
        """Why the player could not press the control now, or None when they could."""
        player = self.player
        state = node.getState()
        if not (player.showing(node) and state.contains(player.atspi.STATE_VISIBLE)):
            return "it is not showing"
        if not player.enabled(node):
            return "it is not usable"
        x, y, width, height = player.extents(node)
        if width <= 0 or height <= 0:
            return f"it has no size ({width}x{height})"
        # A control squeezed by a window too small for it shows no readable text (a line of text needs more).
        if height < READABLE_HEIGHT and node.getRoleName() in SQUEEZABLE:
            return f"it is squeezed to {height} pixels high, too small to read"
        window = player.top_level(node)
        if x < 0 or y < 0 or x + width > self.desktop.width or y + height > self.desktop.height:
            return f"it lies off the screen: {(x, y, width, height)}"
        if not player.active(window):
            return f"its window \"{window.name}\" is not the active window"
        pid = player.application_pid(node)
        stack = self._stacking()
        mine = [index for index, (owner, title, _frame, _client) in enumerate(stack)
                if owner == pid and title == window.name]
        if not mine:
            return f"the window manager does not show its window \"{window.name}\""
        # What the X server shows of the window, not what the toolkit lays out inside it: a dialog too small
        # for its content cuts its buttons off.
        left, top, window_width, window_height = stack[mine[-1]][3]
        if x < left or y < top or x + width > left + window_width or y + height > top + window_height:
            return (f"it lies outside its window \"{window.name}\": control {(x, y, width, height)}, "
                    f"window {(left, top, window_width, window_height)}")
        for owner, title, (left, top, window_width, window_height), _client in stack[mine[-1] + 1:]:
            if left < x + width and x < left + window_width and top < y + height and y < top + window_height:
                return f"the window \"{title}\" (process {owner}) lies over it"
        return None

    def reachable(self, node, what=None):
        """Waits until the player could press the control (a window just shown settles first)."""
        what = what or f"the {node.getRoleName()} \"{node.name}\""
        problem = [None]

        def ready():
            problem[0] = self.unreachable(node)
            return problem[0] is None

        try:
            wait_for(ready, f"{what} to be within the player's reach", timeout=10)
        except JourneyFailure:
            raise JourneyFailure(f"the player cannot reach {what}: {problem[0]}")
        return node

    def press(self, node, what=None):
        """A real click at the control's centre, once the player could reach it. Clicks, not the tree's
        actions: a button that opens a dialog would run the dialog inside the tree's own request, and the
        launcher would not answer the tree until it closed."""
        self.reachable(node, what)
        x, y, width, height = self.player.extents(node)
        self._x("mousemove", str(x + width // 2), str(y + height // 2), "click", "1")

    def type_into(self, node, text):
        self.press(node)
        self.player.set_text(node, text)

    # The result.

    def expect_exit(self, launcher, status=0, timeout=60.0, what="the launcher to end"):
        result = launcher.wait(timeout, what)
        check(result == status, f"the launcher ended with status {result}, expected {status}")

    def expect_game_started(self, folder, started=True):
        marker = os.path.join(folder, "kelto-ran")
        if started:
            wait_for(lambda: os.path.exists(marker), "the game to start", timeout=30)
        else:
            check(not os.path.exists(marker), "the game was started")

    def expect_folder(self, folder, version, ignored=game.LAUNCHER_FILES):
        actual = game.read_tree(folder, ignored)
        expected = game.expected_tree(version, self.versions[version])
        check(actual == expected, f"the game folder is not version {version}: "
                                  f"{game.describe_difference(actual, expected)}")

    def close_session(self, failed):
        """Ends what runs on the desktop (launchers, the desktop itself); on failure, shows why."""
        if failed and self.desktop is not None:
            try:
                self.screenshot("failure")
            except Exception:
                pass
        for launcher in self.launchers:
            launcher.stop()
        if self.desktop is not None:
            self.desktop.close()
            self.desktop = None
        if failed:
            for launcher in self.launchers:
                print(f"--- launcher {launcher.pid} log ({launcher.folder}/logs.log):\n{launcher.log()}",
                      file=sys.stderr)
        self.launchers = []

    def close(self, failed, keep=False):
        self.close_session(failed)
        for server in reversed(self.servers):
            server.stop()
        if failed or keep:
            print(f"journey files kept in {self.work}", file=sys.stderr)
        else:
            shutil.rmtree(self.work, ignore_errors=True)


# The journeys.

def current_game_play(j):
    """Game already current: Play usable, the window says so; a click on Play starts the game, exit 0."""
    folder, launcher, frame = j.current_game()
    play = j.wait_play_usable(frame)
    check(j.player.focused(play), "Play does not have the keyboard focus")
    j.percent_label_beside_gauge(frame, "Up-to-date")
    gauge = j.player.find(frame, "progress bar").queryValue()
    check(gauge.currentValue == gauge.maximumValue, f"the gauge is not full: {gauge.currentValue}")
    check("No update available." in j.player.text_content(j.log_view(frame)), "the log does not say so")
    # A click into the read-only log leaves no caret there: the focus goes back to the buttons.
    j.press(j.log_view(frame))
    wait_for(lambda: not j.player.focused(j.log_view(frame)) and j.player.focused(j.play_button(frame)),
             "the focus back on Play")
    j.screenshot()
    j.press(play)
    j.expect_exit(launcher)
    j.expect_game_started(folder)
    j.expect_folder(folder, "1.2")
    check(not os.path.exists(os.path.join(folder, "_dravik")), "the download folder is left behind")


def two_step_update(j):
    """A two-step update from a server that sends 150 KiB/s: the gauge, the speed line and the overall line
    move, the speed shown is the server's within 20 % once the download has settled; the countdown, the
    game starts, exit 0."""
    rate = 150 * 1024
    j.publish(game.chain(large_file_size=2 * 1024 * 1024))
    site = j.site(os.path.join(j.work, "server"), limit_rate="150k")
    j.open_desktop()
    folder = j.install("1.0")
    launcher = j.launch(folder)
    frame = j.frame(launcher)
    wait_for(lambda: window_truth.speed_line(j, frame, "Current download speed: ") not in
             (None, "Current download speed:  --"), "the first archive's speed")
    j.screenshot("downloading")
    seen = window_truth.watch_download(j, frame, "Current download speed: ", ".", "of", rate, 7 * rate)
    check(any(" left" in line for line in seen["overall"]), f"no time left shown: {sorted(seen['overall'])}")
    # Then the countdown shows after it: "Update complete · Kelto starts in 5 s".
    wait_for(lambda: window_truth.label_starting(j, frame, "Update complete"), "the update to complete", 120)
    play = wait_for(lambda: (lambda b: b if re.fullmatch(r"Play \(\d\)", b.name) else None)(j.play_button(frame)),
                    "the countdown on Play")
    check(j.player.enabled(play), "Play is not usable during the countdown")
    j.percent_label_beside_gauge(frame, "Up-to-date")
    log = j.player.text_content(j.log_view(frame))
    for line in ("Downloading kelto_1.1_patch.7z", "Installing kelto_1.1_patch.7z", "Downloading kelto_1.2_patch.7z",
                 "Installing kelto_1.2_patch.7z", "File downloaded"):
        check(line in log, f"the log lacks \"{line}\": {log!r}")
    check(" 100 B)" not in log, "the log showed the sizes of the progress reset")
    j.screenshot("countdown")
    j.expect_exit(launcher, timeout=COUNTDOWN_SECONDS + 30, what="the countdown to start the game")
    j.expect_game_started(folder)
    j.expect_folder(folder, "1.2")
    check(not os.path.exists(os.path.join(folder, "_dravik")), "the download folder is left behind")
    archives = [line for line in site.requests() if ".7z" in line]
    check(len(archives) == 2, f"two archives downloaded once each: {archives}")


def options_during_countdown(j):
    """Options opened during the countdown and left open past its end: no crash; after OK the game starts."""
    j.publish(game.chain())
    j.site(os.path.join(j.work, "server"))
    j.open_desktop()
    folder = j.install("1.1")
    launcher = j.launch(folder)
    frame = j.frame(launcher)
    wait_for(lambda: re.fullmatch(r"Play \(\d\)", j.play_button(frame).name), "the countdown on Play")
    j.press(j.button(frame, "Options..."))
    options = j.dialog(launcher, "Kelto - update options")
    shown = j.play_button(frame).name
    j.screenshot()
    holds_while(lambda: launcher.alive() and j.player.showing(options) and j.play_button(frame).name == shown,
                "the launcher waits under the options, its countdown held", COUNTDOWN_SECONDS + 1)
    j.press(j.button(options, "OK"))
    j.expect_exit(launcher, timeout=COUNTDOWN_SECONDS + 30, what="the countdown to start the game")
    j.expect_game_started(folder)
    j.expect_folder(folder, "1.2")


def close_during_slow_download(j):
    """The close box during a slow download, answered Yes: the launcher ends promptly and the game folder is
    unchanged; the next run resumes the download and finishes."""
    versions = game.chain(large_file_size=3 * 1024 * 1024)
    j.publish({"1.0": versions["1.0"], "1.1": versions["1.1"]})
    server = os.path.join(j.work, "server")
    slow = j.site(server, limit_rate="96k")
    j.open_desktop()
    folder = j.install("1.0")
    launcher = j.launch(folder)
    frame = j.frame(launcher)
    wait_for(lambda: (lambda p: p and 1 <= int(p[0].name[:-1]) < 100 and p[0])(
        [label for label in j.player.find_all(frame, "label") if re.fullmatch(r"\d+%", label.name)]),
        "the download's progress")
    log = j.player.text_content(j.log_view(frame))
    check(re.search(r"Current download speed: .* / .*\)", log), f"no progress line: {log!r}")
    j.screenshot()
    j.click_close_box(launcher)
    question = j.dialog(launcher, "Kelto", "Do you want to close this application?")
    j.press(j.button(question, "Yes"))
    j.expect_exit(launcher, timeout=10, what="the launcher to end promptly")
    j.expect_game_started(folder, started=False)
    j.expect_folder(folder, "1.0")
    downloads = os.path.join(folder, "_dravik")
    kept = [name for name in os.listdir(downloads) if os.path.getsize(os.path.join(downloads, name)) > 0] \
        if os.path.isdir(downloads) else []
    check(kept, "nothing of the download was kept")

    # The next run, on a fast line, resumes the download.
    slow.stop()
    j.servers.remove(slow)
    site = j.site(server)
    launcher = j.launch(folder)
    j.expect_exit(launcher, timeout=COUNTDOWN_SECONDS + 60, what="the second run to update and start the game")
    j.expect_game_started(folder)
    j.expect_folder(folder, "1.1")
    resumed = [line for line in site.requests() if ".7z" in line]
    check(any(re.search(r" 206 bytes=[1-9]\d*-", line) for line in resumed),
          f"the download did not resume: {resumed}")


def error_box_when_closing(j):
    """An error box on screen when the launcher would close: no crash. The download is cut once; the box
    says so while the retry finishes the update; the countdown waits for the box; after OK the game starts."""
    versions = game.chain(large_file_size=1024 * 1024)
    j.publish({"1.0": versions["1.0"], "1.1": versions["1.1"]})
    server = os.path.join(j.work, "server")
    cutter = j.serve(servers.FaultServer(os.path.join(j.work, "fault"), server, "drop=200000&times=1"))
    j.site(server, locations={"/games/kelto/updater/windows/files/":
                              f"proxy_pass http://127.0.0.1:{cutter.port}; proxy_buffering off;"})
    j.open_desktop()
    folder = j.install("1.0")
    launcher = j.launch(folder)
    frame = j.frame(launcher)
    box = j.dialog(launcher, "Kelto", "Impossible to connect to the internet.")
    j.label(frame, "Update complete", timeout=90)
    j.screenshot()
    holds_while(lambda: launcher.alive() and j.player.showing(box),
                "the launcher waits under the box", COUNTDOWN_SECONDS + 1)
    j.press(j.button(box, "OK"))
    j.expect_exit(launcher, timeout=COUNTDOWN_SECONDS + 30, what="the countdown to start the game")
    j.expect_game_started(folder)
    j.expect_folder(folder, "1.1")


def proxy_after_network_question(j):
    """Update server unreachable: the network question, then Options with a working proxy (squid): the update
    goes through the proxy."""
    j.publish({version: files for version, files in game.chain().items() if version != "1.2"})
    # Nothing answers at the build's address: the player reaches the update server only through the proxy.
    j.serve(servers.Unreachable(servers.BUILD_PORT))
    origin_port = servers.reserve_port()
    origin = j.site(os.path.join(j.work, "server"), port=origin_port.getsockname()[1])
    proxy = j.serve(servers.Squid(os.path.join(j.work, "squid"), origin.port, "kelto", "s3cret pass"))
    j.open_desktop()
    folder = j.install("1.0")
    launcher = j.launch(folder)
    question = j.dialog(launcher, "Options of Kelto update manager",
                        "The application is unable to access the Internet. Do you want to define your network "
                        "settings?")
    j.screenshot("question")
    j.press(j.button(question, "Yes"))
    options = j.dialog(launcher, "Kelto - update options")
    j.press(j.player.find(options, "check box", "Access internet via Proxy"))
    j.press(j.player.find(options, "radio button", "HTTP"))
    fields = [f for f in j.player.find_all(options, "text")] + j.player.find_all(options, "password text")
    check(len(fields) == 4, f"four proxy fields, found {len(fields)}")
    for field, value in zip(fields, ("127.0.0.1", str(proxy.port), "kelto", "s3cret pass")):
        j.type_into(field, value)
    lefts = {j.player.extents(field)[0] for field in fields}
    check(len(lefts) == 1, f"the proxy and sign-in fields do not line up: {sorted(lefts)}")
    pages = same_page_colours(j, options)
    check(len(set(pages)) == 1, f"the pages differ in colour: {pages}")
    j.screenshot()
    j.press(j.button(options, "OK"))
    j.expect_exit(launcher, timeout=COUNTDOWN_SECONDS + 60, what="the update through the proxy")
    j.expect_game_started(folder)
    j.expect_folder(folder, "1.1")
    through = proxy.requests()
    check(any("kelto_1.0.xml" in line and " kelto " in f" {line} " for line in through),
          f"the configuration did not come through the proxy: {through}")
    check(any("kelto_1.1_patch.7z" in line for line in through), f"the archive did not: {through}")
    with open(os.path.join(folder, "dravik.xml")) as saved:
        check("127.0.0.1" in saved.read(), "the proxy was not saved")


def same_page_colours(j, options):
    """The colour of each page of the options dialog, read on screen at the same spot of each."""
    tabs = j.player.find(options, "page tab list")
    x, y, width, height = j.player.extents(tabs)
    spot = (x + width - 8, y + height - 8)
    colours = []
    for index in range(4):
        j.press(j.player.find_all(tabs, "page tab")[index])
        wait_for(lambda: j.player.find_all(tabs, "page tab")[index].getState().contains(j.player.atspi.STATE_SELECTED),
                 f"page {index}")
        colours.append(j.desktop.pixel(*spot))
    j.press(j.player.find_all(tabs, "page tab")[0])
    return colours


def statistics_consent(j):
    """The configuration asks for statistics: Yes sends one report that the receiver checks field by field;
    No sends nothing."""
    j.publish({"1.2": game.chain()["1.2"]}, report=3)
    receiver = j.serve(servers.ReportReceiver(os.path.join(j.work, "receiver")))
    j.site(os.path.join(j.work, "server"), locations={"/misc/": f"proxy_pass http://127.0.0.1:{receiver.port};"})
    j.open_desktop()
    for answer, folder_name in (("Yes", "game-yes"), ("No", "game-no")):
        folder = j.install("1.2", folder_name)
        launcher = j.launch(folder)
        question = j.dialog(launcher, "Hardware statistics", "Do you agree to send your hardware statistics to Orvane?")
        if answer == "Yes":
            j.screenshot()
        j.press(j.button(question, answer))
        frame = j.frame(launcher)
        j.label(frame, "Kelto is up to date")
        j.press(j.wait_play_usable(frame))
        j.expect_exit(launcher)
        j.expect_game_started(folder)
        reports = receiver.posts("/misc/updater.php")
        check(len(reports) == 1, f"{len(reports)} reports after the answer {answer}")
        with open(os.path.join(folder, "dravik.xml")) as saved:
            options = saved.read()
        if answer == "Yes":
            check_report(reports[0], folder)
            check("<reportNumber>3</reportNumber>" in options, f"the report was not counted as sent: {options}")
        else:
            check("<reportNumber>3</reportNumber>" not in options, "a report was counted as sent")


def check_report(fields, folder):
    names = [name for name, _ in fields]
    check(names == ["gamename", "cpufreq", "cpucore", "memory", "disksize", "osname", "osversion", "ossubver",
                    "locale", "difftimezone", "screenx", "screeny", "screenamount", "graphiccard", "number"],
          f"the report's fields: {names}")
    values = dict(fields)
    volume = os.statvfs(folder)
    release = os.uname().release
    numbers = re.match(r"[\d.]*\d", release).group(0).split(".")
    pretty = ""
    with open("/etc/os-release") as os_release:
        for line in os_release:
            if line.startswith("PRETTY_NAME="):
                pretty = line.split("=", 1)[1].strip().strip('"')
    expected = {
        "gamename": "kelto", "cpucore": str(os.sysconf("SC_NPROCESSORS_ONLN")),
        "memory": str(os.sysconf("SC_PHYS_PAGES") * os.sysconf("SC_PAGE_SIZE")),
        "disksize": str(volume.f_blocks * volume.f_frsize), "osname": "WINDOWS",
        "osversion": "".join(n + "." for n in numbers), "ossubver": pretty, "locale": "en",
        "screenx": "1024", "screeny": "768", "screenamount": "1", "number": "3",
    }
    for name, value in expected.items():
        check(values[name] == value, f"report field {name}: {values[name]!r}, expected {value!r}")
    check(int(values["cpufreq"]) > 0, f"report field cpufreq: {values['cpufreq']!r}")
    check(re.fullmatch(r"-?\d+(\.\d+)?", values["difftimezone"]), f"difftimezone: {values['difftimezone']!r}")


def choose_game_folder(j):
    """No "games.xml": the game folder question; choosing the game's folder continues the update there."""
    j.publish({version: files for version, files in game.chain().items() if version != "1.2"})
    j.site(os.path.join(j.work, "server"))
    j.open_desktop()
    folder = j.install("1.0", with_launcher=False)
    elsewhere = os.path.join(j.work, "downloads")
    os.makedirs(elsewhere)
    shutil.copy2(os.path.join(j.bin, "Dravik.exe"), os.path.join(elsewhere, "Dravik.exe"))
    launcher = j.launch(elsewhere)
    question = j.dialog(launcher, "Select Kelto installation folder")
    j.type_into(j.player.find(question, "text"), folder)
    j.screenshot()
    j.press(j.button(question, "OK"))
    j.expect_exit(launcher, what="the first launcher to hand over")
    # The launcher's copy runs in the game folder: its window, the update, the countdown, the game.
    copy = wait_for(lambda: [app for app in j.player.applications() if app.get_process_id() != launcher.pid
                             and os.path.exists(f"/proc/{app.get_process_id()}")],
                    "the launcher started in the game folder")[0]
    copy_pid = copy.get_process_id()
    check(os.readlink(f"/proc/{copy_pid}/cwd") == folder, "the copy does not run in the game folder")
    j.expect_game_started(folder)
    wait_for(lambda: not os.path.exists(f"/proc/{copy_pid}") or
             open(f"/proc/{copy_pid}/stat").read().split()[2] == "Z", "the copy to end", timeout=30)
    check(os.path.exists(os.path.join(folder, "Dravik.exe")), "the launcher was not copied into the game folder")
    j.expect_folder(folder, "1.1")
    with open(os.path.join(folder, "logs.log"), errors="replace") as log:
        check("Free System Mutex" in log.read(), "the copy did not end its run normally")


IN_OPEN = 0x20


class FileOpens:
    """Counts the opens of one file (inotify), to see another program try a lock."""

    def __init__(self, path):
        self.libc = ctypes.CDLL(None, use_errno=True)
        self.fd = self.libc.inotify_init1(os.O_NONBLOCK | os.O_CLOEXEC)
        check(self.fd >= 0, "inotify is not available")
        check(self.libc.inotify_add_watch(self.fd, path.encode(), IN_OPEN) >= 0, f"cannot watch {path}")
        self.opens = 0

    def count(self):
        try:
            data = os.read(self.fd, 4096)
        except BlockingIOError:
            return self.opens
        offset = 0
        while offset + 16 <= len(data):
            _wd, mask, _cookie, length = struct.unpack_from("iIII", data, offset)
            if mask & IN_OPEN:
                self.opens += 1
            offset += 16 + length
        return self.opens

    def close(self):
        os.close(self.fd)


def second_launcher_waits(j):
    """A second launcher started while the first runs waits, and starts once the first has ended."""
    folder, first, frame = j.current_game()
    lock = os.path.join(j.desktop.env["XDG_RUNTIME_DIR"], "com.orvane.kelto.lock")
    check(os.path.exists(lock), "the first launcher holds no lock")
    opens = FileOpens(lock)
    try:
        second = j.launch(folder)
        wait_for(lambda: opens.count() >= 1, "the second launcher to try the lock")
    finally:
        opens.close()
    check(second.alive(), "the second launcher did not wait")
    check(not j.player.windows(second.pid), "the second launcher shows a window while the first runs")
    j.screenshot()
    j.press(j.wait_play_usable(frame))
    j.expect_exit(first)
    j.expect_game_started(folder)
    os.remove(os.path.join(folder, "kelto-ran"))
    # The second takes the lock at its next attempt, five seconds apart.
    frame = j.player.window(second.pid, "Kelto", timeout=30)
    j.label(frame, "Kelto is up to date")
    j.press(j.wait_play_usable(frame))
    j.expect_exit(second)
    j.expect_game_started(folder)
    j.expect_folder(folder, "1.2")


def disk_space_question_at_countdown(j):
    """The disk-space question still open when the countdown ends: no crash. The game folder is on a small
    disk; the archive is announced larger than twice its free space; the player makes room and leaves the
    question open; the update finishes; the countdown waits for the answer."""
    archive_size = 24 * 1024 * 1024
    versions = game.chain(large_file_size=archive_size)
    j.publish({"1.0": versions["1.0"], "1.1": versions["1.1"]})
    server = os.path.join(j.work, "server")
    gate = os.path.join(j.work, "gate-open")
    files = os.path.join(server, "games", "kelto", "updater", "windows", "files")
    held = j.serve(servers.GateServer(os.path.join(j.work, "gate"), files, gate))
    j.site(server, locations={"/games/kelto/updater/windows/files/":
                              f"proxy_pass http://127.0.0.1:{held.port}; proxy_buffering off;"})
    folder = os.path.join(j.work, "game")
    os.makedirs(folder)
    # The rest runs where the game folder is a small disk of its own.
    in_namespace(j, lambda: small_disk_journey(j, folder, gate, archive_size), folder, 160 * 1024 * 1024)


def small_disk_journey(j, folder, gate, archive_size):
    j.open_desktop()
    j.install("1.0")
    volume = os.statvfs(folder)
    free = volume.f_bavail * volume.f_frsize
    ballast = os.path.join(folder, "ballast.bin")
    with open(ballast, "wb") as out:
        left = free - archive_size // 2 + 4 * 1024 * 1024
        chunk = b"\0" * (1024 * 1024)
        while left > 0:
            out.write(chunk[:min(len(chunk), left)])
            left -= len(chunk)
    launcher = j.launch(folder)
    question = j.dialog(launcher, "Kelto", "Attention: your disk space may be insufficient.")
    j.screenshot()
    # The player makes room and leaves the question on screen; the archive's bytes then come.
    os.remove(ballast)
    open(gate, "w").close()
    frame = j.frame(launcher)
    j.label(frame, "Update complete", timeout=120)
    holds_while(lambda: launcher.alive() and j.player.showing(question),
                "the launcher waits under the question", COUNTDOWN_SECONDS + 1)
    j.press(j.button(question, "Yes"))
    j.expect_exit(launcher, timeout=COUNTDOWN_SECONDS + 30, what="the countdown to start the game")
    j.expect_game_started(folder)
    j.expect_folder(folder, "1.1")


CLONE_NEWNS = 0x00020000
CLONE_NEWUSER = 0x10000000
MS_REC = 0x4000
MS_PRIVATE = 0x40000


def in_namespace(j, body, folder, size):
    """Runs `body` in a child process whose `folder` is a disk of `size` bytes (a tmpfs in a mount namespace of
    its own, under a user namespace, so no privilege is needed). The desktop and the launchers the body starts
    live and end there; the servers stay with the parent."""
    uid, gid = os.getuid(), os.getgid()

    def small_disk():
        libc = ctypes.CDLL(None, use_errno=True)
        if libc.unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0:
            raise OSError(ctypes.get_errno(), "unshare (user and mount namespaces)")
        with open("/proc/self/setgroups", "w") as out:
            out.write("deny")
        with open("/proc/self/uid_map", "w") as out:
            out.write(f"0 {uid} 1")
        with open("/proc/self/gid_map", "w") as out:
            out.write(f"0 {gid} 1")
        if libc.mount(b"none", b"/", None, MS_REC | MS_PRIVATE, None) != 0:
            raise OSError(ctypes.get_errno(), "mount --make-rprivate /")
        if libc.mount(b"tmpfs", folder.encode(), b"tmpfs", 0, f"size={size},mode=755".encode()) != 0:
            raise OSError(ctypes.get_errno(), f"mount tmpfs on {folder}")

    window_truth.in_child(j, body, small_disk, "the journey on the small disk")


JOURNEYS = [
    ("current-game-play", current_game_play),
    ("two-step-update", two_step_update),
    ("options-during-countdown", options_during_countdown),
    ("close-during-slow-download", close_during_slow_download),
    ("error-box-when-closing", error_box_when_closing),
    ("proxy-after-network-question", proxy_after_network_question),
    ("statistics-consent", statistics_consent),
    ("choose-game-folder", choose_game_folder),
    ("french-and-german-desktops", window_truth.french_and_german_desktops),
    ("second-launcher-waits", second_launcher_waits),
    ("disk-space-question-at-countdown", disk_space_question_at_countdown),
    ("server-down", ways_forward.server_down),
    ("refused-configuration", ways_forward.refused_configuration),
    ("archive-missing", ways_forward.archive_missing),
    ("slow-server", ways_forward.slow_server),
    ("first-install", ways_forward.first_install),
    ("first-install-french", ways_forward.first_install_french),
    ("statistics-question-on-top", window_truth.statistics_question_on_top),
    ("window-at-rest", window_truth.window_at_rest),
]


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--list", action="store_true", help="print the journeys' names")
    parser.add_argument("--bin", help="the build's bin folder (Dravik.exe, dravik-publish)")
    parser.add_argument("--output", help="where the screenshots go")
    parser.add_argument("--keep", action="store_true", help="keep the journey's folder (logs, game folder)")
    parser.add_argument("name", nargs="?")
    args = parser.parse_args()
    if args.list:
        print(";".join(name for name, _ in JOURNEYS))
        return 0
    table = dict(JOURNEYS)
    if args.name not in table or not args.bin or not args.output:
        parser.error("give --bin, --output and one journey: " + ", ".join(table))
    index = [name for name, _ in JOURNEYS].index(args.name) + 1
    os.makedirs(args.output, exist_ok=True)
    for old in os.listdir(args.output):
        if old.startswith(f"{index:02d}-{args.name}"):
            os.remove(os.path.join(args.output, old))
    journey = Journey(args.name, index, os.path.abspath(args.bin), os.path.abspath(args.output))
    started = time.monotonic()
    failed = True
    try:
        table[args.name](journey)
        failed = False
    except servers.PortBusy as error:
        print(f"{args.name}: {error}; run the journey again once the port is free", file=sys.stderr)
    except Exception:
        traceback.print_exc()
    finally:
        journey.close(failed, args.keep)
    print(f"journey {args.name}: {'failed' if failed else 'passed'} in {time.monotonic() - started:.1f} s")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
