"""Every page in every language, in the real shell: each page's script runs, its language is
the chosen one, no page reports an error, and nothing Japanese is left outside Japanese."""
import unittest

from page_checks import KANA, LANGUAGES, error_reports, wait_for_language
from zuvo_harness import JourneyTest, screenshot

# The coach panel stays open only while an invitation or a routine is pending; its language is
# checked by test_languages.py (CoachPanelLanguage), which keeps a routine running.
WINDOWS = ("main", "settings")


class EveryPageInEveryLanguage(JourneyTest):
    def test_smoke(self):
        for language in LANGUAGES:
            with self.subTest(language=language):
                app = self.start_app(env={"ZUVO_LOCALE": language})
                app.wait_for_page("main")
                app.eval("main", "return await zuvo.invoke('open_settings_window')")
                app.wait_for_page("settings")
                for window in WINDOWS:
                    state = wait_for_language(app, window, language)
                    if language != "ja":
                        found = KANA.findall(state["text"])
                        self.assertEqual(found, [], f"{window} in {language}: {state['text']}")
                # Let anything a page does at its start finish: two frames in each page.
                for window in WINDOWS:
                    app.eval(window, "await new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));")
                self.assertEqual(error_reports(app), [], language)
                if language in ("ja", "en", "zh-Hant"):
                    screenshot(f"smoke-{language}")
                self.assertEqual(app.stop(), 0)


if __name__ == "__main__":
    unittest.main()
