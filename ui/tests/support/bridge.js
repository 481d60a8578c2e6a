// The test half of the stub bridge: records every call a page makes, answers commands from
// handlers the test gives (fixtures by default), and sends events the way the shell does
// (in order, texts translated into the page's language except in "mesh" and "perf").
import { installStubBridge } from './bridge-page.js';
import { translateTexts } from './dictionaries.js';

// The application's commands; anything else is refused like the shell refuses it.
export const COMMANDS = Object.freeze([
  'snapshot', 'set_settings', 'start_measuring', 'stop_measuring', 'open_settings_window', 'calibrate',
  'calibrate_cancel', 'exercise_start', 'exercise_cancel', 'invite_accept', 'invite_snooze', 'coach_state',
  'coach_close', 'views', 'evidence_list', 'open_source', 'open_store', 'open_page', 'notices', 'i18n',
  'export_day', 'clear_day', 'ui_report',
]);

// Commands whose results carry texts that the shell translates before returning them.
const TRANSLATED_RESULTS = new Set([
  'snapshot', 'set_settings', 'coach_state', 'views', 'evidence_list', 'exercise_start', 'invite_accept',
]);
const UNTRANSLATED_EVENTS = new Set(['mesh', 'perf']);

// A rejection: throw this (or any string) from a handler and the page's promise rejects
// with exactly that text.
export class Rejection {
  constructor(text) {
    this.text = String(text);
  }
}

// A promise with its resolve/reject outside, to hold a reply until the test lets it go.
export function deferred() {
  let resolve;
  let reject;
  const promise = new Promise((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

export class StubBridge {
  // dictionary: the `strings` of the page's language ({} for Japanese).
  constructor({ locale = 'ja', dictionary = {}, platform = 'linux', handlers = {} } = {}) {
    this.locale = locale;
    this.dictionary = dictionary;
    this.platform = platform;
    this.calls = []; // every call in arrival order: { kind, command?, args?, event?, at }
    this.reports = []; // messages of ui_report
    this.page = null;
    // Answers a fetch of the preview scheme: (url) => { status, seq, body: bytes } or
    // null for 204 (no frame held).
    this.preview = () => null;
    this.waiters = new Set();
    this.handlers = {
      i18n: () => this.dictionaryReply(),
      ui_report: ({ message }) => {
        this.reports.push(message);
        return null;
      },
      ...handlers,
    };
  }

  // Installs both halves on a page (before its first navigation).
  async attach(page) {
    this.page = page;
    await page.exposeFunction('__zuvoStubCall', (text) => this.#receive(text));
    await page.addInitScript(installStubBridge);
  }

  // Replaces or adds command handlers: handler(args, bridge) returns the result (or a
  // promise of it); throwing a string or a Rejection rejects the call with that text.
  answer(handlers) {
    Object.assign(this.handlers, handlers);
  }

  // What `i18n` answers: the stub's language now, its dictionary and platform.
  dictionaryReply() {
    return { locale: this.locale, strings: this.dictionary, platform: this.platform };
  }

  // Switches the language the stub answers `i18n` with and translates into.
  setLanguage(locale, dictionary) {
    this.locale = locale;
    this.dictionary = dictionary;
  }

  invocations(command) {
    return this.calls.filter((c) => c.kind === 'invoke' && (command === undefined || c.command === command));
  }

  listened(event) {
    return this.calls.some((c) => c.kind === 'listen' && c.event === event);
  }

  // Sends one event to every listener of the page, in the order of emit calls. Resolves
  // to the number of handlers it reached.
  async emit(event, payload = null) {
    const translated = UNTRANSLATED_EVENTS.has(event) ? payload : translateTexts(payload, this.dictionary);
    return this.page.evaluate(([name, body]) => window.__zuvoStub.deliver(name, body), [event, translated]);
  }

  // Waits (up to timeoutMs) until predicate(bridge) is true; re-checked on every call.
  waitFor(predicate, { timeoutMs = 30000, what = 'a condition on the bridge' } = {}) {
    if (predicate(this)) return Promise.resolve();
    return new Promise((resolve, reject) => {
      const waiter = {
        check: () => {
          if (!predicate(this)) return;
          clearTimeout(waiter.timer);
          this.waiters.delete(waiter);
          resolve();
        },
      };
      waiter.timer = setTimeout(() => {
        this.waiters.delete(waiter);
        reject(new Error(`timed out after ${timeoutMs} ms waiting for ${what}; calls: ${JSON.stringify(this.calls.map(summary))}`));
      }, timeoutMs);
      this.waiters.add(waiter);
    });
  }

  // Waits until the page has invoked `command` at least `count` times.
  waitForInvocations(command, count = 1, options = {}) {
    return this.waitFor((b) => b.invocations(command).length >= count, { what: `${count} × ${command}`, ...options });
  }

  waitForListener(event, options = {}) {
    return this.waitFor((b) => b.listened(event), { what: `a listener of "${event}"`, ...options });
  }

  #notify() {
    for (const waiter of [...this.waiters]) waiter.check();
  }

  async #receive(text) {
    const message = JSON.parse(text);
    const call = { ...message, at: this.calls.length };
    this.calls.push(call);
    this.#notify();
    const envelope = await this.#answer(message);
    call.answer = envelope;
    this.#notify(); // handlers may have changed what waiters look at (reports)
    return JSON.stringify(envelope);
  }

  async #answer(message) {
    switch (message.kind) {
      case 'listen':
      case 'unlisten':
      case 'drag':
      case 'maximise':
        return { ok: true, value: null };
      case 'preview': {
        const frame = (await this.preview(message.url, this)) || { status: 204 };
        const body = frame.body ? Buffer.from(frame.body).toString('base64') : null;
        return { ok: true, value: { status: frame.status ?? 200, seq: frame.seq ?? 0, body } };
      }
      case 'invoke':
        break;
      default:
        return { ok: false, error: `${message.kind} is not allowed` };
    }
    const { command, args } = message;
    if (!COMMANDS.includes(command)) return { ok: false, error: `unknown command: ${command}` };
    if (args === null || typeof args !== 'object' || Array.isArray(args)) {
      return { ok: false, error: `${command}: the arguments are not an object` };
    }
    const handler = this.handlers[command];
    if (!handler) return { ok: false, error: `the stub has no answer for ${command}` };
    try {
      let value = await handler(args, this);
      if (value === undefined) value = null;
      if (TRANSLATED_RESULTS.has(command)) value = translateTexts(value, this.dictionary);
      return { ok: true, value };
    } catch (failure) {
      if (failure instanceof Rejection) return { ok: false, error: failure.text };
      if (typeof failure === 'string') return { ok: false, error: failure };
      return { ok: false, error: `the stub's handler for ${command} failed: ${failure?.stack || failure}` };
    }
  }
}

function summary(call) {
  if (call.kind === 'invoke') return `${call.command}`;
  if (call.kind === 'preview') return `preview ${call.url}`;
  if (call.kind === 'listen' || call.kind === 'unlisten') return `${call.kind} ${call.event}`;
  return call.kind;
}
