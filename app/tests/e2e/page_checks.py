"""What the language journeys look at in a page: its language, whether its script ran and
revealed it, and what it shows, read through the same control socket as every journey."""
import json
import os
import re

from zuvo_harness import DEFAULT_WAIT, wait_until

REPO = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..")
LANGUAGES = ["ja", "en", "zh-Hans", "zh-Hant", "ko", "es", "fr", "de"]
# Kana are what tell Japanese apart from Chinese (ideographs alone could be either).
KANA = re.compile(r"[\u3040-\u30ff]")

# The page's language, its ready mark, a mark a journey leaves to see a reload, and every text
# the user can see or hear: visible text, select options (but not the language names, which are
# always in their own language) and the four translated attributes.
PAGE_STATE = """
const root = document.documentElement;
const texts = [document.body ? document.body.innerText : ''];
for (const option of document.querySelectorAll('option:not([lang])')) texts.push(option.textContent);
for (const el of document.querySelectorAll('[title],[aria-label],[placeholder],[alt]')) {
  for (const name of ['title', 'aria-label', 'placeholder', 'alt']) {
    if (el.hasAttribute(name)) texts.push(el.getAttribute(name));
  }
}
return {lang: root.lang, ready: root.dataset.i18n || null, mark: window.__journeyMark || null,
        text: texts.join('\\n')};
"""


def dictionary(language):
    if language == "ja":
        return {}
    with open(os.path.join(REPO, "zuvo-core", "translations", f"{language}.json"), encoding="utf-8") as f:
        return json.load(f)


def translate(language, key):
    return dictionary(language).get(key, key.split("|")[0])


def page_state(app, window, timeout=DEFAULT_WAIT):
    return app.eval(window, PAGE_STATE, timeout=timeout)


def wait_for_language(app, window, language, ready=True, reloaded=False):
    """Polls the page until it is in `language` (and ready, and reloaded since it was marked).
    Each look is bounded on its own: a script sent while the page is being replaced never answers."""
    def check():
        try:
            state = page_state(app, window, timeout=15)
        except AssertionError:
            return None  # the page is being replaced
        if state["lang"] != language:
            return None
        if ready and state["ready"] != "ready":
            return None
        if reloaded and state["mark"] is not None:
            return None
        return state
    return wait_until(check, f"the {window} page in {language}", step=0.2)


def mark(app, window):
    app.eval(window, "window.__journeyMark = 'before'; return true")


def error_reports(app):
    """Diagnostics lines of pages reporting a script error or a rejected command."""
    return [line for line in app.log() if line.startswith("画面: ") and "エラー" in line]
