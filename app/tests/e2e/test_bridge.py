"""The script bridge in the real shell: who may use it, what it offers, how events arrive,
and the pages' policy and navigation limits."""
import json
import unittest

from zuvo_harness import JourneyTest, wait_until

FOREIGN = "http://127.0.0.1:9/"


class Bridge(JourneyTest):
    def setUp(self):
        super().setUp()
        self.app = self.start_app()
        self.app.wait_for_page("main")

    def test_a_page_of_another_origin_gets_no_bridge_and_cannot_post_to_the_handler(self):
        self.app.request("load_foreign", window="main", base=FOREIGN,
                         html="<!doctype html><title>elsewhere</title><p>elsewhere</p>")
        wait_until(lambda: self.app.uri("main") == FOREIGN, "the foreign page")
        self.app.poll("main", "return location.href === '" + FOREIGN + "' && document.readyState === 'complete'",
                      "the foreign page to load")
        self.assertEqual(self.app.eval("main", "return typeof window.zuvo"), "undefined")
        reply = self.app.eval("main", """
            const handler = window.webkit.messageHandlers.zuvo;
            return await handler.postMessage({kind: 'invoke', command: 'ui_report', args: {message: 'e2e: foreign'}});""")
        self.assertEqual(json.loads(reply), {"ok": False, "error": f"the page `{FOREIGN}` may not use the bridge"})
        self.app.eval("main", "return await window.webkit.messageHandlers.zuvo.postMessage({kind: 'listen', event: 'x'})")
        self.assertFalse([line for line in self.app.log() if "e2e: foreign" in line])

    def test_the_app_page_cannot_navigate_away_or_open_windows(self):
        self.app.eval("main", "location.href = 'https://example.com/'; return true")
        self.app.wait_for_log("ページの移動を断った: https://example.com/")
        self.assertEqual(self.app.uri("main"), "zuvo://localhost/index.html")
        self.assertIsNone(self.app.eval("main", "return window.open('https://example.com/') === null ? null : 'opened'"))
        self.assertEqual(self.app.windows(), ["main"])

    def test_only_the_allowed_kinds_of_call_pass(self):
        replies = self.app.eval("main", """
            const post = (message) => window.webkit.messageHandlers.zuvo.postMessage(message).then(JSON.parse);
            return [await post({kind: 'close'}), await post({kind: 'setTitle', title: 'x'}), await post('invoke'),
                    await post({kind: 'invoke', command: 'ui_report', args: {message: 'e2e: direct'}})];""")
        self.assertEqual(replies, [
            {"ok": False, "error": "`close` is not allowed"},
            {"ok": False, "error": "`setTitle` is not allowed"},
            {"ok": False, "error": "the message is not a bridge call"},
            {"ok": True, "value": None},
        ])

    def test_a_string_with_a_lone_surrogate_is_refused_by_what_is_wrong(self):
        refusal = "the message holds text that is not valid Unicode (a lone surrogate)"
        replies = self.app.eval("main", """
            const texts = [];
            for (const message of ['a\\ud800b', '\\udfff']) {
              try { await zuvo.invoke('ui_report', {message}); texts.push('resolved'); } catch (text) { texts.push(text); }
            }
            const direct = await window.webkit.messageHandlers.zuvo.postMessage({kind: '\\ud83d'});
            return [...texts, JSON.parse(direct)];""")
        self.assertEqual(replies, [refusal, refusal, {"ok": False, "error": refusal}])

    def test_the_bridge_object_is_frozen_and_builds_scheme_addresses_locally(self):
        self.assertEqual(self.app.eval("main", """
            return [Object.isFrozen(window.zuvo), Object.keys(window.zuvo).sort(),
                    zuvo.schemeUrl('latest', 'zozodived'), zuvo.schemeUrl('src/app.js', 'zuvo')];"""),
                         [True, ["invoke", "listen", "schemeUrl"], "zozodived://localhost/latest",
                          "zuvo://localhost/src/app.js"])

    def test_events_reach_listening_pages_in_order_and_stop_after_unlisten(self):
        self.app.eval("main", """
            window.__got = [];
            window.__unlisten = await zuvo.listen('e2e-order', (message) => window.__got.push(message));
            return true;""")
        for n in range(40):
            self.app.request("emit", event="e2e-order", payload={"n": n, "text": "\u2028</script>"})
        got = wait_until(lambda: (lambda g: g if len(g) >= 40 else None)(self.app.eval("main", "return window.__got")),
                         "forty events")
        self.assertEqual([message["payload"]["n"] for message in got], list(range(40)))
        self.assertEqual(got[0], {"event": "e2e-order", "payload": {"n": 0, "text": "\u2028</script>"}})
        # After unlisten, an event sent before a later marker never arrives.
        self.app.eval("main", "window.__unlisten(); return true")
        self.app.request("emit", event="e2e-order", payload={"n": 99})
        self.app.eval("main", "window.__marker = false; await zuvo.listen('e2e-marker2', () => { window.__marker = true; }); return true")
        self.app.request("emit", event="e2e-marker2", payload=None)
        wait_until(lambda: self.app.eval("main", "return window.__marker"), "the marker event")
        self.assertEqual(len(self.app.eval("main", "return window.__got")), 40)

    def test_pages_come_with_the_policy_header_and_script_media_types(self):
        served = self.app.eval("main", """
            const head = async (path) => { const r = await fetch(path, {cache: 'no-store'});
              return [r.status, r.headers.get('content-type'), r.headers.get('content-security-policy')]; };
            return [await head('/'), await head('/index.html'), await head('/src/app.js'), await head('/Index.html')];""")
        policy = ("default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data: blob:; "
                  "connect-src zuvo: zozodived:; script-src 'self'")
        self.assertEqual(served[0], [200, "text/html; charset=utf-8", policy])
        self.assertEqual(served[1], served[0])
        self.assertEqual(served[2], [200, "text/javascript; charset=utf-8", None])
        self.assertEqual(served[3][0], 404)
        ran = self.app.eval("main", """
            const script = document.createElement('script');
            script.textContent = 'window.__inline = true';
            document.body.append(script);
            await new Promise((resolve) => setTimeout(resolve, 0));
            return window.__inline === true;""")
        self.assertFalse(ran)


if __name__ == "__main__":
    unittest.main()
