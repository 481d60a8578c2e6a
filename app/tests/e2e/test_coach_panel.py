"""The coach panel goes when its page asks, even while a drop-down list of another window is
open and holds the input, and the next invitation shows it again with a fresh page."""
import os
import shutil
import subprocess
import tempfile
import unittest

from test_measuring import LONG
from zuvo_harness import (DEFAULT_WAIT, JourneyTest, geometry, recorded_photo, viewable_window, wait_until,
                          write_settings, x_windows)

# The panel's card, read in one go: a fresh page shows the routine, faded in, not leaving.
CARD = """
    const card = document.getElementById('card');
    return card ? { mode: card.dataset.mode, leaving: card.classList.contains('leaving'),
                    opacity: getComputedStyle(card).opacity } : null;"""


def viewable(window_id):
    """Whether the X window exists and is mapped on the screen."""
    out = subprocess.run(["xwininfo", "-id", window_id], capture_output=True, text=True).stdout
    return "Map State: IsViewable" in out


def open_menus():
    """The viewable top-level windows that are menus (a drop-down list's popup is one)."""
    tree = subprocess.run(["xwininfo", "-root", "-children"], capture_output=True, text=True).stdout
    found = []
    for line in tree.splitlines():
        words = line.split()
        if not words or not words[0].startswith("0x") or not viewable(words[0]):
            continue
        kind = subprocess.run(["xprop", "-id", words[0], "_NET_WM_WINDOW_TYPE"], capture_output=True,
                              text=True).stdout
        if "MENU" in kind or "COMBO" in kind:
            found.append(words[0])
    return found


class CoachPanel(JourneyTest):
    window_manager = True

    def setUp(self):
        super().setUp()
        scratch = tempfile.mkdtemp(prefix="zuvo-coach-panel-")
        self.addCleanup(shutil.rmtree, scratch, True)
        self.frames = recorded_photo(os.path.join(scratch, "frames"), "london-064-neutral", 320)
        self.data = os.path.join(scratch, "data")
        write_settings(self.data, frequency="demo")

    def show_panel(self, app):
        """Opens the panel as an invitation does, with a routine pending so that it stays (a
        10-second head tilt it never finishes); returns its X window once its page shows it."""
        self.assertIsNotNone(app.eval("main", "return await zuvo.invoke('exercise_start', { routine: 'neck' })"))
        app.request("open_coach", focus=False)
        # The panel carries the main window's title: it is the viewable one that is not the main.
        coach = wait_until(lambda: next((w for w in x_windows("Zuvo") if w != self.main and viewable(w)), None),
                           "the coach panel's window", DEFAULT_WAIT)
        app.wait_for_page("coach")
        app.poll("coach", f"const c = (() => {{{CARD}}})(); "
                          "return c && c.mode === 'exercise' && !c.leaving && c.opacity === '1'",
                 "the panel's routine, faded in")
        return coach

    def open_drop_down(self, settings):
        """Clicks the settings window's frequency list open; returns the list's popup window."""
        before = set(open_menus())
        box = self.app.eval("settings", "const box = document.getElementById('setFrequency'); "
                                        "box.scrollIntoView({ block: 'center' }); const r = box.getBoundingClientRect(); "
                                        "return [r.left + r.width / 2, r.top + r.height / 2]")
        place = geometry(settings)
        x, y = place["x"] + round(box[0]), place["y"] + round(box[1])
        subprocess.run(["xdotool", "mousemove", str(x), str(y), "click", "1"], check=True)
        return wait_until(lambda: ([m for m in open_menus() if m not in before] or [None])[0],
                          "the frequency list's popup to open")

    def test_the_panel_closes_while_a_drop_down_list_is_open_and_shows_again_afresh(self):
        app = self.app = self.start_app(data_dir=self.data, env={"ZUVO_FAKE_FRAMES": self.frames,
                                                                 "ZUVO_LOCALE": "ja"})
        app.wait_for_page("main")
        self.main = viewable_window("Zuvo")
        app.eval("main", "await zuvo.invoke('start_measuring'); return true")
        app.poll("main", "return (await zuvo.invoke('snapshot')).source !== null", "measuring to start", LONG)
        app.eval("main", "return await zuvo.invoke('open_settings_window')")
        settings = viewable_window("設定")
        app.wait_for_page("settings")
        app.poll("settings", "return document.getElementById('setFrequency').options.length > 0",
                 "the frequency list")
        coach = self.show_panel(app)

        menu = self.open_drop_down(settings)
        # The routine is left from the panel: its page fades out and asks for its window to close.
        app.eval("coach", "document.getElementById('quitBtn').click(); return true")
        wait_until(lambda: "coach" not in app.windows(), "the coach panel to close")
        wait_until(lambda: not viewable(coach), "the coach panel's window to leave the screen")
        self.assertTrue(viewable(menu), "the list stayed open meanwhile")
        self.assertEqual(app.eval("main", "return (await zuvo.invoke('coach_state')).exercise"), None)

        # The list closes as the user leaves it; the next invitation shows the panel again, on a
        # page of its own (not the old one, faded out).
        subprocess.run(["xdotool", "key", "Escape"], check=True)
        wait_until(lambda: not viewable(menu), "the list to close")
        again = self.show_panel(app)
        self.assertTrue(viewable(again))
        self.assertEqual(app.eval("settings", "return document.getElementById('setFrequency').value"), "demo",
                         "the list was left without a choice")
        errors = [line for line in app.log() if "エラー" in line]
        self.assertEqual(errors, [])
        self.assertEqual(app.stop(), 0)


if __name__ == "__main__":
    unittest.main()
