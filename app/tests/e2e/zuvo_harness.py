"""Drives the real zuvo binary in a private desktop, for end-to-end journeys.

Each test file runs on its own X display (own_display.py) and in its own `dbus-run-session`
(CTest starts it so), so journeys run in parallel without meeting. Inside, a journey starts the app with `App`:
a temporary ZUVO_DATA_DIR, ZUVO_LOG on (diagnostics are read from its standard error), no
update check, frame time for recorded frames (ZUVO_FRAME_TIME), and ZUVO_TEST_CONTROL, the
socket through which the harness runs scripts in the pages (the app listens there only when
that variable is set). `Desktop` owns the fake
tray watcher and notification daemon and, when asked, a window manager (openbox).

Every wait has a generous bound (60 s unless given) and fails the test when it runs out;
nothing is asserted about how long anything takes. See README.md.
"""
import json
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.normpath(os.path.join(HERE, "..", "..", ".."))
# The bound of a wait on the app (start-up, a page, a window, a log line): generous, because a
# loaded 2-core machine can take minutes to start the app and its web processes; a passing
# journey never waits it out.
DEFAULT_WAIT = 180.0
# CTest gives each journey file 900 s (app/CMakeLists.txt). A wait on the analysis of recorded
# frames, whose pace depends on the machine's load, may use what is left of that, less a
# minute for stopping the app and keeping its artefacts: it then fails saying what it waited
# for rather than being killed.
FILE_STARTED = time.monotonic()
FILE_BUDGET = 840.0
# Debian's interpreter, which has python3-gi (another python3 may come first on PATH).
DEBIAN_PYTHON = "/usr/bin/python3"


def app_binary():
    return os.environ.get("ZUVO_APP", os.path.join(HERE, "..", "..", "..", "build", "app", "zuvo"))


def fixtures_dir():
    """The face photos and videos: ZUVO_FIXTURES_DIR, else ../shared/fixtures beside the repository."""
    return os.environ.get("ZUVO_FIXTURES_DIR") or os.path.join(REPO, "..", "shared", "fixtures")


def recorded_photo(folder, photo, edge, frames=1):
    """A recorded-frame folder showing faces/<photo>.jpg, scaled to edge × edge, in every frame."""
    os.makedirs(folder, exist_ok=True)
    subprocess.run(["ffmpeg", "-loglevel", "error", "-y", "-i", os.path.join(fixtures_dir(), "faces", photo + ".jpg"),
                    "-vf", f"scale={edge}:{edge}", "-pix_fmt", "rgba", "-f", "rawvideo",
                    os.path.join(folder, photo + ".rgba")], check=True)
    with open(os.path.join(folder, "index.json"), "w", encoding="utf-8") as index:
        json.dump([{"name": photo, "width": edge, "height": edge}] * frames, index)
    return folder


def recorded_faces(folder):
    """A recorded-frame folder made from every face photograph (scripts/make-recorded-frames.sh)."""
    subprocess.run([os.path.join(REPO, "scripts", "make-recorded-frames.sh"), os.path.join(fixtures_dir(), "faces"),
                    folder], check=True, capture_output=True)
    return folder


def write_settings(data_dir, **settings):
    """settings.json of a user who has been through the first-run guide, with these settings."""
    os.makedirs(data_dir, exist_ok=True)
    with open(os.path.join(data_dir, "settings.json"), "w", encoding="utf-8") as out:
        json.dump(dict({"onboarded": True}, **settings), out)


def time_left():
    """What is left of this journey file's time under CTest's limit: the bound of a wait on how
    far the analysis has come (never less than a second)."""
    return max(1.0, FILE_STARTED + FILE_BUDGET - time.monotonic())


def artefacts_dir():
    folder = os.environ.get("ZUVO_E2E_ARTEFACTS", os.path.join(tempfile.gettempdir(), "zuvo-e2e-artefacts"))
    os.makedirs(folder, exist_ok=True)
    return folder


def wait_until(predicate, what, timeout=DEFAULT_WAIT, step=0.05):
    """Calls predicate until it returns something truthy; returns that, or fails after timeout."""
    timeout = min(timeout, time_left())  # fail saying what it waited for, not killed by CTest
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError(f"timed out after {timeout:.0f} s waiting for {what}")
        time.sleep(step)


class Desktop:
    """The fake tray watcher and notification daemon, and optionally openbox."""

    def __init__(self, window_manager=False):
        self.folder = tempfile.mkdtemp(prefix="zuvo-desktop-")
        self.record = os.path.join(self.folder, "record.jsonl")
        open(self.record, "w").close()
        self.fake = subprocess.Popen([DEBIAN_PYTHON, os.path.join(HERE, "fake_desktop.py"), self.record],
                                     stdout=subprocess.PIPE, text=True)
        line = self.fake.stdout.readline()
        if line.strip() != "ready":
            raise AssertionError("the fake desktop services did not start")
        self.wm = None
        if window_manager:
            self.wm = subprocess.Popen(["openbox", "--sm-disable"], stdout=subprocess.DEVNULL,
                                       stderr=subprocess.DEVNULL)
            wait_until(lambda: "_NET_SUPPORTING_WM_CHECK" in subprocess.run(
                ["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], capture_output=True, text=True).stdout
                and "not found" not in subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"],
                                                      capture_output=True, text=True).stdout, "openbox")

    def entries(self, kind=None):
        with open(self.record, encoding="utf-8") as lines:
            found = [json.loads(line) for line in lines if line.strip()]
        return [entry for entry in found if kind is None or entry.get("kind") == kind]

    def notifications(self):
        return self.entries("notification")

    def tray_items(self):
        return self.entries("item")

    def tray_menu(self):
        """The tray menu's items as (id, label, enabled), from the registered item's dbusmenu."""
        from gi.repository import Gio, GLib
        item = wait_until(lambda: self.tray_items(), "a tray item to register")[-1]
        bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
        menu_path = bus.call_sync(item["bus_name"], item["path"], "org.freedesktop.DBus.Properties", "Get",
                                  GLib.Variant("(ss)", ("org.kde.StatusNotifierItem", "Menu")),
                                  GLib.VariantType("(v)"), Gio.DBusCallFlags.NONE, 10000, None).unpack()[0]
        layout = bus.call_sync(item["bus_name"], menu_path, "com.canonical.dbusmenu", "GetLayout",
                               GLib.Variant("(iias)", (0, -1, [])), None, Gio.DBusCallFlags.NONE, 10000,
                               None).unpack()[1]
        entries = []
        for child in layout[2]:
            identifier, properties, _ = child
            if properties.get("type") == "separator":
                entries.append((identifier, None, False))
                continue
            entries.append((identifier, properties.get("label", ""), properties.get("enabled", True)))
        return item, menu_path, entries

    def click_tray(self, label):
        """Clicks the tray menu item with this label, as a tray host would."""
        from gi.repository import Gio, GLib
        item, menu_path, entries = self.tray_menu()
        matches = [identifier for identifier, text, _ in entries if text is not None and text.replace("_", "") == label]
        if not matches:
            raise AssertionError(f"no tray item {label!r} in {entries}")
        bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
        bus.call_sync(item["bus_name"], menu_path, "com.canonical.dbusmenu", "Event",
                      GLib.Variant("(isvu)", (matches[0], "clicked", GLib.Variant("i", 0), 0)), None,
                      Gio.DBusCallFlags.NONE, 10000, None)

    def close(self):
        for process in (self.wm, self.fake):
            if process is not None and process.poll() is None:
                process.terminate()
                try:
                    process.wait(timeout=30)
                except subprocess.TimeoutExpired:
                    process.kill()
        shutil.rmtree(self.folder, ignore_errors=True)


class App:
    """One run of the zuvo binary. Use as a context manager, or call start() and stop()."""

    def __init__(self, env=None, binary=None, data_dir=None, control=True, name="app"):
        self.name = name
        self.binary = binary or app_binary()
        self.own_data = data_dir is None
        self.data_dir = data_dir or tempfile.mkdtemp(prefix="zuvo-data-")
        self.socket_folder = tempfile.mkdtemp(prefix="zuvo-control-")
        self.socket_path = os.path.join(self.socket_folder, "control.sock")
        self.env = dict(os.environ)
        # Frame time: what the session decides by time follows the recorded frames, so a loaded
        # machine that analyses slowly reaches the same phases and invitations, only later.
        self.env.update({"ZUVO_DATA_DIR": self.data_dir, "ZUVO_LOG": "", "ZUVO_UPDATE_URL": "",
                         "ZUVO_FRAME_TIME": "1"})
        if control:
            self.env["ZUVO_TEST_CONTROL"] = self.socket_path
        for key, value in (env or {}).items():
            if value is None:
                self.env.pop(key, None)
            else:
                self.env[key] = value
        self.process = None
        self.lines = []
        self.lines_changed = threading.Condition()
        self.exit_code = None

    # --- life ------------------------------------------------------------------------------
    def start(self):
        self.process = subprocess.Popen([self.binary], env=self.env, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.PIPE)
        self.reader = threading.Thread(target=self._read_stderr, daemon=True)
        self.reader.start()
        return self

    def _read_stderr(self):
        for raw in self.process.stderr:
            line = raw.decode("utf-8", "replace").rstrip("\n")
            with self.lines_changed:
                self.lines.append(line)
                self.lines_changed.notify_all()

    def wait_exit(self, timeout=DEFAULT_WAIT):
        try:
            self.exit_code = self.process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            raise AssertionError(f"the app did not exit within {timeout:.0f} s")
        # The reader ends when the last holder of the pipe (a web process, at worst) is gone.
        self.reader.join(timeout)
        return self.exit_code

    def stop(self, sig=signal.SIGTERM):
        if self.process is not None and self.process.poll() is None:
            self.process.send_signal(sig)
            return self.wait_exit()
        return self.process.returncode if self.process else None

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        if self.process is not None and self.process.poll() is None:
            self.process.kill()
            self.process.wait(timeout=30)
        if self.process is not None:
            # The app's standard error is kept as an artefact of every run.
            with open(os.path.join(artefacts_dir(), self.name + ".log"), "w", encoding="utf-8") as log:
                log.write("\n".join(self.stderr()) + f"\n(exit {self.process.returncode})\n")
        shutil.rmtree(self.socket_folder, ignore_errors=True)
        if self.own_data:
            shutil.rmtree(self.data_dir, ignore_errors=True)

    # --- diagnostics -----------------------------------------------------------------------
    def log(self):
        """The diagnostics lines so far, without their "[zuvo] " prefix."""
        with self.lines_changed:
            return [line[len("[zuvo] "):] for line in self.lines if line.startswith("[zuvo] ")]

    def stderr(self):
        with self.lines_changed:
            return list(self.lines)

    def wait_for_log(self, text, timeout=DEFAULT_WAIT):
        """Waits for a diagnostics line containing text; returns it."""
        deadline = time.monotonic() + timeout
        with self.lines_changed:
            while True:
                for line in self.lines:
                    if line.startswith("[zuvo] ") and text in line:
                        return line[len("[zuvo] "):]
                left = deadline - time.monotonic()
                if left <= 0:
                    raise AssertionError(f"no diagnostics line with {text!r}; got {self.lines[-20:]}")
                self.lines_changed.wait(left)

    # --- pages -----------------------------------------------------------------------------
    def _connect(self, timeout):
        """A connection to the control socket. The socket's file appears when the app binds it,
        a moment before it listens, so a refused connection is tried again until timeout."""
        def attempt():
            if self.process is not None and self.process.poll() is not None:
                raise AssertionError(f"the app ended ({self.process.returncode}) before its control socket "
                                     f"answered: {self.stderr()[-5:]}")
            connection = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            try:
                connection.connect(self.socket_path)
                return connection
            except (FileNotFoundError, ConnectionRefusedError):
                connection.close()
                return None
        return wait_until(attempt, "the control socket", timeout)

    def request(self, op, timeout=DEFAULT_WAIT, **fields):
        with self._connect(timeout) as connection:
            connection.settimeout(timeout)
            connection.sendall((json.dumps({"op": op, **fields}) + "\n").encode("utf-8"))
            reply = b""
            while not reply.endswith(b"\n"):
                chunk = connection.recv(65536)
                if not chunk:
                    break
                reply += chunk
        return json.loads(reply.decode("utf-8"))

    def eval(self, window, script, timeout=DEFAULT_WAIT):
        """Runs script as the body of an async function in the window's page; returns its value."""
        try:
            reply = self.request("eval", timeout=timeout, window=window, script=script)
        except (socket.timeout, TimeoutError):
            raise AssertionError(f"no answer from the {window} page within {timeout:.0f} s")
        if not reply.get("ok"):
            raise AssertionError(f"script failed in {window}: {reply.get('error')}")
        return reply.get("value")

    def poll(self, window, script, what, timeout=DEFAULT_WAIT):
        """Runs script until it returns something truthy; returns that. Each try is bounded on its
        own, because a script sent while the page is being replaced never answers."""
        def attempt():
            try:
                return self.eval(window, script, timeout=5)
            except (AssertionError, ConnectionError, OSError):
                return None
        return wait_until(attempt, what, timeout, step=0.2)

    def uri(self, window):
        return self.request("uri", window=window)["value"]

    def windows(self):
        return self.request("windows")["value"]

    def wait_for_page(self, window, timeout=DEFAULT_WAIT):
        """Waits until the window shows an app page whose bridge is there and whose document has loaded."""
        wait_until(lambda: window in self.windows(), f"the {window} window", timeout)
        return self.poll(window, "return document.readyState === 'complete' && typeof window.zuvo === 'object'",
                         f"the {window} page", timeout)


# --- X11 windows -----------------------------------------------------------------------------
def x_windows(title):
    """Ids of the top-level X windows with exactly this title."""
    tree = subprocess.run(["xwininfo", "-root", "-tree"], capture_output=True, text=True).stdout
    found = []
    for line in tree.splitlines():
        match = re.match(r'\s*(0x[0-9a-f]+) "(.*)":', line)
        if match and match.group(2) == title:
            found.append(match.group(1))
    # Titles with non-Latin text show escaped in xwininfo; fall back to _NET_WM_NAME.
    if not found:
        for line in tree.splitlines():
            match = re.match(r"\s*(0x[0-9a-f]+) ", line)
            if match and net_wm_name(match.group(1)) == title:
                found.append(match.group(1))
    return found


def net_wm_name(window_id):
    out = subprocess.run(["xprop", "-id", window_id, "_NET_WM_NAME"], capture_output=True, text=True).stdout
    match = re.search(r'= "(.*)"', out)
    return match.group(1) if match else None


def geometry(window_id):
    """x, y (absolute), width, height and map state of an X window."""
    out = subprocess.run(["xwininfo", "-id", window_id], capture_output=True, text=True).stdout
    value = lambda name: re.search(rf"{name}:\s+(\S+)", out).group(1)
    return {"x": int(value("Absolute upper-left X")), "y": int(value("Absolute upper-left Y")),
            "width": int(value("Width")), "height": int(value("Height")), "map_state": value("Map State")}


def viewable_window(title, timeout=DEFAULT_WAIT):
    """The one viewable top-level window with this title (GTK's hidden leader window shares it)."""
    def find():
        viewable = [w for w in x_windows(title) if geometry(w)["map_state"] == "IsViewable"]
        return viewable[0] if viewable else None
    return wait_until(find, f"a viewable window titled {title!r}", timeout, step=0.2)


def xprop(window_id, prop):
    return subprocess.run(["xprop", "-id", window_id, prop], capture_output=True, text=True).stdout


def active_window(bound_s=10.0):
    """The window the window manager says has the focus (hexadecimal id), or None.

    While a window maps, the manager can name no window for a moment; so this reads until two
    answers 0.1 s apart name the same window, and gives the last answer after bound_s."""
    def read_once():
        out = subprocess.run(["xprop", "-root", "_NET_ACTIVE_WINDOW"], capture_output=True, text=True).stdout
        match = re.search(r"window id # (0x[0-9a-f]+)", out)
        return match.group(1) if match and int(match.group(1), 16) != 0 else None

    deadline = time.monotonic() + min(bound_s, time_left())
    answer = read_once()
    while time.monotonic() < deadline:
        time.sleep(0.1)
        again = read_once()
        if again is not None and again == answer:
            return answer
        answer = again
    return answer


def screenshot(name, window_id=None):
    """Saves a PNG of a window (or the whole screen) under the artefacts folder; returns its path."""
    path = os.path.join(artefacts_dir(), name + ".png")
    subprocess.run(["import", "-window", window_id or "root", path], check=True, capture_output=True)
    return path


class JourneyTest(unittest.TestCase):
    """A test case with a fake desktop for its whole run."""

    window_manager = False

    def setUp(self):
        self.desktop = Desktop(window_manager=self.window_manager)
        self.addCleanup(self.desktop.close)

    def start_app(self, **options):
        self.started = getattr(self, "started", 0) + 1
        options.setdefault("name", f"{self.id()}-{self.started}")
        app = App(**options)
        self.addCleanup(app.__exit__)
        return app.start()
