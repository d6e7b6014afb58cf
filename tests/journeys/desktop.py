"""A private desktop for one journey: an X server of its own (Xvfb), a window manager (openbox, so windows
have the close box a player clicks), a session bus and the accessibility bus. Programs started with its
environment show their windows there and register their accessibility tree on its bus."""

import os
import signal
import subprocess
import time

from lifetime import die_with_parent


class Desktop:
    def __init__(self, folder, width=1024, height=768, language="en_US.UTF-8"):
        self.folder = folder
        self.width = width
        self.height = height
        self.processes = []
        os.makedirs(folder, exist_ok=True)
        runtime = os.path.join(folder, "runtime")
        os.makedirs(runtime, mode=0o700, exist_ok=True)
        os.chmod(runtime, 0o700)
        self.env = {
            key: value
            for key, value in os.environ.items()
            if not key.startswith(("DBUS_", "AT_SPI", "XDG_", "LC_", "GTK_", "WAYLAND", "DESKTOP_SESSION"))
            and key not in ("DISPLAY", "XAUTHORITY", "LANG", "LANGUAGE", "NO_AT_BRIDGE")
        }
        self.env.update({
            "XDG_RUNTIME_DIR": runtime,
            "XDG_CONFIG_HOME": os.path.join(folder, "config"),
            "XDG_DATA_HOME": os.path.join(folder, "data"),
            "XDG_CACHE_HOME": os.path.join(folder, "cache"),
            "HOME": folder,
            "LANG": language,
            "LC_ALL": language,
            "GTK_A11Y": "atspi",
            # No theme animations: what is drawn is what the state is.
            "GTK_THEME": "Adwaita",
        })
        try:
            self._start_x(width, height)
            self._start_bus()
            self._start_window_manager()
        except BaseException:
            self.close()
            raise

    def _spawn(self, argv, **kwargs):
        log = open(os.path.join(self.folder, os.path.basename(argv[0]) + ".log"), "ab")
        process = subprocess.Popen(argv, env=self.env, stdout=log, stderr=subprocess.STDOUT,
                                   stdin=subprocess.DEVNULL, start_new_session=True, preexec_fn=die_with_parent, **kwargs)
        self.processes.append(process)
        return process

    def _start_x(self, width, height):
        read_end, write_end = os.pipe()
        process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", f"{width}x{height}x24", "-nolisten", "tcp",
             "-noreset"],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=open(os.path.join(self.folder, "Xvfb.log"), "ab"),
            stdin=subprocess.DEVNULL, start_new_session=True, preexec_fn=die_with_parent)
        self.processes.append(process)
        os.close(write_end)
        with os.fdopen(read_end) as pipe:
            number = pipe.readline().strip()
        if not number:
            raise RuntimeError("Xvfb did not start (see Xvfb.log)")
        self.env["DISPLAY"] = ":" + number

    def _start_bus(self):
        process = subprocess.Popen(
            ["dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1"],
            env=self.env, stdout=subprocess.PIPE, stderr=open(os.path.join(self.folder, "dbus.log"), "ab"),
            stdin=subprocess.DEVNULL, start_new_session=True, text=True, preexec_fn=die_with_parent)
        self.processes.append(process)
        address = process.stdout.readline().strip()
        if not address:
            raise RuntimeError("the session bus did not start (see dbus.log)")
        self.env["DBUS_SESSION_BUS_ADDRESS"] = address
        self._spawn(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"])
        # The accessibility bus is ready once the session bus names it.
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline:
            result = subprocess.run(
                ["dbus-send", "--session", "--print-reply", "--dest=org.a11y.Bus", "/org/a11y/bus",
                 "org.a11y.Bus.GetAddress"], env=self.env, capture_output=True, text=True)
            if result.returncode == 0 and "unix:" in result.stdout:
                return
            time.sleep(0.05)
        raise RuntimeError("the accessibility bus did not start")

    def _start_window_manager(self):
        config = os.path.join(self.folder, "config", "openbox")
        os.makedirs(config, exist_ok=True)
        self._spawn(["openbox", "--sm-disable"])
        # The manager owns the screen once it has set its check window on the root.
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline:
            result = subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], env=self.env,
                                    capture_output=True, text=True)
            if "window id" in result.stdout:
                return
            time.sleep(0.05)
        raise RuntimeError("the window manager did not start")

    def run(self, argv, **kwargs):
        """Runs a program on this desktop to its end."""
        return subprocess.run(argv, env=self.env, **kwargs)

    def settled(self):
        """The screen's pixels (RGB, row by row) once drawn: grabbed again until two grabs in a row agree (a
        window just mapped is drawn a moment later)."""
        previous = None
        for _attempt in range(20):
            grab = subprocess.run(["import", "-window", "root", "-depth", "8", "rgb:-"], env=self.env,
                                  capture_output=True)
            if grab.returncode != 0:
                raise RuntimeError("screenshot failed: " + grab.stderr.decode(errors="replace"))
            if grab.stdout == previous:
                break
            previous = grab.stdout
        return previous

    def pixel(self, x, y):
        """The colour drawn at (x, y), as (red, green, blue)."""
        data = self.settled()
        offset = (y * self.width + x) * 3
        return tuple(data[offset:offset + 3])

    def screenshot(self, path):
        """The screen as the player sees it, once drawn, cut to the windows."""
        os.makedirs(os.path.dirname(path), exist_ok=True)
        self.settled()
        partial = path + ".part.png"
        subprocess.run(["import", "-window", "root", partial], env=self.env, check=True, capture_output=True)
        # The empty (black) screen around the windows is cut away.
        subprocess.run(["convert", partial, "-bordercolor", "black", "-border", "1", "-trim", "+repage", partial],
                       check=True, capture_output=True)
        os.replace(partial, path)

    def close(self):
        for process in reversed(self.processes):
            if process.poll() is None:
                try:
                    os.killpg(process.pid, signal.SIGTERM)
                except ProcessLookupError:
                    pass
        for process in reversed(self.processes):
            try:
                process.wait(timeout=5)
            except subprocess.TimeoutExpired:
                os.killpg(process.pid, signal.SIGKILL)
                process.wait()
        self.processes = []
