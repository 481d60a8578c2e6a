// The main window's page (index.html) under the harness: default answers for the commands
// it sends at start-up, and builders of the events and replies it reads. Each builder
// returns a fresh object; pass overrides for what a test cares about.
//
//   const view = await openMain(harness, { snapshot: makeSnapshot({ running: true }) });
//   await view.bridge.emit('session', liveEvent({ scores: { smile: 0.8 } }));
import { makeSnapshot, habit } from './fixtures.js';
import { workingDay } from './chart.js';
import { CONTOURS } from '../../src/contours.js';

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

// A 640 × 480 JPEG for the preview: a soft two-tone picture with a face-coloured oval in
// the middle, drawn in a page of `browser`.
export async function cameraFrame(browser) {
  const page = await browser.newPage();
  try {
    const bytes = await page.evaluate(async () => {
      const canvas = new OffscreenCanvas(640, 480);
      const ctx = canvas.getContext('2d');
      const gradient = ctx.createLinearGradient(0, 0, 640, 480);
      gradient.addColorStop(0, '#5b6b7a');
      gradient.addColorStop(1, '#a89a8c');
      ctx.fillStyle = gradient;
      ctx.fillRect(0, 0, 640, 480);
      ctx.fillStyle = '#d8b9a0';
      ctx.beginPath();
      ctx.ellipse(320, 240, 120, 160, 0, 0, Math.PI * 2);
      ctx.fill();
      const blob = await canvas.convertToBlob({ type: 'image/jpeg', quality: 0.8 });
      return [...new Uint8Array(await blob.arrayBuffer())];
    });
    return Buffer.from(bytes);
  } finally {
    await page.close();
  }
}

// Landmarks whose contours read as a face over cameraFrame's oval: each contour group's
// points laid around an ellipse in the order its segments visit them.
export function drawnFace() {
  const place = new Map();
  const groups = [
    { count: 40, cx: 0.5, cy: 0.64, rx: 0.08, ry: 0.035 }, // lips
    { count: 16, cx: 0.58, cy: 0.43, rx: 0.05, ry: 0.02 }, // left eye
    { count: 8, cx: 0.58, cy: 0.37, rx: 0.06, ry: 0.015 }, // left eyebrow
    { count: 16, cx: 0.42, cy: 0.43, rx: 0.05, ry: 0.02 }, // right eye
    { count: 8, cx: 0.42, cy: 0.37, rx: 0.06, ry: 0.015 }, // right eyebrow
    { count: 36, cx: 0.5, cy: 0.5, rx: 0.19, ry: 0.33 }, // face oval
  ];
  let at = 0;
  for (const g of groups) {
    const indices = [];
    for (let i = at; i < at + g.count * 2; i += 1) if (!indices.includes(CONTOURS[i])) indices.push(CONTOURS[i]);
    indices.forEach((index, k) => {
      const angle = (k / indices.length) * Math.PI * 2;
      place.set(index, [g.cx + g.rx * Math.cos(angle), g.cy + g.ry * Math.sin(angle)]);
    });
    at += g.count * 2;
  }
  return meshPoints((i) => place.get(i) ?? [0.5, 0.5]);
}

// Brings an open main window into a measuring state with something in every part: the
// preview shows `frame` with drawnFace's contours, the gauges, the pose tiles, the blink and
// smile tiles and the figures have values. Resolves once the stage has drawn the frame.
export async function showMeasuring(view, frame) {
  view.bridge.preview = () => ({ status: 200, seq: 7, body: frame });
  await view.bridge.emit('started', { source: sourceInfo(), note: null, baselineAt: 1700000000000 });
  await view.bridge.emit('mesh', { points: drawnFace(), seq: 7 });
  await view.bridge.emit('session', liveEvent({
    faceState: 'smile',
    scores: { smile: 0.72, browEase: 0.81, eyeEase: 0.44, mouthEase: 0.66 },
    posture: { score: 0.62, issue: 'lean' },
    distance: 48.6,
    closeness: 1.12,
    pitch: 8.4,
    roll: -2.2,
    yaw: 4.9,
  }));
  await view.bridge.emit('session', { type: 'second', sample: {}, status: { sinceSmileSec: 95, blinkPerMin: 17.4, furrowDuty: 0, firedCount: 0 } });
  await view.bridge.emit('perf', { inferMs: 11.46, fps: 15 });
  await view.page.waitForFunction(() => document.getElementById('stageMsg').hidden && document.getElementById('sinceSmile').textContent !== '–');
  await view.page.waitForFunction(() => {
    const c = document.getElementById('overlay');
    return c.getContext('2d').getImageData(c.width / 2, c.height / 2, 1, 1).data[3] === 255;
  });
}

// A day's summary as a views reply gives it: 2 h 18 min seated, with every figure measured.
export const DAY_SUMMARY = Object.freeze({
  presentSec: 8280, smileRatio: 0.31, furrowRatio: 0.12, postureRatio: 0.64, blinkPerMin: 14.2, nudges: 3, exercises: 1,
});

// A `views` answer for a day of measuring: workingDay's bins for the day range (none for
// the others), DAY_SUMMARY, a smile 95 s ago, a blink rate, one nudge, and the habit of
// habit({ today: 2, streak: 3 }) with `habitOverrides` laid over it.
export function dayViews(habitOverrides = {}) {
  const day = workingDay();
  return ({ range } = {}) => viewsReply({
    buckets: range === 'day' ? day : [],
    summary: DAY_SUMMARY,
    status: { sinceSmileSec: 95, blinkPerMin: 17.4 },
    habit: habit({ today: 2, streak: 3, ...habitOverrides }),
    nudgeLog: [{ t: Date.UTC(2026, 11, 17, 9, 12), title: '眉間に力が入り続けています' }],
  });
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
