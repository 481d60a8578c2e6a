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

from test_measuring import LONG
from zuvo_harness import JourneyTest, recorded_photo, wait_until

FINE = {"min_version": "1.0.0", "store_url_linux": "https://dorarizavudozo.com/zuvo/"}
DOCUMENT = {"min_version": "99.0.0", "store_url_linux": "https://dorarizavudozo.com/zuvo/"}
VIEW = {"minimumVersion": "99.0.0", "currentVersion": "1.0.0", "storeName": None, "canOpenStore": True}


class RequirementsServer:
    """Serves the requirements document on 127.0.0.1, at once: this version is fine until the
    test says otherwise (`require_update`), then it is too old."""

    def __init__(self):
        self.requests = []
        self.required = threading.Event()
        server = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                server.requests.append({"path": self.path, "agent": self.headers.get("User-Agent")})
                body = json.dumps(DOCUMENT if server.required.is_set() else FINE).encode("utf-8")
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

    def require_update(self):
        self.required.set()

    def close(self):
        self.http.shutdown()
        self.http.server_close()


class ForcedUpdate(JourneyTest):
    def setUp(self):
        super().setUp()
        scratch = tempfile.mkdtemp(prefix="zuvo-forced-update-")
        self.addCleanup(shutil.rmtree, scratch, True)
        # A face, so that a routine keeps the coach panel open until the update closes it.
        self.frames = recorded_photo(os.path.join(scratch, "frames"), "london-064-neutral", 320)

    def env(self, url):
        return {"ZUVO_UPDATE_URL": url, "ZUVO_FAKE_FRAMES": self.frames, "ZUVO_LOCALE": "en"}

    def snapshot(self, app):
        return app.eval("main", "return await zuvo.invoke('snapshot')")

    def set_the_stage(self, app):
        """A run with a routine, the coach panel, the settings window and a listener in the main
        page, all while this version is still fine."""
        app.wait_for_page("main")
        app.eval("main", """window.seenEvents = [];
            for (const name of ["stopped", "update-required"]) {
              await zuvo.listen(name, event => window.seenEvents.push(event));
            }
            await zuvo.invoke("start_measuring");
            return true;""")
        app.poll("main", "return (await zuvo.invoke('snapshot')).source !== null", "measuring to start", LONG)
        self.assertIsNotNone(app.eval("main", "return await zuvo.invoke('exercise_start', { routine: 'neck' })"))
        app.eval("main", "return await zuvo.invoke('open_settings_window')")
        app.request("open_coach", focus=False)
        app.wait_for_page("settings")
        app.wait_for_page("coach")
        app.poll("coach", "return document.getElementById('card').dataset.mode === 'exercise'", "the panel's routine")
        self.assertEqual(sorted(app.windows()), ["coach", "main", "settings"])

    def test_the_update_stops_closes_blocks_and_survives_a_restart(self):
        data = tempfile.mkdtemp(prefix="zuvo-data-")
        self.addCleanup(shutil.rmtree, data, True)
        self.server = RequirementsServer()
        self.addCleanup(self.server.close)
        app = self.start_app(env=self.env(self.server.url()), data_dir=data)
        app.wait_for_log("更新の確認: このまま使える（いま 1.0.0）", timeout=LONG)
        self.set_the_stage(app)
        # The app checks at start and every six hours; the test control asks it to check now.
        self.server.require_update()
        app.request("check_requirements")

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
