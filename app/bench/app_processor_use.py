#!/usr/bin/env python3
"""Processor use, page frames and memory of the whole app, per state of the main window.

Runs the app on a virtual screen (xvfb-run -a around dbus-run-session) with a recorded-frame
folder as its camera, and reads /proc. Each state is one run of the app:

  hidden     main window hidden, measuring (ZUVO_START_HIDDEN, ZUVO_AUTOSTART)
  idle       main window shown, not measuring
  measuring  main window shown, measuring, preview and contours on
  care       shown, not measuring, the care section open and scrolled into view
  guide      shown, not measuring, the first-run guide open (a user who has not been through it)

The measuring states run once per rate of --rates; the others once. For each run, over
--seconds after a warm-up:

  whole app   processor time of every process of the app as a share of one core, split into
              the analysis thread "zuvo-runner", the rest of the zuvo process, the web
              processes, the network process, and anything else the app started
  page        (measuring states) preview frames the page drew on its canvas per second and
              the median gap between them, and the preview requests the page made; counted
              by wrappers that this benchmark puts into the page through the test-only
              control socket (ZUVO_TEST_CONTROL), so the shipped page carries nothing of it
  crashes     web processes that ended and were reloaded (the app's diagnostic line)

--minutes M adds a long run, shown and measuring at 15 fps: resident and anonymous memory of
the web processes every minute (first line right after measuring began) and crashes.

Figures only; nothing is asserted. The machine's other load shows in them, so every report
starts with the load average, and each figure is worth taking twice.

usage: app_processor_use.py [--app PATH] [--frames DIR] [--seconds N] [--rates 15,30]
                            [--states hidden,idle,measuring,care,guide] [--minutes M]
"""
import argparse
import json
import os
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
TICK = os.sysconf("SC_CLK_TCK")
PAGE = os.sysconf("SC_PAGE_SIZE")
STATES = ("hidden", "idle", "measuring", "care", "guide")
MEASURING_STATES = ("hidden", "measuring")
RELOAD_LINE = "ページのプロセスが止まったので読み直す"

# Put into the main page: counts the distinct preview bitmaps drawn on the overlay canvas
# (with the time of each) and the preview requests made. Both wrap what the page calls, so
# the page does no more work than without them.
INSTRUMENT = r"""
if (window.__benchPage) return true;
const record = { drawn: [], pulls: 0, last: null };
window.__benchPage = record;
const draw = CanvasRenderingContext2D.prototype.drawImage;
CanvasRenderingContext2D.prototype.drawImage = function (image, ...rest) {
  if (this.canvas && this.canvas.id === 'overlay' && image !== record.last) {
    record.last = image;
    record.drawn.push(performance.now());
  }
  return draw.call(this, image, ...rest);
};
const fetchOriginal = window.fetch.bind(window);
window.fetch = (input, init) => {
  if (String(input).startsWith('zozodived:')) record.pulls += 1;
  return fetchOriginal(input, init);
};
return true;
"""

READ_PAGE = r"""
const r = window.__benchPage;
if (!r) return null;
const out = { drawn: r.drawn.slice(), pulls: r.pulls, now: performance.now() };
r.drawn.length = 0;
r.pulls = 0;
return out;
"""


def read(path):
    try:
        with open(path, "rb") as f:
            return f.read().decode("utf-8", "replace")
    except OSError:
        return None


def stat_fields(path):
    """Fields of a /proc stat file after the command name (which may hold blanks)."""
    text = read(path)
    if text is None:
        return None
    return text[text.rindex(")") + 2:].split()


def cpu_seconds(path):
    fields = stat_fields(path)
    if fields is None:
        return None
    # utime and stime are fields 14 and 15 of the whole line; here 12 and 13 (0-based 11, 12).
    return (int(fields[11]) + int(fields[12])) / TICK


def children():
    """Parent pid -> list of child pids, for every process."""
    tree = {}
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        fields = stat_fields(f"/proc/{name}/stat")
        if fields is None:
            continue
        tree.setdefault(int(fields[1]), []).append(int(name))
    return tree


def descendants(pid, tree):
    found, todo = [], [pid]
    while todo:
        p = todo.pop()
        found.append(p)
        todo.extend(tree.get(p, []))
    return found


def exe_name(pid):
    try:
        return os.path.basename(os.readlink(f"/proc/{pid}/exe"))
    except OSError:
        return "?"


def kind_of(pid, app_pid):
    if pid == app_pid:
        return "zuvo"
    name = exe_name(pid)
    if name.startswith("WebKitWebProces"):
        return "web"
    if name.startswith("WebKitNetworkPr"):
        return "network"
    return "other"


def find_app(root_pid, app_path):
    target = os.path.basename(app_path)
    for pid in descendants(root_pid, children()):
        if exe_name(pid) == target:
            return pid
    return None


def runner_thread_seconds(app_pid):
    total = 0.0
    try:
        tasks = os.listdir(f"/proc/{app_pid}/task")
    except OSError:
        return 0.0
    for tid in tasks:
        if (read(f"/proc/{app_pid}/task/{tid}/comm") or "").strip() == "zuvo-runner":
            total += cpu_seconds(f"/proc/{app_pid}/task/{tid}/stat") or 0.0
    return total


def status_kb(pid, field):
    for line in (read(f"/proc/{pid}/status") or "").splitlines():
        if line.startswith(field + ":"):
            return int(line.split()[1])
    return 0


def load_average():
    return " ".join((read("/proc/loadavg") or "? ? ?").split()[:3])


class AppRun:
    """One app on its own virtual screen, bus and data folder, with the test control socket."""

    def __init__(self, app, frames, fps, bound_s, measure=True, hidden=False, onboarded=True):
        self.app = app
        self.data = tempfile.mkdtemp(prefix="zuvo-bench-")
        with open(os.path.join(self.data, "settings.json"), "w") as f:
            json.dump({"fps": fps, "onboarded": onboarded, "frequency": "low", "preview": True, "mesh": True}, f)
        self.log_path = os.path.join(self.data, "app.log")
        self.socket_path = os.path.join(self.data, "control.sock")
        env = dict(os.environ, ZUVO_FAKE_FRAMES=frames, ZUVO_DATA_DIR=self.data, ZUVO_LOG="1",
                   ZUVO_UPDATE_URL="", ZUVO_QUIT_AFTER=str(int(bound_s)), ZUVO_TEST_CONTROL=self.socket_path)
        if measure:
            env["ZUVO_AUTOSTART"] = "1"
        if hidden:
            env["ZUVO_START_HIDDEN"] = "1"
        env.pop("DISPLAY", None)
        env.pop("WAYLAND_DISPLAY", None)
        self.measure = measure
        self.log = open(self.log_path, "wb")
        self.proc = subprocess.Popen(
            ["xvfb-run", "-a", "-s", "-screen 0 1280x1024x24", "dbus-run-session", "--", app],
            env=env, stdout=self.log, stderr=subprocess.STDOUT, start_new_session=True)
        self.pid = None

    def log_text(self):
        return read(self.log_path) or ""

    def wait_started(self, bound_s=180):
        """Until measuring began (or, when not measuring, the main page is ready)."""
        mark = "[zuvo] started " if self.measure else "画面: 画面の準備ができた"
        deadline = time.monotonic() + bound_s
        while time.monotonic() < deadline:
            if self.proc.poll() is not None:
                raise SystemExit(f"the app ended early; see {self.log_path}")
            if self.pid is None:
                self.pid = find_app(self.proc.pid, self.app)
            if self.pid is not None and mark in self.log_text():
                return
            time.sleep(0.5)
        raise SystemExit(f"the app did not get ready within {bound_s} s; see {self.log_path}")

    def eval(self, script, timeout=30):
        with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as connection:
            connection.settimeout(timeout)
            connection.connect(self.socket_path)
            connection.sendall((json.dumps({"op": "eval", "window": "main", "script": script}) + "\n").encode())
            reply = b""
            while not reply.endswith(b"\n"):
                chunk = connection.recv(1 << 20)
                if not chunk:
                    break
                reply += chunk
        answer = json.loads(reply.decode("utf-8"))
        if not answer.get("ok"):
            raise RuntimeError(answer.get("error"))
        return answer.get("value")

    def processes(self):
        return descendants(self.pid, children())

    def sample(self):
        per_kind = {}
        for pid in self.processes():
            used = cpu_seconds(f"/proc/{pid}/stat")
            if used is not None:
                per_kind[pid] = (kind_of(pid, self.pid), used)
        return per_kind, runner_thread_seconds(self.pid)

    def web_memory_mb(self):
        """(resident, anonymous) MB of the web processes together."""
        pids = [pid for pid in self.processes() if kind_of(pid, self.pid) == "web"]
        return (sum(status_kb(pid, "VmRSS") for pid in pids) / 1024,
                sum(status_kb(pid, "RssAnon") for pid in pids) / 1024)

    def crashes(self):
        return self.log_text().count(RELOAD_LINE)

    def stop(self):
        if self.proc.poll() is None:
            os.killpg(self.proc.pid, signal.SIGTERM)
            try:
                self.proc.wait(timeout=30)
            except subprocess.TimeoutExpired:
                os.killpg(self.proc.pid, signal.SIGKILL)
                self.proc.wait()
        self.log.close()


def usage_between(before, after, seconds):
    """% of one core per kind, from two samples."""
    shares = {"zuvo": 0.0, "web": 0.0, "network": 0.0, "other": 0.0}
    for pid, (kind, end) in after[0].items():
        start = before[0].get(pid, (kind, 0.0))[1]
        shares[kind] += end - start
    runner = after[1] - before[1]
    total = sum(shares.values())
    return {"whole": 100 * total / seconds, "analysis": 100 * runner / seconds,
            "zuvo rest": 100 * (shares["zuvo"] - runner) / seconds, "web": 100 * shares["web"] / seconds,
            "network": 100 * shares["network"] / seconds, "other": 100 * shares["other"] / seconds}


def prepare_state(run, state):
    """Brings the page into the state; returns once it is there."""
    if state == "care":
        run.eval("const care = document.getElementById('care'); care.open = true; "
                 "care.scrollIntoView({block: 'center'}); return true")
    if state == "guide":
        deadline = time.monotonic() + 60
        while not run.eval("return document.getElementById('onboard').open"):
            if time.monotonic() > deadline:
                raise SystemExit("the first-run guide did not open")
            time.sleep(0.5)


def measure_state(app, frames, state, fps, seconds, warmup_s):
    run = AppRun(app, frames, fps, bound_s=warmup_s + seconds + 240, measure=state in MEASURING_STATES,
                 hidden=state == "hidden", onboarded=state != "guide")
    try:
        run.wait_started()
        deadline = time.monotonic() + 60
        while True:  # the control socket and the page's bridge
            try:
                if run.eval("return document.readyState === 'complete' && !!window.zuvo"):
                    break
            except (OSError, RuntimeError, ValueError):
                pass
            if time.monotonic() > deadline:
                raise SystemExit(f"the main page never answered; see {run.log_path}")
            time.sleep(0.5)
        prepare_state(run, state)
        run.eval(INSTRUMENT)
        time.sleep(warmup_s)
        run.eval(READ_PAGE)
        before = run.sample()
        time.sleep(seconds)
        after = run.sample()
        page = run.eval(READ_PAGE)
        crashes = run.crashes()
    finally:
        run.stop()
    figures = usage_between(before, after, seconds)
    if page is not None:
        drawn = page["drawn"]
        gaps = [b - a for a, b in zip(drawn, drawn[1:])]
        figures["frames/s"] = len(drawn) / seconds
        figures["gap ms"] = statistics.median(gaps) if gaps else float("nan")
        figures["pulls/s"] = page["pulls"] / seconds
    figures["crashes"] = crashes
    return figures


COLUMNS = [("whole", "whole"), ("analysis", "analysis"), ("zuvo rest", "zuvo rest"), ("web", "web"),
           ("network", "network"), ("other", "other"), ("frames/s", "frames/s"), ("gap ms", "gap ms"),
           ("pulls/s", "pulls/s"), ("crashes", "crashes")]


def print_row(label, figures):
    cells = []
    for key, _ in COLUMNS:
        value = figures.get(key)
        cells.append(f"{'–':>10}" if value is None else f"{value:10.0f}" if key == "crashes" else f"{value:10.1f}")
    print(f"{label:<16}" + "".join(cells) + f"   load {load_average()}", flush=True)


def memory(app, frames, minutes):
    run = AppRun(app, frames, 15, bound_s=minutes * 60 + 300)
    try:
        run.wait_started()
        print(f"web processes' memory, shown and measuring at 15 fps, {minutes} min:")
        start = time.monotonic()
        for minute in range(minutes + 1):
            resident, anonymous = run.web_memory_mb()
            print(f"  {minute:3d} min  resident {resident:7.1f} MB  anonymous {anonymous:7.1f} MB  "
                  f"crashes {run.crashes()}  load {load_average()}", flush=True)
            if minute < minutes:
                time.sleep(max(0.0, start + 60 * (minute + 1) - time.monotonic()))
    finally:
        run.stop()


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--app", default=os.path.join(ROOT, "build", "app", "zuvo"))
    parser.add_argument("--frames", default=os.path.join(ROOT, "build", "recorded-frames"),
                        help="recorded-frame folder (made from the shared fixtures when missing)")
    parser.add_argument("--seconds", type=int, default=30, help="measured span of each run (default 30)")
    parser.add_argument("--warmup", type=int, default=10, help="seconds between ready and measuring (default 10)")
    parser.add_argument("--rates", default="15,30", help="frame rates of the measuring states (default 15,30)")
    parser.add_argument("--states", default=",".join(STATES), help="states to run (default: all)")
    parser.add_argument("--minutes", type=int, default=0, help="length of the memory run (default 0: none)")
    args = parser.parse_args()

    states = [s for s in args.states.split(",") if s]
    unknown = [s for s in states if s not in STATES]
    if unknown:
        parser.error(f"unknown state {unknown[0]!r}; known: {', '.join(STATES)}")
    if not os.access(args.app, os.X_OK):
        sys.exit(f"no app at {args.app}: build it first")
    if not os.path.exists(os.path.join(args.frames, "index.json")):
        fixtures = os.path.join(ROOT, "..", "shared", "fixtures", "faces")
        subprocess.run([os.path.join(ROOT, "scripts", "make-recorded-frames.sh"), fixtures, args.frames], check=True)
    if "ZUVO_MODELS_DIR" not in os.environ:
        cache = read(os.path.join(ROOT, "build", "CMakeCache.txt")) or ""
        for line in cache.splitlines():
            if line.startswith("ZUVO_MODELS_DIR:PATH="):
                os.environ["ZUVO_MODELS_DIR"] = line.split("=", 1)[1]

    print(f"{args.app}, {args.seconds} s per run after {args.warmup} s of warm-up, {os.cpu_count()} processors")
    print("% of one core; frames/s: preview frames the page drew; pulls/s: preview requests of the page")
    print(f"{'state':<16}" + "".join(f"{title:>10}" for _, title in COLUMNS))
    for state in states:
        rates = [int(r) for r in args.rates.split(",") if r] if state in MEASURING_STATES else [None]
        for fps in rates:
            figures = measure_state(args.app, args.frames, state, fps or 15, args.seconds, args.warmup)
            print_row(state if fps is None else f"{state} {fps} fps", figures)
    if args.minutes > 0:
        memory(args.app, args.frames, args.minutes)


if __name__ == "__main__":
    main()
