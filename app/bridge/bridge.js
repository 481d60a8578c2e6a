// The shell's script bridge, injected at document start into the app's own pages.
// Defines the frozen object window.zuvo: invoke, listen, schemeUrl; turns a primary-button
// press on an element that itself carries data-zuvo-drag-region into a window drag (a
// double press toggles maximise). Only the pressed element counts, not its ancestors, so a
// button inside a title bar stays a button. Every call goes to the shell's message handler "zuvo".
(() => {
  "use strict";
  // Only the app's own pages get the bridge (the shell refuses every other page anyway).
  if (location.protocol !== "zuvo:" || location.host !== "localhost") return;
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.zuvo;
  if (!handler || window.zuvo) return;
  const post = handler.postMessage.bind(handler);
  const parse = JSON.parse;

  // Sends one message; resolves with the reply's value, rejects with its failure text.
  const call = (message) =>
    post(message).then((replyText) => {
      const reply = parse(replyText);
      if (reply.ok) return reply.value;
      throw reply.error;
    }, (error) => {
      throw String(error && error.message ? error.message : error);
    });

  const handlers = new Map();  // event name -> Set of handlers

  const invoke = (command, args) => call({ kind: "invoke", command: String(command), args: args === undefined ? {} : args });

  const listen = (event, handler) => {
    const name = String(event);
    return call({ kind: "listen", event: name }).then(() => {
      let set = handlers.get(name);
      if (!set) {
        set = new Set();
        handlers.set(name, set);
      }
      const entry = (message) => handler(message);
      set.add(entry);
      let listening = true;
      return () => {
        if (!listening) return;
        listening = false;
        set.delete(entry);
        if (set.size === 0 && handlers.get(name) === set) {
          handlers.delete(name);
          call({ kind: "unlisten", event: name }).catch(() => {});
        }
      };
    });
  };

  const schemeUrl = (path, scheme) => String(scheme) + "://localhost/" + String(path);

  // Called by the shell, in order, for every event this page listens to.
  const deliver = (event, payload) => {
    const set = handlers.get(event);
    if (!set) return;
    for (const entry of Array.from(set)) {
      try {
        entry({ event, payload });
      } catch (error) {
        setTimeout(() => { throw error; });
      }
    }
  };
  Object.defineProperty(window, "__zuvoDeliver", { value: deliver, writable: false, configurable: false, enumerable: false });

  const zuvo = Object.freeze({ invoke, listen, schemeUrl });
  Object.defineProperty(window, "zuvo", { value: zuvo, writable: false, configurable: false, enumerable: true });

  document.addEventListener("mousedown", (event) => {
    if (event.button !== 0) return;
    const target = event.target instanceof Element ? event.target : null;
    if (!target || !target.hasAttribute("data-zuvo-drag-region")) return;
    event.preventDefault();
    call({ kind: event.detail === 2 ? "maximise" : "drag" }).catch(() => {});
  }, true);
})();
