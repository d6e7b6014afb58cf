"""Journeys that check what the player sees of the window itself: where it and its questions open, that the
question the player must answer is on top, what the download's speed and progress say against a server of a
known rate, the player's language and units on every page and box, the keyboard, and the look of the main
controls. Registered in journeys.py."""

import os
import re
import sys
import traceback

import game
import servers
from player import JourneyFailure, pump, wait_for

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))
# Where the window manager and the toolkit may round a centred position.
CENTRING_SLACK = 3


def check(condition, message):
    if not condition:
        raise JourneyFailure(message)


# Running part of a journey in a desktop of its own.

def in_child(j, body, prepare=None, what="a part of the journey"):
    """Runs `body` in a child process, which opens a desktop of its own (the accessibility library binds to
    one desktop's bus for the life of a process); the servers stay with the parent. `prepare` runs first in
    the child. Fails when it fails."""
    sys.stdout.flush()
    sys.stderr.flush()
    child = os.fork()
    if child == 0:
        status = 1
        try:
            if prepare is not None:
                prepare()
            failed = True
            try:
                body()
                failed = False
            finally:
                j.close_session(failed)
            status = 0
        except Exception:
            traceback.print_exc()
        finally:
            sys.stdout.flush()
            sys.stderr.flush()
            os._exit(status)
    _, status = os.waitpid(child, 0)
    check(os.WIFEXITED(status) and os.WEXITSTATUS(status) == 0, f"{what} failed (see above)")


# What the player sees.

def frame_rect(j, launcher, title):
    """The window as the X server shows it, frame included: (x, y, width, height)."""
    found = [frame for pid, name, frame, _client in j._stacking() if pid == launcher.pid and name == title]
    check(found, f"the window manager shows no window \"{title}\"")
    return found[-1]


def centre_of(rect):
    x, y, width, height = rect
    return x + width / 2, y + height / 2


def check_centred(rect, over, what):
    (cx, cy), (ox, oy) = centre_of(rect), centre_of(over)
    check(abs(cx - ox) <= CENTRING_SLACK and abs(cy - oy) <= CENTRING_SLACK,
          f"{what} is not centred: its centre {(cx, cy)}, expected {(ox, oy)}")


def check_window_centred(j, launcher):
    check_centred(frame_rect(j, launcher, "Kelto"), (0, 0, j.desktop.width, j.desktop.height),
                  "the launcher's window (on the screen)")


def check_question_over_window(j, launcher, title):
    """The question is the active window, on top, centred over the launcher's window."""
    question = frame_rect(j, launcher, title)
    check_centred(question, frame_rect(j, launcher, "Kelto"), f"the question \"{title}\" (over the window)")
    stack = j._stacking()
    check(stack and stack[-1][0] == launcher.pid and stack[-1][1] == title,
          f"the question \"{title}\" is not on top: {[(name, pid) for pid, name, _f, _c in stack]}")


def check_label_whole(j, window, label):
    """Every character of the label is drawn inside its window: read whole, not cut by the window's edge."""
    wx, wy, width, height = j.player.extents(window)
    text = label.queryText()
    for index in (0, text.characterCount - 1):
        x, y, w, h = text.getCharacterExtents(index, j.player.atspi.DESKTOP_COORDS)
        check(wx <= x and x + w <= wx + width and wy <= y and y + h <= wy + height,
              f"\"{label.name}\" is cut off by its window at character {index}")


def label_starting(j, window, start):
    return [label for label in j.player.find_all(window, "label") if label.name.startswith(start)]


def speed_line(j, frame, prefix):
    """The log's current speed line, or None."""
    lines = [line for line in j.player.text_content(j.log_view(frame)).split("\n") if line.startswith(prefix)]
    return lines[-1] if lines else None


UNITS = {"B": 1, "kB": 1024, "MB": 1024 ** 2, "GB": 1024 ** 3, "o": 1, "ko": 1024, "Mo": 1024 ** 2,
         "Go": 1024 ** 3}


def amount(text):
    """A size or speed as the window writes it ("1,5 Mo", "97.7 kB/s") in bytes (per second)."""
    match = re.fullmatch(r"\s*([\d.,]+) (\w+)(/s)?\s*", text)
    check(match and match.group(2) in UNITS, f"not a size the window writes: {text!r}")
    return float(match.group(1).replace(",", ".")) * UNITS[match.group(2)]


def watch_download(j, frame, prefix, decimal, of, rate=None, settle_bytes=0):
    """Watches the download as the player does until its speed line goes: the gauge, the speed line and the
    overall line ("1.2 MB `of` 3 MB") move, sizes and speeds are written with the language's `decimal` sign,
    and, given the server's `rate` (bytes per second), every speed shown once `settle_bytes` have come lies
    within 20 % of it. Returns what was seen."""
    gauge = j.player.find(frame, "progress bar")
    line = re.compile(re.escape(prefix) + r"(.+/s) \((.+) / (.+)\)")
    seen = {"gauges": set(), "lines": [], "overall": set()}
    settled = []

    def finished():
        value = gauge.queryValue().currentValue
        if 0 < value < 100:
            seen["gauges"].add(value)
        text = speed_line(j, frame, prefix)
        found = line.fullmatch(text) if text else None
        if found and (not seen["lines"] or seen["lines"][-1] != text):
            seen["lines"].append(text)
            for part in found.groups():
                check(decimal in part or not re.search(r"[.,]", part),
                      f"\"{part}\" is not written with the decimal sign {decimal!r}")
            done = amount(found.group(2))
            if rate is not None and done >= settle_bytes and done < amount(found.group(3)):
                settled.append(amount(found.group(1)))
        for label in j.player.find_all(frame, "label"):
            if re.match(r"[\d.,]+ \w+ " + of + r" [\d.,]+ \w+", label.name):
                seen["overall"].add(label.name)
        return seen["lines"] and not found

    wait_for(finished, "the download to end", timeout=180, interval=0.25)
    check(len(seen["gauges"]) >= 3, f"the gauge hardly moved: {sorted(seen['gauges'])}")
    check(len(seen["lines"]) >= 3, f"the speed line hardly moved: {seen['lines']}")
    check(len(seen["overall"]) >= 3, f"the overall line hardly moved: {sorted(seen['overall'])}")
    if rate is None:
        return seen
    check(settled, f"no speed shown once the download had settled: {seen['lines']}")
    wrong = [speed for speed in settled if abs(speed - rate) > 0.2 * rate]
    check(not wrong, f"speeds shown more than 20 % off the server's {rate / 1024:.0f} KiB/s: "
                     f"{[round(speed / 1024, 1) for speed in wrong]} KiB/s of {seen['lines']}")
    return seen


# The journeys.

def statistics_question_on_top(j):
    """The statistics question, ten starts in a row, at two screen sizes: each time it opens over the
    launcher's window, centred on it, on top and active, its text read whole; the window itself opens
    centred on the screen. No answers; the game starts from Play."""
    j.publish({"1.2": game.chain()["1.2"]}, report=3)
    receiver = j.serve(servers.ReportReceiver(os.path.join(j.work, "receiver")))
    j.site(os.path.join(j.work, "server"), locations={"/misc/": f"proxy_pass http://127.0.0.1:{receiver.port};"})
    title = "Hardware statistics"
    question_text = "Do you agree to send your hardware statistics to Orvane?"

    def runs(size, count):
        j.open_desktop(size=size)
        for run in range(count):
            folder = j.install("1.2", f"game-{size[0]}-{run}")
            launcher = j.launch(folder)
            question = j.dialog(launcher, title, question_text)
            no = j.button(question, "No")
            j.reachable(no, f"the No of the question (run {run + 1} at {size[0]}x{size[1]})")
            check_question_over_window(j, launcher, title)
            check_window_centred(j, launcher)
            check_label_whole(j, question, label_starting(j, question, "Do you agree")[0])
            if run == 0:
                j.screenshot(f"{size[0]}x{size[1]}")
            j.press(no)
            frame = j.frame(launcher)
            j.label(frame, "Kelto is up to date")
            j.press(j.wait_play_usable(frame))
            j.expect_exit(launcher)
            j.expect_game_started(folder)
        check(not receiver.posts("/misc/updater.php"), "a report was sent without consent")

    for size in ((1024, 768), (1280, 720)):
        in_child(j, lambda: runs(size, 5))


def window_at_rest(j):
    """The everyday window as a player meets it before touching anything: centred on the screen; the gauge
    as tall as a line of text; Play the main action, in another colour than Options; the keyboard focus on
    Play and shown; Tab goes Play, Options, the tabs and back, with no stop the player cannot see; the
    options' pages turn with Ctrl+Tab. With nothing running, the close box closes without a question."""
    folder, launcher, frame = j.current_game()
    play = j.wait_play_usable(frame)
    pump(0.5)
    check_window_centred(j, launcher)
    check(j.player.focused(play), "Play does not have the keyboard focus")

    screen = Screen(j)
    gauge = j.player.find(frame, "progress bar")
    gx, gy, gwidth, gheight = j.player.extents(gauge)
    column = [screen.pixel(gx + gwidth // 2, y) for y in range(gy, gy + gheight)]
    bar = max(column, key=column.count)
    check(column.count(bar) >= 12, f"the gauge's bar is {column.count(bar)} pixels high")

    options = j.button(frame, "Options...")
    check(colour_distance(screen.inside_colour(j, play), screen.inside_colour(j, options)) >= 80,
          "Play looks like Options: the main action does not stand out")

    focused_look = screen.region(j, play)
    order = []
    for _press in range(6):
        j._x("key", "Tab")
        pump(0.3)
        now = [(node.getRoleName(), node.name) for node in j.player.find_all(frame) if j.player.focused(node)]
        check(len(now) == 1, f"the focus is on {now}")
        order.append(now[0])
    check(order[:3] == [("push button", "Options..."), ("page tab list", ""), ("push button", "Play")],
          f"Tab goes {order}")
    j._x("key", "Tab")  # the focus leaves Play for Options
    pump(0.3)
    check(Screen(j).region(j, play) != focused_look,
          "the focus on Play does not show: Play looks the same without it")
    j.screenshot()

    j.press(options)
    dialog = j.dialog(launcher, "Kelto - update options")
    check_question_over_window(j, launcher, "Kelto - update options")
    tabs = j.player.find(dialog, "page tab list")
    pages = []
    for _turn in range(4):
        selected = [tab.name for tab in j.player.find_all(tabs, "page tab")
                    if tab.getState().contains(j.player.atspi.STATE_SELECTED)]
        pages.append(selected[0] if selected else None)
        j._x("key", "ctrl+Tab")
        pump(0.4)
    check(pages == ["Proxy", "Bitrates", "Certificates", "Report"], f"Ctrl+Tab turns the pages {pages}")
    j._x("key", "Escape")
    wait_for(lambda: j.player.no_window(launcher.pid, "Kelto - update options"), "Escape to close the options")

    j.click_close_box(launcher)
    j.expect_exit(launcher, timeout=10, what="the window to close without a question")
    check(j.player.no_window(launcher.pid, "Kelto"), "a question came")
    j.expect_game_started(folder, started=False)


def colour_distance(a, b):
    return sum(abs(x - y) for x, y in zip(a, b))


class Screen:
    """The screen's pixels as the player sees them at one moment."""

    def __init__(self, j):
        self.width = j.desktop.width
        self.data = j.desktop.settled()

    def pixel(self, x, y):
        offset = (y * self.width + x) * 3
        return tuple(self.data[offset:offset + 3])

    def inside_colour(self, j, node):
        """The colour most of a control's inside is drawn in (away from its label and border)."""
        x, y, width, height = j.player.extents(node)
        points = [self.pixel(x + width * i // 10, y + height // 4) for i in range(2, 9)]
        return max(points, key=points.count)

    def region(self, j, node):
        x, y, width, height = j.player.extents(node)
        return [self.pixel(x + dx, y + dy) for dy in range(height) for dx in range(width)]


# The player's language: French and German desktops through a whole update.

LANGUAGES = {
    "fr": {
        "locale": "fr_FR.UTF-8", "decimal": ",", "play": "Jouer", "options": "Options...",
        "options_title": "Options de mise à jour de Kelto", "cancel": "Annuler", "yes": "Oui", "no": "Non",
        "speed": "Vitesse de téléchargement : ", "downloading": "Téléchargement de ",
        "units": ("ko/s", "Mo"), "cut": "Impossible de se connecter à Internet.",
        "close": "Voulez-vous fermer l'application ?", "complete": "Mise à jour terminée",
        "countdown": "Kelto démarre dans ", "tabs": ["Proxy", "Débits", "Certificats", "Rapport"],
        "page_texts": [["Accéder à Internet via un proxy", "Protocole", "Identification"], [],
                       ["Certificat client", "Parcourir"], ["Participer aux statistiques", "Oui", "Non",
                                                            "le site d'Orvane"]],
        "log_tab": "Journal", "news_tab": "Actualités", "of": "sur",
    },
    "de": {
        "locale": "de_DE.UTF-8", "decimal": ",", "play": "Spielen", "options": "Optionen...",
        "options_title": "Anwendungsoptionen von Kelto", "cancel": "Abbrechen", "yes": "Ja", "no": "Nein",
        "speed": "Aktuelle Downloadgeschwindigkeit: ", "downloading": "Herunterladen von ",
        "units": ("kB/s", "MB"), "cut": "Keine Verbindung zum Internet möglich.",
        "close": "Möchten Sie die Anwendung schließen?", "complete": "Update beendet",
        "countdown": "Kelto startet in ", "tabs": ["Proxy", "Bitrate", "Zertifikat", "Bericht"],
        "page_texts": [["Internetzugang über Proxy", "Protokoll", "Einwahl"], [],
                       ["Client-Zertifikat", "Durchsuchen"], ["An der Statistik teilnehmen", "Ja", "Nein",
                                                              "der Orvane-Website"]],
        "log_tab": "Protokoll", "news_tab": "Neuigkeiten", "of": "von",
    },
}
# Words that are the same in English and the language, and may show as they are.
SAME_IN_BOTH = {"Proxy", "HTTP", "SOCKS4", "SOCKS5", "OK", "Kelto", "Options...", "Port:"}


def catalogue():
    """The launcher's texts, each as its seven parts, read from its catalogue (wxTexts.h)."""
    with open(os.path.join(SOURCE, "src", "ui", "wx", "wxTexts.h"), encoding="utf-8") as header:
        source = header.read()
    texts = []
    for body in re.findall(r"inline constexpr const char\* \w+ =((?:\s*\"(?:[^\"\\]|\\.)*\")+);", source):
        joined = "".join(bytes(part, "utf-8").decode("unicode_escape").encode("latin-1").decode("utf-8")
                         for part in re.findall(r"\"((?:[^\"\\]|\\.)*)\"", body))
        texts.append(joined.split("|"))
    return texts


def english_shown(j, window, where):
    """Checks that no English text of the catalogue shows (where a language kept the English words, they
    show too), but words that are the same in both; returns the texts shown."""
    english = set()
    for parts in catalogue():
        if len(parts) == 7 and " ".join(parts[0].split()) not in SAME_IN_BOTH:
            english.add(" ".join(parts[0].split()))
    english |= {"Cancel", "Apply", "Yes", "No", "Browse"}
    shown = [" ".join(text.split()) for text in j.player.visible_texts(window)]
    found = [text for text in shown if text in english or text.split(" (")[0] in english]
    check(not found, f"English texts in {where}: {found}")
    return shown


def foreign_desktop(j, code):
    """A whole update in the player's language: the download's texts and units, an error box and the close
    question, the countdown stopped with its Cancel, every page of the options, then Play."""
    words = LANGUAGES[code]
    server = os.path.join(j.work, "server")
    cutter = j.serve(servers.FaultServer(os.path.join(j.work, f"fault-{code}"), server, "drop=300000&times=1"))
    j.serve(servers.Nginx(os.path.join(j.work, f"nginx-{code}"), server, limit_rate="160k",
                          locations={"/games/kelto/updater/windows/files/":
                                     f"proxy_pass http://127.0.0.1:{cutter.port};"}))

    def body():
        j.open_desktop(language=words["locale"])
        folder = j.install("1.0", f"game-{code}")
        launcher = j.launch(folder)
        frame = j.frame(launcher)
        check(words["log_tab"] in j.player.visible_texts(frame) and words["news_tab"] in
              j.player.visible_texts(frame), f"the tabs are not in the language: {j.player.visible_texts(frame)}")
        wait_for(lambda: speed_line(j, frame, words["speed"]) not in (None, words["speed"] + " --"),
                 "the download's speed")
        # The first box: the server cut the download; the retry goes on under it.
        box = j.dialog(launcher, "Kelto", words["cut"])
        check_question_over_window(j, launcher, "Kelto")
        english_shown(j, box, "the error box")
        j.screenshot(f"{code}-box")
        j.press(j.button(box, "OK"))
        wait_for(lambda: len(j.player.windows(launcher.pid)) == 1, "the box to close")
        # The second: the close question, while the download runs.
        j.click_close_box(launcher)
        question = j.dialog(launcher, "Kelto", words["close"])
        check_question_over_window(j, launcher, "Kelto")
        english_shown(j, question, "the close question")
        check({words["yes"], words["no"]} <= set(j.player.names(question, "push button")),
              f"the question's buttons: {j.player.names(question, 'push button')}")
        j.press(j.button(question, words["no"]))
        wait_for(lambda: len(j.player.windows(launcher.pid)) == 1, "the question to close")
        log = j.player.text_content(j.log_view(frame))
        check(words["downloading"] + "kelto_1.1_patch.7z" in log, f"the log is not in the language: {log!r}")
        j.screenshot(f"{code}-downloading")
        seen = watch_download(j, frame, words["speed"], words["decimal"], words["of"])
        speed_unit, size_unit = words["units"]
        check(any(speed_unit in text and size_unit in text for text in seen["lines"]),
              f"no {speed_unit} and {size_unit} in {seen['lines']}")
        english_shown(j, frame, "the window during the update")

        countdown = wait_for(lambda: label_starting(j, frame, words["complete"] + " \u00b7 " + words["countdown"]),
                             "the end of the update and its countdown", timeout=120)[0]
        check(re.fullmatch(re.escape(words["complete"] + " \u00b7 " + words["countdown"]) + r"[1-6] s",
                           countdown.name), f"the countdown says {countdown.name!r}")
        cancel = j.button(frame, words["cancel"])
        j.screenshot(f"{code}-countdown")
        j.press(cancel)
        play = wait_for(lambda: (lambda b: b if b.name == words["play"] and j.player.enabled(b) else None)(
            j.play_button(frame, words["play"])), "Play back without its countdown")
        check(j.player.find_all(frame, "label", words["complete"]), "the countdown's text stays")
        english_shown(j, frame, "the window after the update")

        j.press(j.button(frame, words["options"]))
        options = j.dialog(launcher, words["options_title"])
        tabs = j.player.find(options, "page tab list")
        for page, (tab, texts) in enumerate(zip(words["tabs"], words["page_texts"])):
            selected = [t.name for t in j.player.find_all(tabs, "page tab")
                        if t.getState().contains(j.player.atspi.STATE_SELECTED)]
            check(selected == [tab], f"page {page + 1} is {selected}, expected {tab}")
            shown = english_shown(j, options, f"the options' page {tab}")
            for text in texts:
                check(text in shown, f"\"{text}\" not shown on the page {tab}: {shown}")
            if tab == words["tabs"][3]:
                radios = j.player.find_all(options, "radio button")
                answers = [r for r in radios if r.name in (words["yes"], words["no"])]
                check(len(answers) == 2 and not any(j.player.checked(r) for r in answers),
                      "the statistics page shows an answer the player never gave")
            j.screenshot(f"{code}-options-{page + 1}")
            j._x("key", "ctrl+Tab")
            pump(0.4)
        j.press(j.button(options, words["cancel"]))
        wait_for(lambda: j.player.no_window(launcher.pid, words["options_title"]), "the options to close")
        j.press(play)
        j.expect_exit(launcher)
        j.expect_game_started(folder)
        j.expect_folder(folder, "1.1")

    in_child(j, body)


def french_and_german_desktops(j):
    """A French player's update, then a German one's (see foreign_desktop)."""
    versions = game.chain(large_file_size=2 * 1024 * 1024)
    j.publish({"1.0": versions["1.0"], "1.1": versions["1.1"]})
    for code in ("fr", "de"):
        foreign_desktop(j, code)
        for server in reversed(j.servers):
            server.stop()
        j.servers = []
