"""Measuring recorded frames in the real app: the run's events on the main page, the tray's
toggle and quit, invitations as notifications and the coach panel."""
import os
import shutil
import tempfile
import unittest

from zuvo_harness import JourneyTest, active_window, recorded_photo, time_left, wait_until, write_settings

LONG = 180  # seconds: the first run loads the face models on a loaded machine


# The main page records the run's events it hears, as a page of the app would.
LISTEN = """
  window.heard = window.heard || [];
  for (const name of ['started', 'stopped', 'session']) {
    await zuvo.listen(name, (event) => window.heard.push(event.event + ':' + (event.payload && event.payload.type || '')));
  }
  return true;"""


class Measuring(JourneyTest):
    window_manager = True

    def setUp(self):
        super().setUp()
        self.scratch = tempfile.mkdtemp(prefix="zuvo-measuring-")
        self.addCleanup(shutil.rmtree, self.scratch, ignore_errors=True)  # after the app has ended
        self.frames = recorded_photo(os.path.join(self.scratch, "frames"), "london-064-neutral", 320)
        self.data = os.path.join(self.scratch, "data")

    def toggle_label(self):
        _, _, entries = self.desktop.tray_menu()
        return entries[1][1].replace("_", "")

    def test_the_tray_toggle_stops_and_starts_and_quit_delivers_stopped_first(self):
        write_settings(self.data)
        app = self.start_app(data_dir=self.data, env={"ZUVO_FAKE_FRAMES": self.frames, "ZUVO_LOCALE": "en"})
        app.wait_for_page("main")
        app.eval("main", LISTEN)
        wait_until(lambda: self.toggle_label() == "Start measuring", "the toggle to say start")
        self.assertEqual([label for _, label, _ in self.desktop.tray_menu()[2]],
                         ["Open Zuvo", "Start measuring", None, "Settings…", None, "Quit"])

        self.desktop.click_tray("Start measuring")
        app.poll("main", "return window.heard.includes('started:')", "started", LONG)
        wait_until(lambda: self.toggle_label() == "Stop measuring", "the toggle to say stop")
        self.desktop.click_tray("Stop measuring")
        app.poll("main", "return window.heard.includes('stopped:')", "stopped")
        wait_until(lambda: self.toggle_label() == "Start measuring", "the toggle to say start again")
        self.desktop.click_tray("Start measuring")
        app.poll("main", "return window.heard.filter((e) => e === 'started:').length === 2", "a second start", LONG)

        # Quit while measuring: the run ends, and its "stopped" goes out, before the app exits.
        self.desktop.click_tray("Quit")
        self.assertEqual(app.wait_exit(timeout=LONG), 0)
        log = app.log()
        # Had the exit come first, the sink would have dropped the second "stopped" unlogged.
        self.assertEqual([line for line in log if line.startswith("stopped ")], ['stopped {"message":null}'] * 2)
        self.assertEqual(log[-1], "終了時の保存を済ませた")

    def test_an_invitation_notifies_in_the_language_and_opens_the_panel_without_focus(self):
        write_settings(self.data, frequency="demo", notify=True)
        app = self.start_app(data_dir=self.data, env={
            "ZUVO_FAKE_FRAMES": self.frames, "ZUVO_AUTOSTART": "1", "ZUVO_LOCALE": "en"})
        app.wait_for_page("main")
        focused_before = active_window()
        app.wait_for_log("お誘い ", timeout=time_left())
        shown = wait_until(lambda: self.desktop.notifications(), "a notification")
        note = shown[0]
        self.assertTrue(note["summary"] and note["body"])
        for text in (note["summary"], note["body"]):
            self.assertFalse(any("\u3040" <= ch <= "\u30ff" or "\u4e00" <= ch <= "\u9fff" for ch in text), text)
        self.assertIn("desktop-entry", note["hints"])
        wait_until(lambda: "coach" in app.windows(), "the coach panel")
        app.wait_for_page("coach")
        # The panel came up without taking the focus from the window that had it.
        self.assertEqual(active_window(), focused_before)


if __name__ == "__main__":
    unittest.main()
