#!/usr/bin/env python3
"""Figures of the tray application as a user runs it (prints them; asserts nothing).

Run it inside a private display and session bus, from a build:

    xvfb-run -a -s "-screen 0 1920x1080x24" dbus-run-session -- \\
        /usr/bin/python3 app/bench/shell_bench.py --app build/app/zuvo

Prints:
  - time from exec to the main page having loaded (its load event, by the page's own clock);
  - resident memory of the app and its web processes, with the main window, then with all three;
  - processor use of the app and its web processes over an idle span with the main window
    hidden and no run, and the main thread's voluntary context switches in that span;
  - round trip of a trivial command (coach_close) through the real bridge: median and p99.
"""
import argparse
import os
import statistics
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))

import zuvo_harness  # noqa: E402
from zuvo_harness import App, Desktop, viewable_window  # noqa: E402

CLOCK_TICKS = os.sysconf("SC_CLK_TCK")
PAGE_SIZE = os.sysconf("SC_PAGE_SIZE")


def process_tree(root):
    """The process and all its descendants, by /proc."""
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as stat:
                fields = stat.read().rsplit(")", 1)[1].split()
            children.setdefault(int(fields[1]), []).append(int(entry))
        except OSError:
            continue
    found, pending = [], [root]
    while pending:
        pid = pending.pop()
        found.append(pid)
        pending.extend(children.get(pid, []))
    return found


def name_of(pid):
    try:
        with open(f"/proc/{pid}/comm") as comm:
            return comm.read().strip()
    except OSError:
        return "?"


def rss_mb(pid):
    try:
        with open(f"/proc/{pid}/statm") as statm:
            return int(statm.read().split()[1]) * PAGE_SIZE / 1e6
    except OSError:
        return 0.0


def cpu_seconds(pids):
    total = 0
    for pid in pids:
        try:
            with open(f"/proc/{pid}/stat") as stat:
                fields = stat.read().rsplit(")", 1)[1].split()
            total += int(fields[11]) + int(fields[12])
        except OSError:
            continue
    return total / CLOCK_TICKS


def voluntary_switches(pid):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("voluntary_ctxt_switches"):
                return int(line.split()[1])
    return 0


def print_memory(title, app):
    print(title)
    total = 0.0
    for pid in process_tree(app.process.pid):
        size = rss_mb(pid)
        total += size
        print(f"    {name_of(pid):<24} {size:8.1f} MB")
    print(f"    {'total':<24} {total:8.1f} MB")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--app", default=zuvo_harness.app_binary(), help="the zuvo binary (default: build/app/zuvo)")
    parser.add_argument("--idle-seconds", type=float, default=60.0, help="length of the idle span (default 60)")
    parser.add_argument("--calls", type=int, default=500, help="commands for the round trip (default 500)")
    options = parser.parse_args()

    desktop = Desktop(window_manager=False)
    try:
        started = time.time()
        app = App(binary=options.app).start()
        try:
            app.wait_for_page("main")
            loaded_ms = app.poll("main", "const n = performance.getEntriesByType('navigation')[0];"
                                 " return n && n.loadEventEnd > 0 ? performance.timeOrigin + n.loadEventEnd : 0",
                                 "the main page's load event")
            print(f"exec to main page loaded: {loaded_ms - started * 1000:.0f} ms")

            print_memory("resident memory, main window:", app)
            app.eval("main", "return await zuvo.invoke('open_settings_window')")
            app.wait_for_page("settings")
            app.request("open_coach", focus=False)
            app.wait_for_page("coach")
            viewable_window("zuvo")
            print_memory("resident memory, three windows:", app)

            times = app.eval("main", f"""
                const times = [];
                for (let i = 0; i < {options.calls}; i++) {{
                  const start = performance.now();
                  await zuvo.invoke('coach_close');
                  times.push(performance.now() - start);
                }}
                return times;""", timeout=600)
            times.sort()
            p99 = times[min(len(times) - 1, int(len(times) * 0.99))]
            print(f"command round trip over {len(times)} calls: median {statistics.median(times):.3f} ms, "
                  f"p99 {p99:.3f} ms")
        finally:
            app.stop()
            app.__exit__()

        idle = App(binary=options.app, env={"ZUVO_START_HIDDEN": ""}).start()
        try:
            idle.wait_for_page("main")
            time.sleep(5)  # let start-up work settle before the span begins
            pids = process_tree(idle.process.pid)
            cpu_before, switches_before, wall_before = cpu_seconds(pids), voluntary_switches(idle.process.pid), time.time()
            time.sleep(options.idle_seconds)
            span = time.time() - wall_before
            used = cpu_seconds(pids) - cpu_before
            switches = voluntary_switches(idle.process.pid) - switches_before
            print(f"idle, main window hidden, not measuring, {span:.0f} s: {100 * used / span:.2f} % of one core "
                  f"(app and web processes), main thread woke {switches} times ({switches / span:.2f}/s)")
        finally:
            idle.stop()
            idle.__exit__()
    finally:
        desktop.close()


if __name__ == "__main__":
    main()
