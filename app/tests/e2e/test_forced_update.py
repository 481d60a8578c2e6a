"""The forced update in the real shell: a loopback server says that this version is too old
while a run goes and the coach panel and settings window are open; then a restart with the
server gone still blocks, from the copy of the document kept in the data folder."""
import http.server
import json
import os
import shutil
import tempfile
import threading
import unittest

from zuvo_harness import JourneyTest, wait_until

DOCUMENT = {"min_version": "99.0.0", "store_url_linux": "https://dorarizavudozo.com/zuvo/"}
VIEW = {"minimumVersion": "99.0.0", "currentVersion": "1.0.0", "storeName": None, "canOpenStore": True}
# The app gives a whole request 8 s; the server answers well within that.
HOLD_BOUND = 6.5


class RequirementsServer:
    """Serves the requirements document on 127.0.0.1. The first answer is held until the test
    releases it (or HOLD_BOUND has passed since the request came), so the test can first set up
    what the update must undo."""

    def __init__(self):
        self.requests = []
        self.release = threading.Event()
        self.released_in_time = None
        server = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                server.requests.append({"path": self.path, "agent": self.headers.get("User-Agent")})
                if server.released_in_time is None:
                    server.released_in_time = server.release.wait(HOLD_BOUND)
                body = json.dumps(DOCUMENT).encode("utf-8")
                self.send_response(200)
                self.send_header("Content-Type", "application/json")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *args):
                pass

        self.http = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.thread = threading.Thread(target=self.http.serve_forever, daemon=True)
        self.thread.start()

    def url(self):
        return f"http://127.0.0.1:{self.http.server_address[1]}/zuvo/app-requirements.json"

    def close(self):
        self.release.set()
        self.http.shutdown()
        self.http.server_close()


class ForcedUpdate(JourneyTest):
    def setUp(self):
        super().setUp()
        self.frames = tempfile.mkdtemp(prefix="zuvo-frames-")
        self.addCleanup(shutil.rmtree, self.frames, True)
        pixels = bytes([120, 120, 120, 255]) * (64 * 48)
        with open(os.path.join(self.frames, "grey.rgba"), "wb") as frame:
            frame.write(pixels)
        with open(os.path.join(self.frames, "index.json"), "w") as index:
            json.dump([{"name": "grey", "width": 64, "height": 48}], index)

    def env(self, url):
        return {"ZUVO_UPDATE_URL": url, "ZUVO_FAKE_FRAMES": self.frames, "ZUVO_LOCALE": "en"}

    def snapshot(self, app):
        return app.eval("main", "return await zuvo.invoke('snapshot')")

    def set_up_before_the_answer(self, app):
        """A run, the coach panel, the settings window and a listener in the main page, all before
        the server answers. False when the answer could not wait for them."""
        try:
            app.wait_for_page("main", timeout=HOLD_BOUND)
            app.eval("main", """window.seenEvents = [];
                for (const name of ["stopped", "update-required"]) {
                  await zuvo.listen(name, event => window.seenEvents.push(event));
                }
                await zuvo.invoke("start_measuring");
                await zuvo.invoke("open_settings_window");
                return true;""", timeout=HOLD_BOUND)
            app.request("open_coach", timeout=HOLD_BOUND, focus=False)
            wait_until(lambda: {"coach", "settings"} <= set(app.windows()), "coach and settings windows",
                       timeout=HOLD_BOUND)
        except (AssertionError, OSError):
            pass
        finally:
            self.server.release.set()
        wait_until(lambda: self.server.released_in_time is not None, "the server's answer")
        return self.server.released_in_time

    def test_the_update_stops_closes_blocks_and_survives_a_restart(self):
        data = tempfile.mkdtemp(prefix="zuvo-data-")
        self.addCleanup(shutil.rmtree, data, True)
        # A loaded machine may start the app too slowly for the server to wait; start afresh
        # then, until the stage is set before the answer.
        for attempt in range(5):
            self.server = RequirementsServer()
            self.addCleanup(self.server.close)
            shutil.rmtree(data, ignore_errors=True)
            os.makedirs(data)
            app = self.start_app(env=self.env(self.server.url()), data_dir=data)
            if self.set_up_before_the_answer(app):
                break
            app.stop()
            self.server.close()
        else:
            self.fail("the app never got ready within the server's wait")

        self.assertEqual(self.server.requests[0]["agent"], "zuvo/1.0.0")
        self.assertEqual(self.server.requests[0]["path"], "/zuvo/app-requirements.json")
        app.wait_for_log("更新の確認: 99.0.0 以上が必要（いま 1.0.0）")

        seen = app.poll("main", "return window.seenEvents.length >= 2 ? window.seenEvents : null",
                        "stopped and update-required in the main page")
        self.assertEqual([event["event"] for event in seen], ["stopped", "update-required"])
        self.assertIsNone(seen[0]["payload"]["message"])
        self.assertEqual(seen[1]["payload"], VIEW)

        wait_until(lambda: not ({"coach", "settings"} & set(app.windows())), "coach and settings to close")
        snapshot = self.snapshot(app)
        self.assertFalse(snapshot["running"])
        self.assertEqual(snapshot["update"], VIEW)

        app.eval("main", "return await zuvo.invoke('start_measuring')")
        self.assertFalse(self.snapshot(app)["running"], "no run while an update is required")
        app.eval("main", "return await zuvo.invoke('open_settings_window')")
        self.assertNotIn("settings", app.windows())

        # The tray's toggle, where a tray item is shown (a build without the tray menu has none).
        if self.desktop.tray_items():
            _, _, entries = self.desktop.tray_menu()
            self.assertIn(("Update required", False), [(label, enabled) for _, label, enabled in entries if label])
        self.assertEqual(app.stop(), 0)

        # The server is gone: the kept document still requires the update at the next start.
        self.server.close()
        again = self.start_app(env=self.env(self.server.url()), data_dir=data)
        again.wait_for_page("main")
        again.wait_for_log("更新の確認: 99.0.0 以上が必要（いま 1.0.0）")
        self.assertEqual(again.poll("main", "const s = await zuvo.invoke('snapshot'); return s.update",
                                    "the update in the snapshot"), VIEW)
        again.eval("main", "return await zuvo.invoke('start_measuring')")
        self.assertFalse(self.snapshot(again)["running"])
        self.assertEqual(again.stop(), 0)


if __name__ == "__main__":
    unittest.main()
