// The main window's page (index.html) under the harness: default answers for the commands
// it sends at start-up, and builders of the events and replies it reads. Each builder
// returns a fresh object; pass overrides for what a test cares about.
//
//   const view = await openMain(harness, { snapshot: makeSnapshot({ running: true }) });
//   await view.bridge.emit('session', liveEvent({ scores: { smile: 0.8 } }));
import { makeSnapshot, habit } from './fixtures.js';

export const MAIN_VIEWPORT = Object.freeze({ width: 1080, height: 860 });

// The report every start-up sends; tests that check for error reports allow it.
export const READY_REPORT = /^画面の準備ができた（/;

export function sourceInfo(overrides = {}) {
  return { id: '/dev/video0', label: 'Integrated Camera', width: 640, height: 480, fps: 30, ...overrides };
}

export function viewsReply(overrides = {}) {
  const { status, summary, ...rest } = overrides;
  return {
    buckets: [],
    habit: habit(),
    nudgeLog: [],
    status: { sinceSmileSec: 0, blinkPerMin: null, furrowDuty: 0, firedCount: 0, ...status },
    summary: {
      presentSec: 0, smileRatio: null, furrowRatio: null, postureRatio: null, blinkPerMin: null, nudges: 0, exercises: 0,
      ...summary,
    },
    ...rest,
  };
}

export function evidenceReply() {
  return { caveat: '', levels: [], findings: [] };
}

// A "live" session event with a face; `present: false` gives the face-lost form.
export function liveEvent(overrides = {}) {
  if (overrides.present === false) {
    return {
      type: 'live', present: false, rel: null, raw: null, scores: null, posture: null, distance: null,
      pitch: null, roll: null, yaw: null, closeness: 1, faceState: 'away', tone: 'plain', ...overrides,
    };
  }
  const { scores, ...rest } = overrides;
  return {
    type: 'live',
    present: true,
    rel: { smile: 0, furrow: 0, squint: 0, frown: 0, browUp: 0, jawOpen: 0, blink: 0 },
    raw: { smile: 0, furrow: 0, squint: 0, frown: 0, browUp: 0, jawOpen: 0, blink: 0 },
    scores: { smile: 0.5, browEase: 0.5, eyeEase: 0.5, mouthEase: 0.5, ...scores },
    posture: null,
    distance: 60,
    pitch: 0,
    roll: 0,
    yaw: 0,
    closeness: 1,
    faceState: 'neutral',
    tone: 'plain',
    ...rest,
  };
}

// 478 landmark points [x, y] (fractions of the frame), from place(index) -> [x, y].
export function meshPoints(place) {
  return Array.from({ length: 478 }, (_, i) => place(i).map((v) => Math.round(v * 10000) / 10000));
}

// Opens index.html with answers for snapshot, views, evidence_list and notices, and waits
// until start-up has registered its listeners and drawn its first snapshot (it asks for the
// views right after), so events reach the page from then on.
// options: those of harness.open, plus `views` (reply or function of args) and `evidence`.
export async function openMain(harness, options = {}) {
  const { views, evidence, handlers, ...rest } = options;
  let snapshot = options.snapshot ?? makeSnapshot();
  const view = await harness.open('index.html', {
    viewport: MAIN_VIEWPORT,
    ...rest,
    snapshot,
    handlers: {
      snapshot: () => snapshot,
      views: typeof views === 'function' ? views : () => views ?? viewsReply(),
      evidence_list: () => evidence ?? evidenceReply(),
      notices: () => 'notices text',
      start_measuring: () => null,
      stop_measuring: () => null,
      open_settings_window: () => null,
      open_page: () => false,
      open_store: () => false,
      calibrate: () => false,
      calibrate_cancel: () => null,
      exercise_cancel: () => null,
      ...handlers,
    },
  });
  // The snapshot the stub answers from here on (what the back end would say now).
  view.setSnapshot = (next) => {
    snapshot = next;
  };
  await view.bridge.waitForInvocations('views');
  return view;
}

// Text of an element of the page, by id.
export function text(view, id) {
  return view.page.evaluate((elementId) => document.getElementById(elementId).textContent, id);
}

// Waits until the element's text equals `expected`.
export async function waitText(view, id, expected, timeout = 60000) {
  await view.page
    .waitForFunction(([elementId, want]) => document.getElementById(elementId)?.textContent === want, [id, expected], { timeout })
    .catch(async (error) => {
      throw new Error(`#${id} never read ${JSON.stringify(expected)}; it reads ${JSON.stringify(await text(view, id))} (${error.message})`);
    });
}

// Waits until the page has sent a ui_report whose message passes `match`.
export function waitReport(view, match, timeoutMs = 60000) {
  return view.bridge.waitFor((b) => b.invocations('ui_report').some((c) => match(c.args.message)), {
    what: 'a ui_report',
    timeoutMs,
  });
}

// Makes the page's document read as hidden or shown, as a window hidden or shown again would,
// and tells the page.
export const setHidden = (view, hidden) =>
  view.page.evaluate((value) => {
    window.pageHidden = value;
    Object.defineProperty(document, 'hidden', { configurable: true, get: () => window.pageHidden });
    Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => (window.pageHidden ? 'hidden' : 'visible') });
    document.dispatchEvent(new Event('visibilitychange'));
  }, hidden);
