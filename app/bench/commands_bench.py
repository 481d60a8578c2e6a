#!/usr/bin/env python3
"""Figures of the pages' heaviest requests through the real bridge (prints them; asserts nothing).

Run it inside a private display and session bus, from a build:

    xvfb-run -a -s "-screen 0 1920x1080x24" dbus-run-session -- \\
        /usr/bin/python3 app/bench/commands_bench.py --app build/app/zuvo

The app starts with a data folder holding a full day's record (a measured minute for every
minute of the day so far, 40 nudges, 6 routines) and a local time zone chosen so that it is
late in the evening there, so that `views` with "day" answers about 288 five-minute bins. It
measures from recorded frames (1280 x 720, made from a face photograph with ffmpeg when the
fixtures are there, else plain frames), so the preview JPEG is 640 x 360.

Prints median and p99, in milliseconds by the main page's own clock, of:
  - `snapshot` (not measuring; no camera is listed because recorded frames replace it);
  - `views` with range "day";
  - one preview frame from "zozodived" while measuring, from the request to the last byte.
"""
import argparse
import datetime
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))

import zuvo_harness  # noqa: E402
from zuvo_harness import App, Desktop  # noqa: E402

WIDTH, HEIGHT = 1280, 720
ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")


def evening_zone(now_utc):
    """A POSIX TZ east of UTC in which it is now about 23:50, and that offset in minutes."""
    minutes_now = now_utc.hour * 60 + now_utc.minute
    offset = (23 * 60 + 50 - minutes_now) % (24 * 60)
    return f"ZUV-{offset // 60:02d}:{offset % 60:02d}", offset


def write_full_day(data_dir, now_utc, offset_minutes):
    local = now_utc + datetime.timedelta(minutes=offset_minutes)
    midnight_local = local.replace(hour=0, minute=0, second=0, microsecond=0)
    midnight_ms = int((midnight_local - datetime.timedelta(minutes=offset_minutes)).timestamp() * 1000)
    minutes_so_far = local.hour * 60 + local.minute
    minutes = {}
    for minute in range(minutes_so_far + 1):
        minutes[str(minute)] = {"t": midnight_ms + minute * 60000, "stepMs": 60000, "present": 55, "smile": 9,
                                "furrow": 4, "close": 2, "blinks": 14, "posture": 50, "postureOff": 6}
    nudge_names = ["furrow", "lowBlink", "tooClose", "posture", "noSmile"]
    nudges = [{"t": midnight_ms + i * 30 * 60000, "id": nudge_names[i % 5]} for i in range(40)]
    exercises = [{"t": midnight_ms + i * 3 * 3600000, "ms": 15000, "routine": "face"} for i in range(6)]
    days = os.path.join(data_dir, "days")
    os.makedirs(days, exist_ok=True)
    with open(os.path.join(days, local.strftime("%Y-%m-%d") + ".json"), "w") as day:
        json.dump({"minutes": minutes, "nudges": nudges, "exercises": exercises}, day, separators=(",", ":"))
    return minutes_so_far + 1


def write_frames(folder, fixtures):
    os.makedirs(folder, exist_ok=True)
    photo = os.path.join(fixtures, "faces", "lisa-4.jpg")
    frame = os.path.join(folder, "photo.rgba")
    made = False
    if os.path.exists(photo) and shutil.which("ffmpeg"):
        made = subprocess.run(["ffmpeg", "-loglevel", "error", "-y", "-i", photo, "-vf", f"scale={WIDTH}:{HEIGHT}",
                               "-pix_fmt", "rgba", "-f", "rawvideo", frame]).returncode == 0
    if not made:
        with open(frame, "wb") as out:
            out.write(bytes([90, 140, 200, 255]) * (WIDTH * HEIGHT))
    with open(os.path.join(folder, "index.json"), "w") as index:
        json.dump([{"name": "photo", "width": WIDTH, "height": HEIGHT}], index)
    return "photograph" if made else "plain"


def figures(title, times):
    times = sorted(times)
    p99 = times[min(len(times) - 1, int(len(times) * 0.99))]
    print(f"{title}: median {statistics.median(times):.3f} ms, p99 {p99:.3f} ms over {len(times)} requests")


def timed_loop(app, count, body):
    return app.eval("main", f"""
        const times = [];
        for (let i = 0; i < {count}; i++) {{
          const start = performance.now();
          {body}
          times.push(performance.now() - start);
        }}
        return times;""", timeout=900)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--app", default=zuvo_harness.app_binary(), help="the zuvo binary (default: build/app/zuvo)")
    parser.add_argument("--fixtures", default=os.path.join(ROOT, "..", "shared", "fixtures"),
                        help="the fixtures folder with faces/lisa-4.jpg (default: ../shared/fixtures)")
    parser.add_argument("--calls", type=int, default=300, help="requests of each kind (default 300)")
    options = parser.parse_args()

    work = tempfile.mkdtemp(prefix="zuvo-commands-bench-")
    desktop = Desktop(window_manager=False)
    try:
        now = datetime.datetime.now(datetime.timezone.utc)
        zone, offset = evening_zone(now)
        data = os.path.join(work, "data")
        minutes = write_full_day(data, now, offset)
        frames = write_frames(os.path.join(work, "frames"), options.fixtures)
        print(f"day record: {minutes} measured minutes (TZ {zone}); recorded frames: {frames} {WIDTH}x{HEIGHT}")

        app = App(binary=options.app, data_dir=data,
                  env={"ZUVO_FAKE_FRAMES": os.path.join(work, "frames"), "TZ": zone, "ZUVO_LOG": None}).start()
        try:
            app.wait_for_page("main")
            views = app.eval("main", "return await zuvo.invoke('views', {range: 'day'})")
            print(f"views for the day: {len(views['buckets'])} bins, {views['summary']['presentSec']} present seconds")
            figures("snapshot", timed_loop(app, options.calls, "await zuvo.invoke('snapshot');"))
            figures("views (day)", timed_loop(app, options.calls, "await zuvo.invoke('views', {range: 'day'});"))

            app.eval("main", "return await zuvo.invoke('start_measuring')")
            app.poll("main", """const r = await fetch(zuvo.schemeUrl("latest", "zozodived") + "?n=first",
                                                     {cache: "no-store"});
                                return r.status === 200""", "a first preview frame")
            figures("preview frame while measuring", timed_loop(app, options.calls, """
                const response = await fetch(zuvo.schemeUrl("latest", "zozodived") + "?n=" + i, {cache: "no-store"});
                await response.arrayBuffer();"""))
            app.eval("main", "return await zuvo.invoke('stop_measuring')")
        finally:
            app.stop()
            app.__exit__()
    finally:
        desktop.close()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
