#!/usr/bin/env python3
"""Processor use and memory of the whole app while it measures recorded frames.

Runs the app on a virtual screen (xvfb-run -a around dbus-run-session), main window shown,
measuring a recorded-frame folder from start-up (ZUVO_AUTOSTART), and reads /proc:

  processor  for each rate (15 and 30 frames a second by default): the processor time of
             every process of the app (the app and its web processes) over --seconds of
             measuring, as a share of one core; of that, the analysis thread "zuvo-runner"
             (face analysis plus the coaching tick and the events it sends) and everything
             else, with the share of the total spent outside the analysis thread.
  memory     resident memory of all the app's processes right after measuring began and then
             every minute for --minutes, at 15 frames a second.

Figures only; nothing is asserted. The machine's other load shows in them: run it on a quiet
machine for figures worth comparing.

usage: app_processor_use.py [--app PATH] [--frames DIR] [--seconds N] [--rates 15,30]
                            [--minutes M] [--no-memory]
"""
import argparse
import json
import os
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
TICK = os.sysconf("SC_CLK_TCK")
PAGE = os.sysconf("SC_PAGE_SIZE")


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


def find_app(root_pid, app_path):
    target = os.path.basename(app_path)
    for pid in descendants(root_pid, children()):
        if exe_name(pid) == target:
            return pid
    return None


def app_processes(app_pid):
    return descendants(app_pid, children())


def runner_thread_seconds(app_pid):
    total = 0.0
    for tid in os.listdir(f"/proc/{app_pid}/task"):
        if (read(f"/proc/{app_pid}/task/{tid}/comm") or "").strip() == "zuvo-runner":
            total += cpu_seconds(f"/proc/{app_pid}/task/{tid}/stat") or 0.0
    return total


def resident_mb(pids):
    total = 0
    for pid in pids:
        fields = (read(f"/proc/{pid}/statm") or "").split()
        if len(fields) > 1:
            total += int(fields[1]) * PAGE
    return total / (1024 * 1024)


class AppRun:
    """One app on its own virtual screen, bus and data folder."""

    def __init__(self, app, frames, fps, bound_s):
        self.app = app
        self.data = tempfile.mkdtemp(prefix="zuvo-bench-")
        with open(os.path.join(self.data, "settings.json"), "w") as f:
            json.dump({"fps": fps, "onboarded": True, "frequency": "low", "preview": True, "mesh": True}, f)
        self.log_path = os.path.join(self.data, "app.log")
        env = dict(os.environ, ZUVO_AUTOSTART="1", ZUVO_FAKE_FRAMES=frames, ZUVO_DATA_DIR=self.data, ZUVO_LOG="1",
                   ZUVO_UPDATE_URL="", ZUVO_QUIT_AFTER=str(int(bound_s)))
        env.pop("DISPLAY", None)
        env.pop("WAYLAND_DISPLAY", None)
        self.log = open(self.log_path, "wb")
        self.proc = subprocess.Popen(
            ["xvfb-run", "-a", "-s", "-screen 0 1280x1024x24", "dbus-run-session", "--", app],
            env=env, stdout=self.log, stderr=subprocess.STDOUT, start_new_session=True)
        self.pid = None

    def wait_started(self, bound_s=180):
        deadline = time.monotonic() + bound_s
        while time.monotonic() < deadline:
            if self.proc.poll() is not None:
                raise SystemExit(f"the app ended early; see {self.log_path}")
            if self.pid is None:
                self.pid = find_app(self.proc.pid, self.app)
            if self.pid is not None and "[zuvo] started " in (read(self.log_path) or ""):
                return
            time.sleep(0.5)
        raise SystemExit(f"measuring did not start within {bound_s} s; see {self.log_path}")

    def sample(self):
        pids = app_processes(self.pid)
        per_process = {pid: (exe_name(pid), cpu_seconds(f"/proc/{pid}/stat")) for pid in pids}
        return per_process, runner_thread_seconds(self.pid)

    def stop(self):
        if self.proc.poll() is None:
            os.killpg(self.proc.pid, signal.SIGTERM)
            try:
                self.proc.wait(timeout=30)
            except subprocess.TimeoutExpired:
                os.killpg(self.proc.pid, signal.SIGKILL)
                self.proc.wait()
        self.log.close()


def processor(app, frames, fps, seconds, warmup_s=10):
    run = AppRun(app, frames, fps, bound_s=warmup_s + seconds + 240)
    try:
        run.wait_started()
        time.sleep(warmup_s)  # models loaded, page settled
        before, runner_before = run.sample()
        time.sleep(seconds)
        after, runner_after = run.sample()
    finally:
        run.stop()
    by_name = {}
    total = 0.0
    for pid, (name, end) in after.items():
        if end is None:
            continue
        start = before.get(pid, (name, 0.0))[1] or 0.0
        by_name[name] = by_name.get(name, 0.0) + (end - start)
        total += end - start
    runner = runner_after - runner_before
    outside = total - runner
    print(f"{fps} fps, {seconds} s of measuring:")
    print(f"  whole app            {100 * total / seconds:6.1f} % of one core")
    for name, used in sorted(by_name.items(), key=lambda item: -item[1]):
        print(f"    {name:<20} {100 * used / seconds:6.1f} %")
    print(f"  analysis thread      {100 * runner / seconds:6.1f} %  (face analysis, coaching tick, its events)")
    print(f"  outside it           {100 * outside / seconds:6.1f} %  = {100 * outside / total if total else 0:.1f} % "
          f"of the whole (goal: under 10 %)")


def memory(app, frames, minutes):
    run = AppRun(app, frames, 15, bound_s=minutes * 60 + 300)
    try:
        run.wait_started()
        print(f"resident memory of all the app's processes, 15 fps, {minutes} min:")
        for minute in range(minutes + 1):
            pids = app_processes(run.pid)
            print(f"  {minute:3d} min  {resident_mb(pids):8.1f} MB  ({len(pids)} processes)", flush=True)
            if minute < minutes:
                time.sleep(60)
    finally:
        run.stop()


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--app", default=os.path.join(ROOT, "build", "app", "zuvo"))
    parser.add_argument("--frames", default=os.path.join(ROOT, "build", "recorded-frames"),
                        help="recorded-frame folder (made from the shared fixtures when missing)")
    parser.add_argument("--seconds", type=int, default=60)
    parser.add_argument("--rates", default="15,30")
    parser.add_argument("--minutes", type=int, default=10)
    parser.add_argument("--no-memory", action="store_true")
    args = parser.parse_args()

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

    for fps in (int(r) for r in args.rates.split(",") if r):
        processor(args.app, args.frames, fps, args.seconds)
    if not args.no_memory:
        memory(args.app, args.frames, args.minutes)


if __name__ == "__main__":
    main()
