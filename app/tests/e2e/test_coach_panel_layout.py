"""The coach panel holds its longest texts in the app's own web engine: the longest invitation
title with the longest body, the longest step and the end view, in German and in Japanese, drawn
with nothing overlapping, inside the panel, the figure inside its shrinking box (the page tests'
check, ui/tests/support/panel-layout.js, run in the panel's page), with a screenshot of each."""
import json
import os
import re
import shutil
import tempfile
import unittest

from test_measuring import LONG
from zuvo_harness import REPO, JourneyTest, recorded_photo, viewable_window, wait_until, write_settings

SUPPORT = os.path.join(REPO, "ui", "tests", "support")


def read_page_check():
    """The page function panelLayoutFaults, as a script that defines it."""
    with open(os.path.join(SUPPORT, "panel-layout.js"), encoding="utf-8") as source:
        return re.sub(r"^export ", "", source.read(), flags=re.MULTILINE)


PAGE_CHECK = read_page_check()


def dictionary(language):
    if language == "ja":
        return {}
    with open(os.path.join(REPO, "zuvo-core", "translations", language + ".json"), encoding="utf-8") as source:
        return json.load(source)


def longest_texts(language):
    """The longest invitation title and body, and the longest step title and hint, translated as
    the shell translates them (ui/tests/support/coach-texts.js picks them the same way)."""
    with open(os.path.join(SUPPORT, "coach-texts.json"), encoding="utf-8") as source:
        texts = json.load(source)
    words = dictionary(language)
    longest = lambda keys: max((words.get(key, key) for key in keys), key=len)
    return {
        "invite": {"title": longest(t for t, _ in texts["invitations"]),
                   "body": longest(b for _, b in texts["invitations"]), "routine": "face", "nudge": None},
        "step": {"pose": "tiltSide", "title": longest(s[2] for s in texts["steps"]),
                 "hint": longest(s[3] for s in texts["steps"]), "holdMs": 10000},
    }


class CoachPanelLayout(JourneyTest):
    window_manager = True

    def setUp(self):
        super().setUp()
        scratch = tempfile.mkdtemp(prefix="zuvo-coach-layout-")
        self.addCleanup(shutil.rmtree, scratch, True)
        self.frames = recorded_photo(os.path.join(scratch, "frames"), "london-064-neutral", 320)
        self.data = os.path.join(scratch, "data")

    def faults_after(self, app, event):
        """Delivers one session event to the panel's page as the shell does and reads the layout
        in the same turn of its script, so no event of the running routine comes between."""
        return app.eval("coach", PAGE_CHECK +
                        f"window.__zuvoDeliver('session', {json.dumps(event, ensure_ascii=False)});"
                        "return panelLayoutFaults();")

    def show_panel(self, app, language):
        """Opens the panel on the pending routine and waits for its page in `language`, faded in."""
        app.request("open_coach", focus=False)
        app.wait_for_page("coach")
        app.poll("coach", "const card = document.getElementById('card'); "
                          f"return document.documentElement.lang === '{language}' && card.dataset.mode === 'exercise' "
                          "&& getComputedStyle(card).opacity === '1'",
                 f"the panel's routine in {language}, faded in")

    def test_the_longest_texts_and_the_end_view_fit_in_german_and_japanese(self):
        write_settings(self.data, frequency="demo", language="de")
        app = self.start_app(data_dir=self.data, env={"ZUVO_FAKE_FRAMES": self.frames, "ZUVO_LOCALE": None})
        app.wait_for_page("main")
        viewable_window("Zuvo")
        # The panel closes itself when nothing is pending: measure a held face and start a
        # routine it never finishes (a 10-second head tilt), so the panel has a routine.
        app.eval("main", "await zuvo.invoke('start_measuring'); return true")
        app.poll("main", "return (await zuvo.invoke('snapshot')).source !== null", "measuring to start", LONG)
        self.assertIsNotNone(app.eval("main", "return await zuvo.invoke('exercise_start', { routine: 'neck' })"))

        for language in ("de", "ja"):
            with self.subTest(language=language):
                if language != "de":
                    # The end view closed the panel; it opens again in the next language.
                    wait_until(lambda: "coach" not in app.windows(), "the panel to close after its end view")
                    app.eval("main", "const s = (await zuvo.invoke('snapshot')).settings; "
                                     f"await zuvo.invoke('set_settings', {{ settings: {{ ...s, language: '{language}' }} }}); "
                                     "return true")
                self.show_panel(app, language)
                longest = longest_texts(language)
                self.assertEqual(self.faults_after(app, {"type": "invite", "invite": longest["invite"]}), [],
                                 f"{language}: {longest['invite']}")
                step = {"type": "exercise", "routineTitle": dictionary(language).get("首すじストレッチ", "首すじストレッチ"),
                        "index": 0, "total": 2, "step": longest["step"], "progress": 0.5, "onTarget": True,
                        "remainingSec": 15}
                self.assertEqual(self.faults_after(app, step), [], f"{language}: {longest['step']}")
                done = {"type": "exerciseDone", "routine": "neck", "elapsedMs": 20400, "today": 12, "streak": 30}
                self.assertEqual(self.faults_after(app, done), [], f"{language}: the end view")
        self.assertEqual([line for line in app.log() if "エラー" in line], [])
        self.assertEqual(app.stop(), 0)


if __name__ == "__main__":
    unittest.main()
