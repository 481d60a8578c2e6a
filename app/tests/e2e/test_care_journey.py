"""Calibration and a routine in the main window of the real shell, measuring recorded frames
made from the shared face photographs and video: the calibration runs through its phases and
ends with its result (these frames hold too little movement for some phases, so the result
names them), then a routine is followed from its first step to its closing view."""
import os
import shutil
import tempfile
import unittest

from zuvo_harness import (JourneyTest, fixtures_dir, recorded_faces, screenshot, time_left, viewable_window,
                          write_settings)


# What the care dialog shows, read in one go.
CARE = """
    const q = (sel) => document.querySelector('#carePlayer ' + sel);
    const svg = q('.pl-guide svg');
    return {
      open: document.getElementById('careDlg').open,
      eyebrow: q('.pl-eyebrow').textContent, title: q('.pl-title').textContent,
      hint: q('.pl-hint').textContent, remaining: q('.pl-remaining').textContent,
      pose: [...svg.classList].find((c) => c.startsWith('pose-')) || null,
      quit: document.getElementById('careQuit').textContent,
    };"""

# How the care dialog sits once its entry animation has ended: the player's content reaches the
# player's lower edge (the player is not stretched taller than what it shows) and the dialog is
# centred in the window.
FIT = """
    await Promise.all(document.getElementById('careDlg').getAnimations().map((a) => a.finished.catch(() => null)));
    const dialog = document.getElementById('careDlg').getBoundingClientRect();
    const player = document.getElementById('carePlayer');
    const shown = [...player.children].map((c) => c.getBoundingClientRect()).filter((r) => r.height > 0);
    return {
      emptyUnderContent: Math.round(player.getBoundingClientRect().bottom - Math.max(...shown.map((r) => r.bottom))),
      offCentre: Math.round(dialog.top - (innerHeight - dialog.bottom)),
      dialog: Math.round(dialog.height), window: innerHeight,
    };"""

# Records every pose and title the care dialog shows from now on.
WATCH = """
    const host = document.getElementById('carePlayer');
    const svg = host.querySelector('.pl-guide svg');
    window.__seen = { poses: [], titles: [] };
    const note = () => {
      const pose = [...svg.classList].find((c) => c.startsWith('pose-')) || null;
      const title = host.querySelector('.pl-title').textContent;
      if (window.__seen.poses.at(-1) !== pose) window.__seen.poses.push(pose);
      if (window.__seen.titles.at(-1) !== title) window.__seen.titles.push(title);
    };
    new MutationObserver(note).observe(host, { subtree: true, attributes: true, childList: true, characterData: true });
    note();
    return true;"""


class CareJourney(JourneyTest):
    def setUp(self):
        super().setUp()
        if not os.path.isdir(os.path.join(fixtures_dir(), "faces")):
            self.fail(f"the face fixtures are missing: {fixtures_dir()}/faces")
        self.frames = tempfile.mkdtemp(prefix="zuvo-frames-")
        self.addCleanup(shutil.rmtree, self.frames, ignore_errors=True)
        recorded_faces(self.frames)

    def care(self, app):
        return app.eval("main", CARE)

    def test_calibrate_then_follow_a_routine_to_its_end(self):
        # A user who has finished the first-run guide: this journey starts from the page.
        data = tempfile.mkdtemp(prefix="zuvo-data-")
        self.addCleanup(shutil.rmtree, data, ignore_errors=True)
        write_settings(data)
        app = self.start_app(data_dir=data, env={"ZUVO_FAKE_FRAMES": self.frames, "ZUVO_LOCALE": "ja"})
        app.wait_for_page("main")
        main = viewable_window("Zuvo")
        app.poll("main", "return document.documentElement.dataset.i18n === 'ready' && !!document.querySelector('#routines .routine')",
                 "the main page to be ready")
        self.assertFalse(app.eval("main", "return document.getElementById('onboard').open"))

        # Start measuring the recorded frames.
        app.eval("main", "document.getElementById('toggleBtn').click(); return true")
        app.poll("main", "return document.getElementById('toggleBtn').textContent === '停止' && "
                         "!document.getElementById('calibBtn').disabled", "measuring to start", time_left())

        # Calibrate: the dialog opens at once on the neutral phase, then follows the phases.
        app.eval("main", "document.getElementById('calibBtn').click(); return true")
        first = app.poll("main", "const c = (() => {" + CARE + "})(); return c.open && c.eyebrow.startsWith('キャリブレーション') ? c : null",
                         "the calibration dialog")
        self.assertEqual(first["title"], "ふだんの表情と姿勢")
        # WebKitGTK once stretched the player to the window's height and left the card empty.
        fit = app.eval("main", FIT)
        self.assertLessEqual(abs(fit["emptyUnderContent"]), 1, fit)
        self.assertLessEqual(abs(fit["offCentre"]), 1, fit)
        app.eval("main", WATCH)
        app.poll("main", "return window.__seen.titles.includes('思いきり笑顔')", "the smile phase", time_left())
        screenshot("care-journey-calibrating", main)
        result = app.poll("main", "const c = (() => {" + CARE + "})(); return c.title === '記録しました' || "
                                  "c.title === '記録できませんでした' ? c : null", "the calibration result", time_left())
        screenshot("care-journey-calibrated", main)
        seen = app.eval("main", "return window.__seen")
        self.assertEqual(result["title"], "記録しました", result)
        # These frames hold too little movement for at least one phase: the result names it.
        self.assertTrue(result["hint"].endswith("は動きが小さく測れなかったので、標準の幅を使います。"), result)
        self.assertEqual(result["pose"], "pose-done")
        self.assertEqual(result["quit"], "閉じる")
        for title in ("思いきり笑顔", "眉間に力を入れる", "目を細める", "口角を下げる"):
            self.assertIn(title, seen["titles"])
        app.poll("main", "return !document.getElementById('careDlg').open", "the result to close", time_left())
        note = app.eval("main", "return document.getElementById('calibNote').textContent")
        self.assertTrue(note.startswith("キャリブレーション済みです（"), note)

        # A routine from the care section, followed to its closing view.
        app.eval("main", "document.getElementById('care').open = true; "
                         "document.querySelector('[data-routine=\"voice\"]').click(); return true")
        app.poll("main", "return document.getElementById('careDlg').open", "the routine to open", time_left())
        app.eval("main", WATCH)
        app.poll("main", "return window.__seen.poses.includes('pose-vowelI')", "the second step", time_left())
        screenshot("care-journey-routine", main)
        end = app.poll("main", "const c = (() => {" + CARE + "})(); return c.title === 'おつかれさまでした' ? c : null",
                       "the routine's end", time_left())
        screenshot("care-journey-routine-done", main)
        seen = app.eval("main", "return window.__seen")
        for pose in ("pose-vowelA", "pose-vowelI", "pose-vowelU", "pose-smile", "pose-done"):
            self.assertIn(pose, seen["poses"])
        self.assertEqual(end["hint"], "今日 1 回目")
        self.assertEqual(end["quit"], "閉じる")
        app.poll("main", "return !document.getElementById('careDlg').open && "
                         "document.getElementById('habitLine').textContent === '今日 1 回'", "the habit line", time_left())

        # No cancel was needed, and the page reported no error.
        errors = [line for line in app.log() if line.startswith("画面: エラー")]
        self.assertEqual(errors, [])
        self.assertEqual(app.stop(), 0)


if __name__ == "__main__":
    unittest.main()
