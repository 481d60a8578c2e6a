"""Languages in the real shell: the settings window, opened from the tray, switches the
language, and every open page reloads in it; back to the automatic choice, they follow the
system's language again."""
import os
import shutil
import tempfile
import unittest

from page_checks import KANA, error_reports, mark, page_state, translate, wait_for_language
from zuvo_harness import JourneyTest, fixtures_dir, recorded_faces, screenshot, viewable_window, wait_until, write_settings

# The coach panel stays open only while an invitation or a routine is pending: it has a journey
# of its own below, which measures recorded frames to keep a routine running.
WINDOWS = ("main", "settings")
# Measuring recorded frames on a loaded two-core machine: only ever a bound, never a measure.
LONG_WAIT = 240.0


class LanguageSwitch(JourneyTest):
    window_manager = True

    def choose_language(self, app, code):
        app.eval("settings", f"""
            const select = document.getElementById('setLanguage');
            select.value = {code!r};
            select.dispatchEvent(new Event('change'));
            return true""")

    def test_the_settings_window_switches_every_open_page(self):
        # No override: the language is the stored one, else the system's (Japanese here).
        app = self.start_app(env={"ZUVO_LOCALE": None, "LANGUAGE": "ja_JP.UTF-8", "LANG": "ja_JP.UTF-8",
                                  "LC_ALL": None, "LC_MESSAGES": None})
        app.wait_for_page("main")
        wait_for_language(app, "main", "ja")
        self.desktop.click_tray("設定…")
        viewable_window("設定")
        app.wait_for_page("settings")
        wait_for_language(app, "settings", "ja")

        for window in WINDOWS:
            mark(app, window)
        self.choose_language(app, "de")
        for window in WINDOWS:
            state = wait_for_language(app, window, "de", reloaded=True)
            self.assertIsNone(KANA.search(state["text"]), f"{window}: {state['text']}")
        viewable_window(translate("de", "設定"))
        self.assertEqual(app.eval("settings", "return document.getElementById('setLanguage').value"), "de")
        screenshot("settings-after-switch-de", viewable_window(translate("de", "設定")))

        # The automatic choice follows the system again: Japanese.
        for window in WINDOWS:
            mark(app, window)
        self.choose_language(app, "")
        for window in WINDOWS:
            wait_for_language(app, window, "ja", reloaded=True)
        self.assertEqual(app.eval("settings", "return document.getElementById('setLanguage').value"), "")
        viewable_window("設定")

        self.assertEqual(error_reports(app), [])
        self.assertEqual(app.stop(), 0)

    def test_choosing_the_language_in_use_changes_nothing_visible(self):
        app = self.start_app(env={"ZUVO_LOCALE": None, "LANGUAGE": "en_US.UTF-8", "LANG": "en_US.UTF-8",
                                  "LC_ALL": None, "LC_MESSAGES": None})
        app.wait_for_page("main")
        app.eval("main", "return await zuvo.invoke('open_settings_window')")
        app.wait_for_page("settings")
        wait_for_language(app, "settings", "en")
        # English chosen by hand while English is the system's: the setting is stored and shown,
        # and the page stays (a "settings" event, no reload).
        mark(app, "settings")
        self.choose_language(app, "en")
        wait_until(lambda: app.eval("main", "return (await zuvo.invoke('snapshot')).settings.language") == "en",
                   "the stored language")
        state = page_state(app, "settings")
        self.assertEqual((state["lang"], state["mark"]), ("en", "before"))
        self.assertEqual(error_reports(app), [])
        self.assertEqual(app.stop(), 0)


class CoachPanelLanguage(JourneyTest):
    def setUp(self):
        super().setUp()
        faces = os.path.join(fixtures_dir(), "faces")
        if not os.path.isdir(faces):
            self.fail(f"the face fixtures are missing: {faces}")
        self.frames = tempfile.mkdtemp(prefix="zuvo-frames-")
        self.addCleanup(shutil.rmtree, self.frames, ignore_errors=True)
        recorded_faces(self.frames)
        # A user past the first-run guide, with invitations rare enough not to interrupt.
        self.data = tempfile.mkdtemp(prefix="zuvo-data-")
        self.addCleanup(shutil.rmtree, self.data, ignore_errors=True)
        write_settings(self.data, frequency="low")

    def test_the_coach_panel_reloads_in_the_new_language_and_keeps_its_routine(self):
        app = self.start_app(data_dir=self.data, env={
            "ZUVO_FAKE_FRAMES": self.frames, "ZUVO_LOCALE": None, "LANGUAGE": "ja_JP.UTF-8",
            "LANG": "ja_JP.UTF-8", "LC_ALL": None, "LC_MESSAGES": None})
        app.wait_for_page("main")
        wait_for_language(app, "main", "ja")
        app.eval("main", "await zuvo.invoke('start_measuring'); return true")
        app.poll("main", "return (await zuvo.invoke('snapshot')).source !== null", "measuring to start", LONG_WAIT)
        # A routine whose first step (a 10-second head tilt) these upright faces never finish,
        # so the panel has something to show for the whole journey.
        started = app.eval("main", "return await zuvo.invoke('exercise_start', { routine: 'neck' })")
        self.assertEqual(started["step"]["title"], "首を横に傾ける")
        app.request("open_coach")
        app.wait_for_page("coach")
        app.poll("coach", "return document.getElementById('card').dataset.mode === 'exercise'",
                 "the panel to show the routine", LONG_WAIT)
        state = wait_for_language(app, "coach", "ja")
        self.assertIn("首すじストレッチ", state["text"])
        screenshot("coach-language-ja")

        for window in ("main", "coach"):
            mark(app, window)
        app.eval("main", """
            const settings = (await zuvo.invoke('snapshot')).settings;
            await zuvo.invoke('set_settings', { settings: { ...settings, language: 'de' } });
            return true""")
        for window in ("main", "coach"):
            state = wait_for_language(app, window, "de", reloaded=True)
            self.assertIsNone(KANA.search(state["text"]), f"{window}: {state['text']}")
        shown = app.poll("coach", """
            const card = document.getElementById('card');
            return card.dataset.mode === 'exercise' && getComputedStyle(card).opacity === '1'
              ? { eyebrow: document.querySelector('.pl-eyebrow').textContent,
                  quit: document.getElementById('quitBtn').textContent }
              : null""", "the routine again in German")
        self.assertTrue(shown["eyebrow"].startswith(translate("de", "首すじストレッチ")), shown)
        self.assertEqual(shown["quit"], translate("de", "やめる"))
        screenshot("coach-language-de")

        # Its quit link ends the routine and closes the panel.
        app.eval("coach", "document.getElementById('quitBtn').click(); return true")
        wait_until(lambda: "coach" not in app.windows(), "the panel to close")
        self.assertIsNone(app.eval("main", "return (await zuvo.invoke('coach_state')).exercise"))
        self.assertEqual(error_reports(app), [])
        self.assertEqual(app.stop(), 0)


if __name__ == "__main__":
    unittest.main()
