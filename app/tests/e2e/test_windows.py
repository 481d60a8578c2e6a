"""The three windows under a window manager: sizes, places, flags, focus and closing, with a
screenshot of each in Japanese and in English."""
import os
import shutil
import tempfile
import unittest

from test_measuring import LONG
from zuvo_harness import (JourneyTest, active_window, geometry, recorded_photo, screenshot, viewable_window, wait_until,
                          x_windows, xprop)

SCREEN_WIDTH, SCREEN_HEIGHT = 1920, 1080  # the harness's Xvfb screen
# The window manager's frame moves a window's content a little off the spot GTK asked for.
FRAME_SLACK = 40


def centre(window):
    place = geometry(window)
    return place["x"] + place["width"] / 2, place["y"] + place["height"] / 2


def viewable_window_besides(title, known):
    """The viewable top-level window with this title that is not `known` (the main window and
    the coach panel are both titled "Zuvo")."""
    def find():
        found = [w for w in x_windows(title) if w != known and geometry(w)["map_state"] == "IsViewable"]
        return found[0] if found else None
    return wait_until(find, f"a second viewable window titled {title!r}", step=0.2)


class Windows(JourneyTest):
    window_manager = True

    def setUp(self):
        super().setUp()
        scratch = tempfile.mkdtemp(prefix="zuvo-windows-")
        self.addCleanup(shutil.rmtree, scratch, True)
        self.frames = recorded_photo(os.path.join(scratch, "frames"), "london-064-neutral", 320)

    def start(self, language):
        return self.start_app(env={"ZUVO_LOCALE": language, "ZUVO_FAKE_FRAMES": self.frames})

    def open_all(self, app, settings_title):
        app.wait_for_page("main")
        main = viewable_window("Zuvo")
        # The coach panel closes itself when nothing is pending: measure a held, upright face and
        # start a routine it never finishes (a 10-second head tilt), so the panel has a routine.
        app.eval("main", "await zuvo.invoke('start_measuring'); return true")
        app.poll("main", "return (await zuvo.invoke('snapshot')).source !== null", "measuring to start", LONG)
        self.assertIsNotNone(app.eval("main", "return await zuvo.invoke('exercise_start', { routine: 'neck' })"))
        app.eval("main", "return await zuvo.invoke('open_settings_window')")
        settings = viewable_window(settings_title)
        app.wait_for_page("settings")
        app.request("open_coach", focus=False)
        coach = viewable_window_besides("Zuvo", main)
        app.wait_for_page("coach")
        app.poll("coach", "const card = document.getElementById('card'); "
                          "return card.dataset.mode === 'exercise' && getComputedStyle(card).opacity === '1'",
                 "the panel's routine, faded in")
        for window in ("main", "settings", "coach"):
            # Two frames: whatever the page changed at its start has been drawn.
            app.eval(window, "await new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));")
        return main, settings, coach

    def test_each_window_has_its_size_place_and_flags(self):
        app = self.start("ja")
        main, settings, coach = self.open_all(app, "設定")
        self.assertEqual((geometry(main)["width"], geometry(main)["height"]), (1080, 860))
        self.assertEqual((geometry(settings)["width"], geometry(settings)["height"]), (600, 720))
        # The settings window opens over the main window, centred on it, and stays above it.
        for settings_axis, main_axis in zip(centre(settings), centre(main)):
            self.assertLessEqual(abs(settings_axis - main_axis), FRAME_SLACK, (centre(settings), centre(main)))
        transient_for = xprop(settings, "WM_TRANSIENT_FOR")
        self.assertIn("window id #", transient_for)
        self.assertEqual(int(transient_for.split("#")[-1].strip(), 16), int(main, 16))

        # The coach panel: top right of the monitor under the pointer, 16 in and 40 down.
        place = geometry(coach)
        self.assertEqual((place["x"], place["y"], place["width"], place["height"]), (SCREEN_WIDTH - 336, 40, 320, 420))
        state = xprop(coach, "_NET_WM_STATE")
        for flag in ("_NET_WM_STATE_ABOVE", "_NET_WM_STATE_SKIP_TASKBAR"):
            self.assertIn(flag, state)
        # On every desktop: openbox says so with the desktop number "all" rather than STICKY.
        self.assertTrue("_NET_WM_STATE_STICKY" in state or "4294967295" in xprop(coach, "_NET_WM_DESKTOP"),
                        xprop(coach, "_NET_WM_DESKTOP"))
        hints = xprop(coach, "_MOTIF_WM_HINTS")
        self.assertRegex(hints, r"= 0x2, 0x\d+, 0x0")  # decorations: none
        # It did not take the focus: the settings window, opened before it, still has it.
        self.assertEqual(int(active_window(), 16), int(settings, 16))

        # A second invitation neither moves nor duplicates it; a second request brings the
        # settings window back instead of making another.
        app.request("open_coach", focus=False)
        app.eval("main", "return await zuvo.invoke('open_settings_window')")
        wait_until(lambda: app.eval("main", "return true"), "the requests to pass")
        self.assertEqual(geometry(coach)["x"], SCREEN_WIDTH - 336)
        self.assertEqual(len([w for w in x_windows("Zuvo") if w != main and geometry(w)["map_state"] == "IsViewable"]), 1)
        self.assertEqual(sorted(app.windows()), ["coach", "main", "settings"])

        # Closing: the main window only hides; coach and settings go and come back afresh.
        app.request("close_window", window="main")
        wait_until(lambda: geometry(main)["map_state"] != "IsViewable", "the main window to hide")
        self.assertIsNone(app.eval("main", "return await zuvo.invoke('coach_close')"))
        wait_until(lambda: "coach" not in app.windows(), "the coach panel to close")
        app.request("close_window", window="settings")
        wait_until(lambda: "settings" not in app.windows(), "the settings window to close")
        # Without the main window on show, the settings window opens in the middle of the screen.
        app.eval("main", "return await zuvo.invoke('open_settings_window')")
        alone = viewable_window("設定")
        for axis, middle in zip(centre(alone), (SCREEN_WIDTH / 2, SCREEN_HEIGHT / 2)):
            self.assertLessEqual(abs(axis - middle), FRAME_SLACK, centre(alone))
        self.assertIsNone(app.process.poll())
        self.assertEqual(app.stop(), 0)

    def test_screenshots_in_japanese_and_english(self):
        for language, settings_title in (("ja", "設定"), ("en", "Settings")):
            with self.subTest(language=language):
                app = self.start(language)
                main, settings, coach = self.open_all(app, settings_title)
                for name, window in (("main", main), ("settings", settings), ("coach", coach)):
                    screenshot(f"{name}-{language}", window)
                screenshot(f"screen-{language}")
                self.assertEqual(app.stop(), 0)


if __name__ == "__main__":
    unittest.main()
