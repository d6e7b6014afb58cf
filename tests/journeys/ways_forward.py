"""Journeys off the happy path: the update server down, a configuration refused, an archive missing on the
server, a server that answers late, and a first install into an empty folder. Each one ends as a player
would end it: with the game started through the window."""

import os
import shutil
import subprocess
import sys
import time

import game
import servers
import window_truth
from lifetime import die_with_parent
from player import JourneyFailure, holds_while, wait_for

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))
CONFIGS = os.path.join("games", "kelto", "updater", "windows")
COUNTDOWN_SECONDS = 6


def check(condition, message):
    if not condition:
        raise JourneyFailure(message)


class HeldServer(servers.Server):
    """Serves a folder by request path, holding every answer back until the gate file exists
    (held_server.py); knows which paths were asked and which answered."""

    def __init__(self, folder, root, gate):
        super().__init__()
        os.makedirs(folder, exist_ok=True)
        self.record = os.path.join(folder, "requests.txt")
        port_file = os.path.join(folder, "port")
        self.gate = gate
        self.process = subprocess.Popen(
            [sys.executable, os.path.join(HERE, "held_server.py"), root, gate, self.record, port_file],
            stdout=subprocess.DEVNULL, stderr=open(os.path.join(folder, "held.log"), "ab"),
            stdin=subprocess.DEVNULL, start_new_session=True, preexec_fn=die_with_parent)
        servers.wait_until(lambda: os.path.exists(port_file), "the held server", self.process)
        with open(port_file) as text:
            self.port = int(text.read())

    def open(self):
        open(self.gate, "w").close()

    def lines(self):
        if not os.path.exists(self.record):
            return []
        with open(self.record) as record:
            return [line.rstrip("\n") for line in record]

    def asked(self, path):
        return f"asked {path}" in self.lines()

    def answered(self, path):
        return f"answered {path}" in self.lines()

    def stop(self):
        self.open()
        super().stop()


def log_text(j, frame):
    return j.player.text_content(j.log_view(frame))


def expect_stopped(j, launcher, sentence, playable=True):
    """The window after an update stopped: the sentence with its code, Retry, and Play when the installed
    game can be played. Returns the frame."""
    frame = j.frame(launcher)
    j.label(frame, sentence)
    j.reachable(j.button(frame, "Retry"))
    play = j.play_button(frame)
    check(j.player.enabled(play) == playable, f"Play is {'not ' if playable else ''}usable after the stop")
    hint = "You can play the installed version or try again." if playable else "The game is not complete"
    wait_for(lambda: hint in log_text(j, frame), f"the log to say \"{hint}\"")
    return frame


def only_the_window(j, launcher):
    shown = [name for name, _ in j.player.windows(launcher.pid)]
    check(shown == ["Kelto"], f"windows besides the launcher's: {shown}")


def server_down(j):
    """Update server down: the network question; No leaves the window saying why, with Play and Retry; Play
    starts the installed game and the folder is unchanged. A second run: No again, the server comes back,
    Retry finds the game current and Play starts it."""
    j.publish(game.chain())
    down = j.serve(servers.Unreachable(servers.BUILD_PORT))
    j.open_desktop()
    folder = j.install("1.2")
    launcher = j.launch(folder)
    question = j.dialog(launcher, "Options of Kelto update manager", "The application is unable to access the Internet.")
    j.press(j.button(question, "No"))
    frame = expect_stopped(j, launcher, "The update server cannot be reached. [30101]")
    j.screenshot()
    j.press(j.wait_play_usable(frame))
    j.expect_exit(launcher)
    j.expect_game_started(folder)
    j.expect_folder(folder, "1.2")
    os.remove(os.path.join(folder, "kelto-ran"))

    launcher = j.launch(folder)
    question = j.dialog(launcher, "Options of Kelto update manager", "The application is unable to access the Internet.")
    j.press(j.button(question, "No"))
    frame = expect_stopped(j, launcher, "The update server cannot be reached. [30101]")
    down.stop()
    j.servers.remove(down)
    j.site(os.path.join(j.work, "server"))
    j.press(j.button(frame, "Retry"))
    j.label(frame, "Kelto is up to date")
    check(not j.player.find_all(frame, "push button", "Retry"), "Retry still shows once the game is current")
    j.press(j.wait_play_usable(frame))
    j.expect_exit(launcher)
    j.expect_game_started(folder)
    j.expect_folder(folder, "1.2")


def refused_configuration(j):
    """A launcher that verifies its updates meets a configuration whose signature does not match: no network
    question; the window names the refusal; Play starts the installed game."""
    j.publish(game.chain())
    server = os.path.join(j.work, "server")
    config = os.path.join(server, CONFIGS, "kelto_1.2.xml")
    with open(config, "a") as out:
        out.write("<!-- changed after signing -->\n")
    j.site(server)
    j.open_desktop()
    folder = j.install("1.2")
    launcher = j.launch(folder)
    frame = expect_stopped(j, launcher, "The server's update could not be verified and was refused. [30901]")
    only_the_window(j, launcher)
    check("signature" in log_text(j, frame), f"the log does not say what was refused: {log_text(j, frame)!r}")
    j.screenshot()
    j.press(j.wait_play_usable(frame))
    j.expect_exit(launcher)
    j.expect_game_started(folder)
    j.expect_folder(folder, "1.2")


def archive_missing(j):
    """The archive of 1.1 -> 1.2 is missing on the server: the box, then the window says so; Play starts the
    installed 1.1 and the folder is still exactly 1.1."""
    j.publish(game.chain())
    server = os.path.join(j.work, "server")
    os.remove(os.path.join(server, CONFIGS, "files", "kelto_1.2_patch.7z"))
    site = j.site(server)
    j.open_desktop()
    folder = j.install("1.1")
    launcher = j.launch(folder)
    box = j.dialog(launcher, "Kelto", "Some elements cannot be accessed on the network")
    j.screenshot("box")
    j.press(j.button(box, "OK"))
    frame = expect_stopped(j, launcher, "A file of the update is missing or damaged on the server. [20201]")
    only_the_window(j, launcher)
    j.screenshot()
    j.press(j.wait_play_usable(frame))
    j.expect_exit(launcher)
    j.expect_game_started(folder)
    j.expect_folder(folder, "1.1")
    asked = [line for line in site.requests() if "kelto_1.2_patch.7z" in line]
    check(len(asked) == 1, f"the missing archive was asked for once: {asked}")


def slow_server(j):
    """The update server holds its answers: the window says what it waits for from the first request and
    Play says it waits for the check; pressed then, the game starts once the configuration has answered,
    while the news has still not come."""
    j.publish(game.chain())
    server = os.path.join(j.work, "server")
    config_path = "/" + CONFIGS.replace(os.sep, "/") + "/kelto_1.2.xml"
    news_path = "/en/rss/news.xml"
    held_config = j.serve(HeldServer(os.path.join(j.work, "held-config"), server, os.path.join(j.work, "config-open")))
    held_news = j.serve(HeldServer(os.path.join(j.work, "held-news"), server, os.path.join(j.work, "news-open")))
    j.site(server, locations={f"= {config_path}": f"proxy_pass http://127.0.0.1:{held_config.port};",
                              f"= {news_path}": f"proxy_pass http://127.0.0.1:{held_news.port};"})
    j.open_desktop()
    folder = j.install("1.2")
    started = time.monotonic()
    launcher = j.launch(folder)
    frame = j.frame(launcher)
    j.label(frame, "Checking for updates…")
    print(f"the status showed {time.monotonic() - started:.2f} s after the launcher started")
    wait_for(lambda: held_config.asked(config_path), "the configuration to be asked for")
    check(not held_config.answered(config_path), "the configuration was answered")
    play = j.play_button(frame)
    check(play.name == "Play (checking…)", f"Play does not say it waits for the check: {play.name!r}")
    j.screenshot("checking")
    j.press(play)
    j.label(frame, "Waiting for the update server…")
    j.screenshot()
    marker = os.path.join(folder, "kelto-ran")
    holds_while(lambda: launcher.alive() and not os.path.exists(marker),
                "the game waits for the configuration", 2)
    wait_for(lambda: held_news.asked(news_path), "the news to be asked for")
    held_config.open()
    j.expect_game_started(folder)
    check(not held_news.answered(news_path), "the news had answered before the game started")
    j.expect_exit(launcher)
    j.expect_folder(folder, "1.2")


FIRST_INSTALL_TEXTS = {
    "en": {"folder": "Select Kelto installation folder", "note": "If Kelto is not installed yet",
           "ok": "OK", "cancel": "Cancel", "offer": "Install Kelto 1.2 in this folder?", "yes": "Yes",
           "download": "Download: ", "free": "Free space: ", "complete": "Update complete", "play": "Play"},
    "fr": {"folder": "Sélectionnez le répertoire d'installation de Kelto",
           "note": "Si Kelto n'est pas encore installé", "ok": None, "cancel": "Annuler",
           "offer": "Installer Kelto 1.2 dans ce dossier ?", "yes": "Oui", "download": "Téléchargement : ",
           "free": "Espace libre : ", "complete": "Mise à jour terminée", "play": "Jouer"},
}


def first_install(j, language="en"):
    """An empty folder holding only the launcher: the game folder question proposes that folder, its
    buttons within reach; OK offers to install the current version with its size and the free space; Yes
    downloads and installs it, and the countdown starts the game. The folder is then 1.2 file for file."""
    texts = FIRST_INSTALL_TEXTS[language]
    j.publish(game.chain())
    j.site(os.path.join(j.work, "server"))
    j.open_desktop(language="fr_FR.UTF-8" if language == "fr" else "en_US.UTF-8")
    folder = os.path.join(j.work, "Kelto")
    os.makedirs(folder)
    shutil.copy2(os.path.join(j.bin, "Dravik.exe"), os.path.join(folder, "Dravik.exe"))
    launcher = j.launch(folder)
    question = j.dialog(launcher, texts["folder"], texts["note"])
    field = j.player.find(question, "text")
    check(j.player.text_content(field) == folder, f"the question proposes {j.player.text_content(field)!r}")
    buttons = j.player.find_all(question, "push button")
    check(len(buttons) >= 3, f"the question's buttons: {[b.name for b in buttons]}")
    for button in buttons:
        j.reachable(button)
    if language == "fr":
        window_truth.english_shown(j, question, "the game folder question")
    j.screenshot("folder")
    cancel = j.button(question, texts["cancel"])
    ok = [b for b in buttons if b.name not in (texts["cancel"],) and j.player.extents(b)[1] == j.player.extents(cancel)[1]]
    check(len(ok) == 1, f"one button beside {texts['cancel']}: {[b.name for b in ok]}")
    if texts["ok"]:
        check(ok[0].name == texts["ok"], f"the confirming button reads {ok[0].name!r}")
    j.press(ok[0])
    offer = j.dialog(launcher, "Kelto", texts["offer"], timeout=60)
    words = " ".join(j.player.names(offer, "label"))
    check(folder in words, f"the offer does not name the folder: {words!r}")
    for part in ("download", "free"):
        check(texts[part] in words, f"the offer does not show \"{texts[part]}\": {words!r}")
    if language == "fr":
        window_truth.english_shown(j, offer, "the install offer")
    j.screenshot("offer")
    j.press(j.button(offer, texts["yes"]))
    frame = j.frame(launcher)
    j.label(frame, texts["complete"], timeout=120)
    j.screenshot()
    j.expect_exit(launcher, timeout=COUNTDOWN_SECONDS + 30, what="the countdown to start the game")
    j.expect_game_started(folder)
    j.expect_folder(folder, "1.2")


def first_install_french(j):
    first_install(j, "fr")

