"""Start-up, the bridge's first round trips, a second start, and every way the app ends."""
import os
import signal
import stat
import subprocess
import unittest

from zuvo_harness import App, JourneyTest, geometry, viewable_window, wait_until, x_windows


def descendant_pids(root):
    """Every process below root (web processes may sit under a sandbox launcher)."""
    children = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as stat:
                    children.setdefault(int(stat.read().rsplit(")", 1)[1].split()[1]), []).append(int(entry))
            except OSError:
                pass
    found, pending = [], list(children.get(root, []))
    while pending:
        pid = pending.pop()
        found.append(pid)
        pending.extend(children.get(pid, []))
    return found


def process_name(pid):
    try:
        with open(f"/proc/{pid}/comm") as comm:
            return comm.read().strip()
    except OSError:
        return ""


class StartAndEnd(JourneyTest):
    def test_the_main_page_reaches_the_back_end_and_sigterm_ends_the_app_cleanly(self):
        app = self.start_app()
        app.wait_for_page("main")
        # Only the user may connect to the test control socket (read and write, nothing else).
        self.assertEqual(stat.S_IMODE(os.stat(app.socket_path).st_mode), 0o600)
        # The page loads only after setup has registered the state, so a command needing it works.
        self.assertEqual(app.eval("main", "return await zuvo.invoke('ui_report', {message: 'e2e: 準備\\nできた'})"), None)
        self.assertEqual(app.wait_for_log("画面: e2e"), "画面: e2e: 準備\\nできた")
        rejections = app.eval("main", """
            const texts = [];
            for (const [name, args] of [['Snapshot', {}], ['ui_report', {}], ['ui_report', {message: 5}], ['snap', undefined]]) {
              try { await zuvo.invoke(name, args); texts.push('resolved'); } catch (text) { texts.push(text); }
            }
            return texts;""")
        self.assertEqual(rejections, [
            "Command Snapshot not found",
            "command ui_report missing required key message",
            "invalid args `message` for command `ui_report`: invalid type: integer `5`, expected a string",
            "Command snap not found",
        ])
        self.assertEqual(app.stop(signal.SIGTERM), 0)
        self.assertEqual(app.log()[-1], "終了時の保存を済ませた")

    def test_sigint_and_sighup_end_it_the_same_way(self):
        for sig in (signal.SIGINT, signal.SIGHUP):
            with self.subTest(signal=sig.name):
                app = self.start_app()
                app.wait_for_page("main")
                self.assertEqual(app.stop(sig), 0)
                self.assertEqual(app.log()[-1], "終了時の保存を済ませた")

    def test_a_timed_exit_ends_with_code_zero_and_the_exit_line(self):
        for value in ("0", "+1"):
            with self.subTest(ZUVO_QUIT_AFTER=value):
                app = self.start_app(env={"ZUVO_QUIT_AFTER": value})
                self.assertEqual(app.wait_exit(), 0)
                self.assertEqual(app.log()[-1], "終了時の保存を済ませた")

    def test_a_quit_after_value_that_is_no_whole_number_never_ends_the_app(self):
        for value in ("", "-", "-1", "5s", " 5"):
            with self.subTest(ZUVO_QUIT_AFTER=value):
                app = self.start_app(env={"ZUVO_QUIT_AFTER": value})
                app.wait_for_page("main")
                self.assertIsNone(app.process.poll())
                self.assertEqual(app.stop(), 0)

    def test_a_second_start_only_shows_the_first_instances_main_window(self):
        first = self.start_app(env={"ZUVO_START_HIDDEN": ""})
        first.wait_for_page("main")
        self.assertFalse([w for w in x_windows("Zuvo") if geometry(w)["map_state"] == "IsViewable"])
        second = App(env={"ZUVO_START_HIDDEN": ""}, data_dir=first.data_dir, control=False)
        self.addCleanup(second.__exit__)
        second.start()
        self.assertEqual(second.wait_exit(), 0)
        first.wait_for_log("もう一度開かれたので、ウィンドウを出す")
        main = viewable_window("Zuvo")
        self.assertEqual((geometry(main)["width"], geometry(main)["height"]), (1080, 860))
        self.assertIsNone(first.process.poll())
        self.assertEqual(first.stop(), 0)

    def test_settings_open_at_start_when_asked(self):
        app = self.start_app(env={"ZUVO_OPEN_SETTINGS": "", "ZUVO_LOCALE": "en"})
        app.wait_for_page("settings")
        settings = viewable_window("Settings")
        self.assertEqual((geometry(settings)["width"], geometry(settings)["height"]), (600, 720))
        self.assertEqual(app.stop(), 0)

    def test_the_rendering_choice_is_one_line_and_a_software_renderer_draws_without_acceleration(self):
        # Xvfb offers Mesa's software renderer only: the pages are drawn without hardware
        # acceleration, and they work.
        app = self.start_app()
        app.wait_for_page("main")
        self.assertEqual(app.eval("main", "return await zuvo.invoke('ui_report', {message: 'e2e: drawn'})"), None)
        app.wait_for_log("画面: e2e: drawn")
        lines = [entry for entry in app.log() if entry.startswith("rendering: ")]
        self.assertEqual(len(lines), 1, lines)
        self.assertRegex(lines[0], r'^rendering: OpenGL renderer "(llvmpipe|softpipe)[^"]*" is software: '
                                   r'pages drawn without hardware acceleration$')
        self.assertEqual(app.stop(), 0)

    def test_a_page_whose_web_process_dies_is_loaded_again(self):
        app = self.start_app()
        app.wait_for_page("main")
        app.eval("main", "window.__before = true; return true")
        web = wait_until(lambda: [pid for pid in descendant_pids(app.process.pid) if process_name(pid).startswith("WebKitWebProc")],
                         "the main page's web process")
        os.kill(web[0], signal.SIGKILL)
        app.wait_for_log("ページのプロセスが止まったので読み直す: main")
        app.poll("main", "return window.__before === undefined && document.readyState === 'complete' && !!window.zuvo",
                 "the main page loaded again")
        self.assertEqual(app.eval("main", "return await zuvo.invoke('ui_report', {message: 'e2e: back'})"), None)
        app.wait_for_log("画面: e2e: back")
        self.assertEqual(app.stop(), 0)

    def test_a_broken_configuration_exits_101_with_one_line(self):
        broken = os.environ.get("ZUVO_BROKEN_APP")
        if not broken:
            self.skipTest("ZUVO_BROKEN_APP is not set")
        app = self.start_app(binary=broken)
        self.assertEqual(app.wait_exit(), 101)
        lines = [line for line in app.stderr() if line.strip()]
        self.assertEqual(len(lines), 1, lines)
        self.assertTrue(lines[0].startswith("zuvo: creating the generated configuration failed: "), lines)


if __name__ == "__main__":
    unittest.main()
