"""Measuring from the main window in the real shell, on recorded frames of a face photograph:
start from the page's button, see the preview frame and the face contours drawn over it,
stop; screenshots of the main window while measuring, in Japanese and in English."""
import json
import os
import shutil
import tempfile
import unittest

from test_measuring import LONG
from zuvo_harness import REPO, JourneyTest, recorded_photo, screenshot, viewable_window, write_settings

MODELS = os.environ.get("ZUVO_MODELS_DIR") or os.path.normpath(os.path.join(REPO, "..", "shared", "models"))
# Language, and the toggle's text while measuring and while stopped.
LANGUAGES = (("ja", "停止", "計測を開始"), ("en", "Stop", "Start measuring"))
PHOTO = "london-064-smiling"  # a frontal face, 640 × 640 once scaled

# What the canvas shows: opaque pixels (the video) and near-white ones (contour lines, which
# are drawn at 85 % white), counted on a grid; and the page's own texts.
READ_STAGE = """
const canvas = document.getElementById('overlay');
const { width: w, height: h } = canvas;
const data = canvas.getContext('2d').getImageData(0, 0, w, h).data;
let opaque = 0, white = 0, samples = 0;
for (let y = 0; y < h; y += 2) for (let x = 0; x < w; x += 2) {
  const i = (y * w + x) * 4;
  samples += 1;
  if (data[i + 3] === 255) opaque += 1;
  if (data[i] > 235 && data[i + 1] > 235 && data[i + 2] > 235) white += 1;
}
const el = (id) => document.getElementById(id);
return {
  size: [w, h], opaque: opaque / samples, white,
  toggle: el('toggleBtn').textContent,
  stage: el('stageMsg').hidden ? null : el('stageMsg').textContent,
  camInfo: el('camInfo').hidden ? null : el('camInfo').textContent,
  meshes: window.__journeyMeshes || 0,
};
"""

# Counts the "mesh" events that reach the page, through the page's own bridge.
COUNT_MESHES = """
if (!window.__journeyListening) {
  window.__journeyListening = true;
  window.__journeyMeshes = 0;
  await zuvo.listen('mesh', (e) => { if (e.payload.points && e.payload.points.length) window.__journeyMeshes += 1; });
}
return true;
"""


def make_frames(folder, frames=60):
    """A recorded-frame folder that shows one photograph, frame after frame."""
    recorded_photo(folder, PHOTO, 640, frames)


class OnPhotoFrames(JourneyTest):
    """A journey measuring recorded frames of one photograph (self.frames), without a window manager."""
    window_manager = False

    def setUp(self):
        super().setUp()
        if shutil.which("ffmpeg") is None:
            self.skipTest("ffmpeg is needed to make the recorded frames")
        self.frames = tempfile.mkdtemp(prefix="zuvo-frames-")
        self.addCleanup(shutil.rmtree, self.frames, True)
        make_frames(self.frames)


class MeasuringFromTheMainWindow(OnPhotoFrames):

    def start_onboarded(self, language):
        data = tempfile.mkdtemp(prefix="zuvo-data-")
        self.addCleanup(shutil.rmtree, data, True)
        # A user who has been through the first-run guide, so nothing covers the window.
        write_settings(data)
        return self.start_app(data_dir=data, env={
            "ZUVO_LOCALE": language, "ZUVO_FAKE_FRAMES": self.frames, "ZUVO_MODELS_DIR": MODELS})

    def test_start_see_the_preview_and_contours_then_stop(self):
        for language, stop_label, start_label in LANGUAGES:
            with self.subTest(language=language):
                app = self.start_onboarded(language)
                try:
                    self.journey(app, language, stop_label, start_label)
                finally:
                    # A run left going would take the next start's place (one instance).
                    if app.process.poll() is None:
                        app.stop()

    def journey(self, app, language, stop_label, start_label):
        app.wait_for_page("main")
        main = viewable_window("Zuvo")
        app.poll("main", "return document.documentElement.dataset.i18n === 'ready' && "
                         "document.querySelectorAll('#gauges .gauge').length === 5", "the main page's start-up")
        idle = app.eval("main", READ_STAGE)
        self.assertEqual(idle["toggle"], start_label)
        self.assertEqual(idle["opaque"], 0)

        app.eval("main", COUNT_MESHES)
        app.eval("main", "document.getElementById('toggleBtn').click(); return true")
        # Measuring: the recorded source is in use, a face is found, and the stage shows
        # the mirrored frame with the contour lines over it.
        shown = app.poll("main", "const s = (() => {" + READ_STAGE + "})();"
                         "return s.toggle && s.stage === null && s.opaque > 0.95 && s.white > 40 && s.meshes > 3 ? s : null",
                         "the preview with contours", timeout=LONG)
        self.assertEqual(shown["toggle"], stop_label)
        self.assertEqual(shown["size"], [640, 640])
        self.assertIn("640×640", shown["camInfo"])
        app.wait_for_log("画面: 映像を表示できた（640x640）")
        app.eval("main", "await new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))); return true")
        screenshot(f"main-measuring-{language}", main)

        app.eval("main", "document.getElementById('toggleBtn').click(); return true")
        stopped = app.poll("main", "const s = (() => {" + READ_STAGE + "})();"
                           f"return s.toggle === {json.dumps(start_label)} && s.opaque === 0 ? s : null",
                           "the stop", timeout=60)
        self.assertIsNone(stopped["camInfo"])
        self.assertIsNotNone(stopped["stage"])
        screenshot(f"main-stopped-{language}", main)
        self.assertEqual(app.stop(), 0)


if __name__ == "__main__":
    unittest.main()
