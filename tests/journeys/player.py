"""The player in front of the launcher's windows: reads them through the accessibility tree (names, enabled
state, positions) and presses their buttons through their actions. The desktop's environment must be in
os.environ before the first call (the accessibility library reads it when it starts)."""

import time


class JourneyFailure(AssertionError):
    pass


def pump(seconds):
    """Lets the accessibility library hear the launcher's events (new windows, changed states) for a while:
    its view of the tree stays current only while its event loop runs."""
    deadline = time.monotonic() + seconds
    try:
        from gi.repository import GLib
    except ImportError:
        time.sleep(seconds)
        return
    context = GLib.MainContext.default()
    while True:
        while context.pending():
            context.iteration(False)
        left = deadline - time.monotonic()
        if left <= 0:
            return
        time.sleep(min(left, 0.01))


def wait_for(condition, what, timeout=60.0, interval=0.05, seen=None):
    """Polls `condition` until it returns something true and returns that; fails after `timeout` seconds,
    saying what `seen` (a function) finds at that moment."""
    deadline = time.monotonic() + timeout
    last_error = None
    while True:
        try:
            result = condition()
            if result:
                return result
        except Exception as error:  # the tree changes under the reader: a window went away
            last_error = error
        if time.monotonic() > deadline:
            detail = f" (last error: {last_error})" if last_error else ""
            if seen is not None:
                try:
                    detail += f"; seen: {seen()}"
                except Exception as error:
                    detail += f"; nothing seen ({error})"
            raise JourneyFailure(f"timed out waiting for {what}{detail}")
        pump(interval)


def holds_while(condition, what, seconds, interval=0.1):
    """Checks that `condition` stays true for `seconds` (an invariant over a span the launcher must wait)."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if not condition():
            raise JourneyFailure(f"no longer true: {what}")
        pump(interval)


class Player:
    def __init__(self):
        import pyatspi  # after the desktop's environment is in place

        self.atspi = pyatspi
        self.registry = pyatspi.Registry
        # The library keeps its view of the tree current from the launcher's events, heard while pump() runs;
        # these listeners make the launcher send them.
        for kind in ("object:children-changed", "object:state-changed", "object:property-change", "window:create",
                     "window:destroy"):
            self.registry.registerEventListener(self._heard, kind)

    def _heard(self, event):
        pass

    # The tree.

    def applications(self, pid=None):
        desktop = self.registry.getDesktop(0)
        found = []
        for index in range(desktop.childCount):
            app = desktop.getChildAtIndex(index)
            if app is None:
                continue
            try:
                if pid is not None and app.get_process_id() != pid:
                    continue
            except Exception:
                continue
            found.append(app)
        return found

    def windows(self, pid, showing=True):
        """The launcher's showing top-level windows (frame and dialogs), as (title, accessible)."""
        result = []
        for app in self.applications(pid):
            for index in range(app.childCount):
                window = app.getChildAtIndex(index)
                if window is not None and (not showing or self.showing(window)):
                    result.append((window.name, window))
        return result

    def describe_windows(self, pid):
        seen = []
        desktop = self.registry.getDesktop(0)
        for index in range(desktop.childCount):
            app = desktop.getChildAtIndex(index)
            try:
                seen.append((app.name, app.get_process_id(), app.childCount,
                             [(w.name, w.getRoleName(), self.showing(w)) for w in
                              (app.getChildAtIndex(i) for i in range(app.childCount)) if w is not None]))
            except Exception as error:
                seen.append(("unreadable application", str(error)))
        return seen

    def window(self, pid, title, timeout=60.0):
        def find():
            for name, window in self.windows(pid):
                if name == title:
                    return window
            return None

        return wait_for(find, f"the window \"{title}\"", timeout, seen=lambda: self.describe_windows(pid))

    def no_window(self, pid, title):
        return all(name != title for name, _ in self.windows(pid))

    def find_all(self, root, role=None, name=None, showing=True):
        found = []
        stack = [root]
        while stack:
            node = stack.pop()
            if node is None:
                continue
            try:
                if (role is None or node.getRoleName() == role) and (name is None or node.name == name) and (
                        not showing or self.showing(node)) and node is not root:
                    found.append(node)
                children = [node.getChildAtIndex(i) for i in range(node.childCount)]
            except Exception:
                continue
            stack.extend(reversed(children))
        return found

    def find(self, root, role, name=None, timeout=30.0, what=None):
        return wait_for(lambda: (self.find_all(root, role, name) or [None])[0],
                        what or f"a {role} named \"{name}\"", timeout)

    def names(self, root, role):
        return [node.name for node in self.find_all(root, role)]

    def visible_texts(self, root):
        """Every name a player can read in the window: labels, buttons, tabs, check boxes, radio buttons."""
        texts = []
        for role in ("label", "push button", "page tab", "check box", "radio button", "toggle button", "link"):
            texts.extend(name for name in self.names(root, role) if name)
        return texts

    # States.

    def showing(self, node):
        state = node.getState()
        return state.contains(self.atspi.STATE_SHOWING)

    def enabled(self, node):
        state = node.getState()
        return state.contains(self.atspi.STATE_ENABLED) and state.contains(self.atspi.STATE_SENSITIVE)

    def focused(self, node):
        return node.getState().contains(self.atspi.STATE_FOCUSED)

    def checked(self, node):
        return node.getState().contains(self.atspi.STATE_CHECKED)

    def extents(self, node):
        box = node.queryComponent().getExtents(self.atspi.DESKTOP_COORDS)
        return box.x, box.y, box.width, box.height

    def text_extents(self, node):
        """Where the first and the last character of a label are drawn: (left, right)."""
        text = node.queryText()
        count = text.characterCount
        first = text.getCharacterExtents(0, self.atspi.DESKTOP_COORDS)
        last = text.getCharacterExtents(count - 1, self.atspi.DESKTOP_COORDS)
        return first[0], last[0] + last[2]

    def text_content(self, node):
        text = node.queryText()
        return text.getText(0, text.characterCount)

    # Where a control sits.

    def top_level(self, node):
        """The window (frame, dialog or box) that holds the control."""
        window = node
        while True:
            parent = window.parent
            if parent is None or parent.getRoleName() == "application":
                return window
            window = parent

    def application_pid(self, node):
        window = self.top_level(node)
        return window.parent.get_process_id() if window.parent is not None else None

    def active(self, window):
        return window.getState().contains(self.atspi.STATE_ACTIVE)

    def set_text(self, node, text):
        """Fills a field the player has clicked into (what typing would leave there)."""
        node.queryEditableText().setTextContents(text)
