"""The preview frame scheme in the real shell: the main page fetches "zozodived" frames
before, during and after a run from recorded frames, as the live view does."""
import json
import os
import shutil
import tempfile
import unittest

from test_measuring import LONG
from zuvo_harness import JourneyTest

WIDTH, HEIGHT = 1280, 720

LATEST = 'zuvo.schemeUrl("latest", "zozodived") + "?n=" + Math.random()'


def fetch_script(url_js):
    """A page script: one fetch of url_js (a JavaScript expression), its status, the headers
    the page may read and, for a frame, the decoded image's size."""
    return f"""
        const response = await fetch({url_js}, {{cache: "no-store"}});
        const body = await response.blob();
        let size = null;
        if (response.status === 200) {{
          const image = await createImageBitmap(body);
          size = [image.width, image.height];
        }}
        return {{status: response.status, seq: response.headers.get("X-Seq"),
                type: response.headers.get("Content-Type"), bytes: body.size, size}};"""


def frame_script(url_js):
    """Like fetch_script, but answers null until the reply is a frame (for polling)."""
    return f"const r = await (async () => {{ {fetch_script(url_js)} }})(); return r.status === 200 ? r : null;"


def write_frames(folder, count):
    """A recorded-frame folder of plain 1280x720 frames (no face: the preview does not need one)."""
    os.makedirs(folder, exist_ok=True)
    pixels = bytes([90, 140, 200, 255]) * (WIDTH * HEIGHT)
    index = []
    for i in range(count):
        name = f"plain-{i}"
        with open(os.path.join(folder, name + ".rgba"), "wb") as frame:
            frame.write(pixels)
        index.append({"name": name, "width": WIDTH, "height": HEIGHT})
    with open(os.path.join(folder, "index.json"), "w") as out:
        json.dump(index, out)


class PreviewScheme(JourneyTest):
    def setUp(self):
        super().setUp()
        self.frames = tempfile.mkdtemp(prefix="zuvo-frames-")
        self.addCleanup(shutil.rmtree, self.frames, True)
        write_frames(self.frames, 3)

    def fetch(self, app, url_js=LATEST):
        return app.eval("main", fetch_script(url_js))

    def test_frames_during_a_run_and_204_around_it(self):
        app = self.start_app(env={"ZUVO_FAKE_FRAMES": self.frames})
        app.wait_for_page("main")

        before = self.fetch(app)
        self.assertEqual(before["status"], 204)
        self.assertIsNone(before["seq"])
        self.assertEqual(before["bytes"], 0)

        app.eval("main", "return await zuvo.invoke('start_measuring')")
        # The first frame comes after the face models have loaded.
        first = app.poll("main", frame_script(LATEST), "a preview frame", LONG)
        self.assertEqual(first["type"], "image/jpeg")
        self.assertRegex(first["seq"], r"^[1-9][0-9]*$")
        self.assertEqual(first["size"], [640, 360], "1280 wide frames are halved to at most 800")

        # Any path and query is answered with the latest frame.
        other = app.poll("main", frame_script('"zozodived://localhost/anything/else?x=y"'), "a frame at another path")
        self.assertEqual(other["size"], [640, 360])
        self.assertGreaterEqual(int(other["seq"]), int(first["seq"]))

        # Requests at once: each is answered, with a frame or, beyond the workers, 204.
        many = app.eval("main", """
            const urls = Array.from({length: 12}, (_, i) => zuvo.schemeUrl("latest", "zozodived") + "?n=m" + i);
            const responses = await Promise.all(urls.map(url => fetch(url, {cache: "no-store"})));
            return responses.map(r => r.status);""")
        self.assertEqual(len(many), 12)
        self.assertTrue(set(many) <= {200, 204}, many)
        self.assertIn(200, many)

        app.eval("main", "return await zuvo.invoke('stop_measuring')")
        after = self.fetch(app)
        self.assertEqual(after["status"], 204, "the slot is emptied when the run ends")
        self.assertEqual(app.stop(), 0)


if __name__ == "__main__":
    unittest.main()
