"""A first start of the real app on an empty data folder: the main window opens with the
first-run guide, which Esc on the keyboard does not close and which is clicked through in the
page (goals, the demonstration frequency, how it works); finishing it stores the choices,
starts measuring recorded frames and asks for a calibration; then an invitation opens the
coach panel at the top right of the screen, above the other windows, off the taskbar and
undecorated, while the main window keeps the focus. Screenshots: the main window with the
guide in Japanese and in English, and the panel."""
import json
import os
import re
import shutil
import subprocess
import tempfile
import unittest

from zuvo_harness import (REPO, JourneyTest, active_window, fixtures_dir, geometry, recorded_photo, screenshot,
                          time_left, viewable_window, wait_until, xprop)

SCREEN_WIDTH = 1920  # the harness's Xvfb screen is 1920 × 1080


# What the guide shows, read in one go.
GUIDE = """
    const dialog = document.getElementById('onboard');
    const svg = document.querySelector('#obGuide svg');
    const steps = [...dialog.querySelectorAll('.ob-step')];
    return {
      open: dialog.open,
      step: steps.findIndex((s) => !s.hidden),
      heading: steps.find((s) => !s.hidden)?.querySelector('h2').textContent ?? null,
      back: !document.getElementById('obBack').hidden,
      next: document.getElementById('obNext').textContent,
      pose: svg ? ([...svg.classList].find((c) => c.startsWith('pose-')) || null) : null,
      chips: [...document.querySelectorAll('#obGoals input')].map((box) => [box.value, box.checked]),
      frequency: [...document.querySelectorAll('#obFrequency input')].filter((r) => r.checked).map((r) => r.value),
      osLines: [...dialog.querySelectorAll('[data-os]')].map((li) => li.dataset.os),
      text: dialog.innerText,
    };"""

DRAWN = "await new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))); return true"


def dimmed(window_id, x=10, y=400):
    """Whether the window shows a dark pixel at (x, y) of the page's light margin: the modal
    backdrop has been drawn on the screen, not only in the page."""
    shot = subprocess.run(["import", "-window", window_id, "png:-"], capture_output=True).stdout
    if not shot:
        return False
    out = subprocess.run(["convert", "png:-", "-crop", f"1x1+{x}+{y}", "-depth", "8", "txt:-"],
                         input=shot, capture_output=True).stdout.decode()
    match = re.search(r"#([0-9A-Fa-f]{6})", out)
    return bool(match) and max(int(match.group(1)[i:i + 2], 16) for i in (0, 2, 4)) < 180


def client_windows():
    """The top-level windows the window manager manages (_NET_CLIENT_LIST), as numbers."""
    out = subprocess.run(["xprop", "-root", "_NET_CLIENT_LIST"], capture_output=True, text=True).stdout
    return [int(word.strip(","), 16) for word in out.split() if word.startswith("0x")]


class FirstRun(JourneyTest):
    window_manager = True

    def setUp(self):
        super().setUp()
        if not os.path.isdir(os.path.join(fixtures_dir(), "faces")):
            self.fail(f"the face fixtures are missing: {fixtures_dir()}/faces")
        self.scratch = tempfile.mkdtemp(prefix="zuvo-first-run-")
        self.addCleanup(shutil.rmtree, self.scratch, ignore_errors=True)
        self.frames = recorded_photo(os.path.join(self.scratch, "frames"), "london-064-neutral", 320)

    def empty_data_folder(self, name):
        folder = os.path.join(self.scratch, name)
        os.makedirs(folder)
        return folder

    def guide(self, app):
        return app.eval("main", GUIDE)

    def click(self, app, selector):
        app.eval("main", f"document.querySelector({json.dumps(selector)}).click(); return true")

    def test_a_first_start_walks_through_the_guide_then_an_invitation_opens_the_panel(self):
        data = self.empty_data_folder("data")
        app = self.start_app(data_dir=data, env={"ZUVO_FAKE_FRAMES": self.frames, "ZUVO_LOCALE": "ja"})
        app.wait_for_page("main")
        main = viewable_window("Zuvo")

        # The guide opens by itself on its first step, with every goal ticked.
        first = app.poll("main", "const g = (() => {" + GUIDE + "})(); return g.open ? g : null", "the first-run guide")
        self.assertEqual((first["step"], first["heading"], first["back"], first["next"]), (0, "ようこそ、Zuvo へ", False, "つぎへ"))
        self.assertEqual([value for value, _ in first["chips"]], ["face", "eyes", "neck", "posture", "circle", "voice"])
        self.assertTrue(all(checked for _, checked in first["chips"]), first["chips"])
        self.assertEqual(first["osLines"], ["linux", "other"])
        # The figure moves on by itself.
        app.poll("main", "const svg = document.querySelector('#obGuide svg'); "
                         "return !svg.classList.contains('pose-smile')", "the guide figure's next pose")
        app.eval("main", DRAWN)
        wait_until(lambda: dimmed(main), "the guide's backdrop on the screen")
        screenshot("first-run-guide-ja", main)

        # Esc, pressed on the keyboard however often, leaves the guide where it is.
        app.eval("main", "window.__escapes = 0; document.addEventListener('keydown', (e) => { "
                         "if (e.key === 'Escape') window.__escapes += 1; }, true); return true")
        for _ in range(3):
            subprocess.run(["xdotool", "key", "Escape"], check=True)
        app.poll("main", "return window.__escapes === 3", "the three Esc presses to reach the page")
        app.eval("main", DRAWN)
        after_escape = self.guide(app)
        self.assertEqual((after_escape["open"], after_escape["step"]), (True, 0))

        # Step 1: the demonstration frequency, so that an invitation comes soon.
        self.click(app, "#obNext")
        second = self.guide(app)
        self.assertEqual((second["step"], second["heading"], second["back"]), (1, "どのくらいの頻度でお誘いしましょう？", True))
        self.assertEqual(second["frequency"], ["medium"])
        # This build plays no sound: the choice is not offered. Notifications go by the desktop's name.
        self.assertEqual(app.eval("main", "return [document.getElementById('obSound').closest('label').hidden, "
                                          "document.getElementById('obNotify').closest('label').textContent]"),
                         [True, "お誘いをデスクトップの通知にも残す"])
        self.click(app, '#obFrequency input[value="demo"]')
        self.click(app, "#obNext")
        third = self.guide(app)
        self.assertEqual((third["step"], third["heading"], third["next"]), (2, "使い方は、これだけです", "計測を開始する"))
        self.assertIn("システムトレイに残って", third["text"])
        self.assertNotIn("メニューバー", third["text"])
        app.eval("main", DRAWN)
        screenshot("first-run-guide-last-step-ja", main)

        # Finishing stores the choices and starts measuring.
        self.click(app, "#obNext")
        app.poll("main", "return !document.getElementById('onboard').open", "the guide to close")

        def stored():
            try:
                with open(os.path.join(data, "settings.json"), encoding="utf-8") as f:
                    settings = json.load(f)
            except (OSError, ValueError):
                return None
            return settings if settings.get("onboarded") is True else None
        settings = wait_until(stored, "the choices in settings.json")
        # Sound keeps its default: the guide did not offer it.
        self.assertEqual((settings["frequency"], settings["sound"], settings["notify"]), ("demo", True, False))
        self.assertEqual(settings["goals"], ["face", "eyes", "neck", "posture", "circle", "voice"])
        app.poll("main", "return document.getElementById('toggleBtn').textContent === '停止'", "measuring to start", time_left())

        # The recorded frames have no stored calibration: the calibration starts by itself.
        app.poll("main", "return document.getElementById('careDlg').open && "
                         "document.querySelector('#carePlayer .pl-eyebrow').textContent.startsWith('キャリブレーション')",
                 "the calibration to start", time_left())

        # The invitation opens the coach panel without taking the focus from the main window.
        app.wait_for_log("お誘い ", timeout=time_left())

        seen = {}

        def panel():
            others = [w for w in client_windows() if w != int(main, 16)]
            mapped = [w for w in others if geometry(hex(w))["map_state"] == "IsViewable"]
            seen.update(main=main, clients=[hex(w) for w in others], mapped=[hex(w) for w in mapped])
            return hex(mapped[0]) if len(mapped) == 1 else None
        try:
            coach = wait_until(panel, "the coach panel's window", time_left())
        except AssertionError as timed_out:
            # Say what the window manager listed, so a failure tells which windows were there.
            raise AssertionError(f"{timed_out}; last seen besides the main window: {seen}") from None
        place = (SCREEN_WIDTH - 336, 40, 320, 420)
        wait_until(lambda: tuple(geometry(coach)[k] for k in ("x", "y", "width", "height")) == place,
                   f"the coach panel at (x, y, width, height) {place}")
        # Read at once: the panel leaves by itself once the invitation has run out.
        state = xprop(coach, "_NET_WM_STATE")
        hints = xprop(coach, "_MOTIF_WM_HINTS")
        active = active_window()
        self.assertIn("coach", app.windows())
        for flag in ("_NET_WM_STATE_ABOVE", "_NET_WM_STATE_SKIP_TASKBAR"):
            self.assertIn(flag, state)
        self.assertRegex(hints, r"= 0x2, 0x\d+, 0x0")  # decorations: none
        self.assertIsNotNone(active)
        self.assertEqual(int(active, 16), int(main, 16), "the main window keeps the focus")

        # The panel's page shows the invitation on its card.
        mode = app.poll("coach", "const card = document.getElementById('card'); "
                                 "return card && card.dataset.mode !== 'loading' ? card.dataset.mode : null",
                        "the coach panel's card", time_left())
        self.assertEqual(mode, "invite")
        app.poll("coach", "return getComputedStyle(document.getElementById('card')).opacity === '1'",
                 "the card to finish fading in")
        app.eval("coach", DRAWN)
        screenshot("first-run-coach-panel", coach)
        screenshot("first-run-screen")

        # The guide does not come back: the choices are stored.
        self.assertFalse(app.eval("main", "return document.getElementById('onboard').open"))
        errors = [line for line in app.log() if line.startswith("画面: エラー")]
        self.assertEqual(errors, [])
        self.assertEqual(app.stop(), 0)

    def test_the_guide_in_english(self):
        app = self.start_app(data_dir=self.empty_data_folder("data-en"), env={"ZUVO_LOCALE": "en"})
        app.wait_for_page("main")
        main = viewable_window("Zuvo")
        with open(os.path.join(REPO, "zuvo-core", "translations", "en.json"), encoding="utf-8") as f:
            english = json.load(f)
        shown = app.poll("main", "const g = (() => {" + GUIDE + "})(); return g.open ? g : null", "the first-run guide")
        self.assertEqual((shown["heading"], shown["next"]), (english["ようこそ、Zuvo へ"], english["つぎへ"]))
        # Nothing in the guide is left in Japanese.
        self.assertFalse(any("\u3040" <= ch <= "\u30ff" for ch in shown["text"]), shown["text"])
        app.eval("main", DRAWN)
        wait_until(lambda: dimmed(main), "the guide's backdrop on the screen")
        screenshot("first-run-guide-en", main)
        self.click(app, "#obNext")
        self.click(app, "#obNext")
        self.assertEqual(self.guide(app)["next"], english["計測を開始する"])
        app.eval("main", DRAWN)
        screenshot("first-run-guide-last-step-en", main)
        self.assertEqual(app.stop(), 0)


if __name__ == "__main__":
    unittest.main()
