"""Languages in the real shell: the settings window, opened from the tray, switches the
language, and every open page reloads in it; back to the automatic choice, they follow the
system's language again."""
import unittest

from page_checks import KANA, error_reports, mark, page_state, translate, wait_for_language
from zuvo_harness import JourneyTest, screenshot, viewable_window, wait_until

# The coach panel joins these once its page loads the translation module.
WINDOWS = ("main", "settings")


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


if __name__ == "__main__":
    unittest.main()
