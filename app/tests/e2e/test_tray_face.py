"""The live tray face in the real app: the icon files, what the tray host is told, the exit.

The app draws each tray image into a PNG file in its own folder under XDG_RUNTIME_DIR
("zuvo-<pid>", mode 0700), alternating two names, and hands the path to the tray item; the
fake watcher's item is read over D-Bus like a tray host reads it (the IconName property).
Measuring runs on recorded frames made from two photographs of one face (neutral, smiling).
"""
import os
import shutil
import stat
import struct
import subprocess
import tempfile

from test_measuring import LONG
from zuvo_harness import DEBIAN_PYTHON, JourneyTest, fixtures_dir, time_left, wait_until

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.normpath(os.path.join(HERE, "..", "..", ".."))
PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"


def make_frames(folder, photos, edge=480):
    """A recorded-frame folder (index.json and raw RGBA frames) from photographs, via GdkPixbuf."""
    script = """
import json, os, sys
import gi
gi.require_version("GdkPixbuf", "2.0")
from gi.repository import GdkPixbuf
folder, edge, photos = sys.argv[1], int(sys.argv[2]), sys.argv[3:]
index = []
for number, photo in enumerate(photos):
    picture = GdkPixbuf.Pixbuf.new_from_file_at_scale(photo, edge, edge, False).add_alpha(False, 0, 0, 0)
    pixels, stride = picture.get_pixels(), picture.get_rowstride()
    width, height = picture.get_width(), picture.get_height()
    rows = b"".join(pixels[row * stride:row * stride + width * 4] for row in range(height))
    name = "frame-%04d" % number
    with open(os.path.join(folder, name + ".rgba"), "wb") as out:
        out.write(rows)
    index.append({"name": name, "width": width, "height": height})
with open(os.path.join(folder, "index.json"), "w") as out:
    json.dump(index, out)
"""
    subprocess.run([DEBIAN_PYTHON, "-c", script, folder, str(edge), *photos], check=True)


def png_size(path):
    """(width, height) of a PNG file, or None when it is not one."""
    try:
        with open(path, "rb") as png:
            head = png.read(24)
    except OSError:
        return None
    if len(head) < 24 or head[:8] != PNG_SIGNATURE or head[12:16] != b"IHDR":
        return None
    return struct.unpack(">II", head[16:24])


def icon_name(item):
    """The tray item's IconName, read over D-Bus as a tray host reads it."""
    from gi.repository import Gio, GLib
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    return bus.call_sync(item["bus_name"], item["path"], "org.freedesktop.DBus.Properties", "Get",
                         GLib.Variant("(ss)", ("org.kde.StatusNotifierItem", "IconName")),
                         GLib.VariantType("(v)"), Gio.DBusCallFlags.NONE, 10000, None).unpack()[0]


class TrayFaceJourney(JourneyTest):
    def runtime_folder(self):
        folder = tempfile.mkdtemp(prefix="zuvo-runtime-")
        os.chmod(folder, 0o700)
        self.addCleanup(shutil.rmtree, folder, True)
        return folder

    def test_icon_files_alternate_while_measuring_and_are_gone_after_exit(self):
        runtime = self.runtime_folder()
        frames = tempfile.mkdtemp(prefix="zuvo-frames-")
        self.addCleanup(shutil.rmtree, frames, True)
        faces = fixtures_dir()
        # Three of each face: on frame time the rate cap analyses a fixed stride of the frames
        # (every other one at 15 a second), which over one of each would only ever see one face.
        make_frames(frames, [os.path.join(faces, "faces", "london-064-neutral.jpg")] * 3 +
                            [os.path.join(faces, "faces", "london-064-smiling.jpg")] * 3)
        # A folder left by a process that has ended is swept at start.
        stale = os.path.join(runtime, "zuvo-999999999")
        os.mkdir(stale)
        app = self.start_app(env={"XDG_RUNTIME_DIR": runtime, "ZUVO_FAKE_FRAMES": frames})
        app.wait_for_page("main")
        folder = os.path.join(runtime, f"zuvo-{app.process.pid}")
        self.assertTrue(os.path.isdir(folder))
        self.assertEqual(stat.S_IMODE(os.stat(folder).st_mode), 0o700)
        self.assertFalse(os.path.exists(stale))

        item = wait_until(self.desktop.tray_items, "the tray item to register")[-1]
        first = wait_until(lambda: icon_name(item), "a tray icon")
        self.assertEqual(os.path.dirname(first), folder)
        self.assertIsNotNone(png_size(first), first)
        app.wait_for_log("メニューバーの顔: 暗いグレー（ここまでに 0 回描いた）")

        # While measuring, the face follows the frames: new images, under both names in turn.
        self.assertIsNone(app.eval("main", "return await zuvo.invoke('start_measuring')"))
        app.wait_for_log("started ", timeout=LONG)  # after the face models have loaded
        seen = []

        def icons_alternated():
            name = icon_name(item)
            if not seen or seen[-1] != name:
                self.assertEqual(os.path.dirname(name), folder)
                seen.append(name)
            names = {os.path.basename(path) for path in seen}
            return len(seen) >= 6 and names == {"face-0.png", "face-1.png"}

        wait_until(icons_alternated, "the tray icon to change between the two files while measuring", time_left())
        for path in ("face-0.png", "face-1.png"):
            size = png_size(os.path.join(folder, path))
            self.assertIsNotNone(size, path)
            self.assertEqual(size[0], size[1])
        self.assertEqual(sorted(os.listdir(folder)), ["face-0.png", "face-1.png"])

        self.assertIsNone(app.eval("main", "return await zuvo.invoke('stop_measuring')"))
        app.wait_for_log("stopped ")
        self.assertEqual(app.stop(), 0)
        self.assertFalse(os.path.exists(folder), "the icon folder outlived the app")

    def test_without_a_tray_host_the_app_runs_and_still_draws(self):
        # No StatusNotifierWatcher on the bus: the indicator falls back to an invisible icon.
        self.desktop.close()
        runtime = self.runtime_folder()
        app = self.start_app(env={"XDG_RUNTIME_DIR": runtime})
        app.wait_for_page("main")
        app.wait_for_log("no tray host on the session bus: the tray icon is not shown")
        folder = os.path.join(runtime, f"zuvo-{app.process.pid}")
        app.wait_for_log("メニューバーの顔: 暗いグレー（ここまでに 0 回描いた）")
        self.assertTrue(any(png_size(os.path.join(folder, name)) for name in os.listdir(folder)))
        # The pages still reach the back end.
        self.assertIsNone(app.eval("main", "return await zuvo.invoke('ui_report', {message: 'no tray host'})"))
        app.wait_for_log("画面: no tray host")
        self.assertEqual(app.stop(), 0)
        self.assertFalse(os.path.exists(folder))


if __name__ == "__main__":
    import unittest
    unittest.main()
