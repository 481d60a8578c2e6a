// The page half of the stub bridge, injected before any page script (page.addInitScript).
// It defines the same object the shell's user script defines: window.zuvo, frozen, with
// invoke / listen / schemeUrl and the drag-region behaviour, and nothing else the pages
// could use. Every call goes to the test through one exposed binding, which records it
// and answers from the test's fixtures; the test delivers events through
// window.__zuvoStub.deliver, in the order it sends them.
//
// This file is the source of a function that runs in the page: it may use only what a
// page has, and it must not import anything.
export function installStubBridge() {
  const send = (message) => {
    const call = window.__zuvoStubCall;
    return call(JSON.stringify(message)).then((text) => JSON.parse(text));
  };
  const listeners = new Map(); // event name -> array of { id, handler }
  let nextListenerId = 1;

  const invoke = (command, args = {}) => {
    return send({ kind: 'invoke', command, args }).then((envelope) => {
      // A failed command rejects with the plain failure text, never an Error.
      if (!envelope.ok) return Promise.reject(envelope.error);
      return envelope.value;
    });
  };

  const listen = (event, handler) => {
    const id = nextListenerId++;
    return send({ kind: 'listen', event, id }).then((envelope) => {
      if (!envelope.ok) return Promise.reject(envelope.error);
      if (!listeners.has(event)) listeners.set(event, []);
      listeners.get(event).push({ id, handler });
      return () => {
        const list = listeners.get(event) || [];
        const at = list.findIndex((entry) => entry.id === id);
        if (at >= 0) list.splice(at, 1);
        send({ kind: 'unlisten', event, id });
      };
    });
  };

  const schemeUrl = (path, scheme) => `${scheme}://localhost/${path}`;

  // A primary-button press on an element that itself carries the drag-region attribute
  // starts a window drag (its ancestors do not count, so a button inside a title bar stays a
  // button); a double press toggles maximise. Both are bridge calls like any other.
  window.addEventListener('mousedown', (e) => {
    if (e.button !== 0) return;
    const target = e.target instanceof Element ? e.target : null;
    if (!target || !target.hasAttribute('data-zuvo-drag-region')) return;
    send({ kind: e.detail === 2 ? 'maximise' : 'drag' });
  }, true);

  // Chromium has no "zozodived" scheme: a fetch of it is answered by the test (status, X-Seq
  // and a JPEG body), like the shell's preview scheme; anything else goes to the real fetch.
  const realFetch = window.fetch.bind(window);
  window.fetch = (input, init) => {
    const url = typeof input === 'string' ? input : (input && input.url) || String(input);
    if (!url.startsWith('zozodived:')) return realFetch(input, init);
    return send({ kind: 'preview', url, cache: (init && init.cache) || 'default' }).then((envelope) => {
      const { status, seq, body } = envelope.value;
      const headers = { 'Access-Control-Allow-Origin': '*', 'Cache-Control': 'no-store' };
      if (status === 200) {
        headers['Content-Type'] = 'image/jpeg';
        headers['X-Seq'] = String(seq);
      }
      const bytes = body ? Uint8Array.from(atob(body), (c) => c.charCodeAt(0)) : null;
      return new Response(status === 200 ? bytes : null, { status, headers });
    });
  };

  const zuvo = Object.freeze({ invoke, listen, schemeUrl });
  Object.defineProperty(window, 'zuvo', { value: zuvo, writable: false, configurable: false, enumerable: true });

  // The test's side door: deliver one event to this view's listeners, like the shell's
  // evaluate call. A handler that throws reaches the page's error reporter.
  Object.defineProperty(window, '__zuvoStub', {
    value: Object.freeze({
      deliver(event, payload) {
        const list = (listeners.get(event) || []).slice();
        for (const { handler } of list) {
          try {
            handler({ event, payload: payload === undefined ? null : JSON.parse(JSON.stringify(payload)) });
          } catch (error) {
            reportError(error);
          }
        }
        return list.length;
      },
      listenerCount(event) {
        return (listeners.get(event) || []).length;
      },
    }),
    writable: false,
    configurable: false,
  });
}
