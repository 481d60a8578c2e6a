// Screenshots of every window and dialog of the pages, for people to look at: the main window
// stopped and measuring, the care and calibration dialogs, the three first-run steps, the
// timeline with its tooltip and table, the licence and update dialogs, the coach panel's three
// views and the settings window, in each language, colour scheme and screen size asked for.
// It asserts nothing; it writes PNG files. Run from anywhere:
//
//   node ui/tests/tools/page-shots.mjs --help
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { parseArgs } from 'node:util';
import { startHarness } from '../support/harness.js';
import { makeSnapshot, habit } from '../support/fixtures.js';
import { REPO_ROOT } from '../support/server.js';
import { openMain, sourceInfo, liveEvent, viewsReply, meshPoints } from '../support/main-page.js';
import { exerciseEvent, exerciseState, invitationHandlers, runningSnapshot } from '../support/care.js';
import { wholeDay, readChart, hoverAt } from '../support/chart.js';
import { CONTOURS } from '../../src/contours.js';

// The main window's inner size on each screen: its default 1080 × 860 where that fits, the
// screen less the desktop's panel and the title bar where it does not, and a window dragged
// down to one column.
const SIZES = Object.freeze({
  '1920x1080': { width: 1080, height: 860 },
  '1366x768': { width: 1080, height: 690 },
  narrow: { width: 700, height: 690 },
});
const SETTINGS_VIEWPORT = Object.freeze({ width: 600, height: 720 });
const PANEL_VIEWPORT = Object.freeze({ width: 320, height: 420 });
const WINDOWS = Object.freeze(['main', 'care', 'guide', 'timeline', 'dialogs', 'coach', 'settings']);

const HELP = `usage: node ui/tests/tools/page-shots.mjs [options]

Writes screenshots of the pages (served from ui/, against the page tests' stub bridge) to
build/page-shots/ (or --out). Nothing is asserted: look at the files.

options:
  --locales LIST   comma-separated languages (default ja,en,de,zh-Hant)
  --schemes LIST   light,dark (default both)
  --sizes LIST     ${Object.keys(SIZES).join(',')} (default all): the main window's size
                   on that screen; the coach panel and the settings window have one size
  --windows LIST   ${WINDOWS.join(',')} (default all)
  --out DIR        where the files go (default build/page-shots)
  --help           this text

File names: <window>-<locale>-<scheme>[-<size>].png`;

function options() {
  const { values } = parseArgs({
    options: {
      locales: { type: 'string', default: 'ja,en,de,zh-Hant' },
      schemes: { type: 'string', default: 'light,dark' },
      sizes: { type: 'string', default: Object.keys(SIZES).join(',') },
      windows: { type: 'string', default: WINDOWS.join(',') },
      out: { type: 'string', default: join(REPO_ROOT, 'build', 'page-shots') },
      help: { type: 'boolean', default: false },
    },
  });
  const list = (text) => text.split(',').map((s) => s.trim()).filter(Boolean);
  const sizes = list(values.sizes);
  const unknown = sizes.filter((s) => !SIZES[s]).concat(list(values.windows).filter((w) => !WINDOWS.includes(w)));
  if (unknown.length) throw new Error(`unknown size or window: ${unknown.join(', ')}\n\n${HELP}`);
  return {
    help: values.help, out: values.out, locales: list(values.locales), schemes: list(values.schemes), sizes,
    windows: new Set(list(values.windows)),
  };
}

// A soft picture with a face-coloured oval stands in for the camera.
async function cameraFrame(browser) {
  const page = await browser.newPage();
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
  await page.close();
  return Buffer.from(bytes);
}

// Contour points laid out as a face over the oval of cameraFrame.
function drawnFace() {
  const place = new Map();
  const groups = [
    { count: 40, cx: 0.5, cy: 0.64, rx: 0.08, ry: 0.035 },
    { count: 16, cx: 0.58, cy: 0.43, rx: 0.05, ry: 0.02 },
    { count: 8, cx: 0.58, cy: 0.37, rx: 0.06, ry: 0.015 },
    { count: 16, cx: 0.42, cy: 0.43, rx: 0.05, ry: 0.02 },
    { count: 8, cx: 0.42, cy: 0.37, rx: 0.06, ry: 0.015 },
    { count: 36, cx: 0.5, cy: 0.5, rx: 0.19, ry: 0.33 },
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

const DAY_SUMMARY = {
  presentSec: 8280, smileRatio: 0.31, furrowRatio: 0.12, postureRatio: 0.64, blinkPerMin: 14.2, nudges: 3, exercises: 1,
};
// Today from 07:00 to 17:55 in five-minute bins, with a lunch break.
const DAY = wholeDay().slice(7 * 12, 18 * 12);

const dayViews = ({ range } = {}) => viewsReply({
  buckets: range === 'day' ? DAY : [],
  summary: DAY_SUMMARY,
  status: { sinceSmileSec: 95, blinkPerMin: 17.4 },
  habit: habit({ today: 2, streak: 3, nextInviteSec: 1500 }),
  nudgeLog: [{ t: Date.UTC(2026, 11, 17, 9, 12), title: '眉間に力が入り続けています' }],
});

// Every animation at its resting frame, so shots compare between runs.
const still = { animations: 'disabled' };

async function shootMain(harness, frame, shot, base) {
  // Stopped, the first screen and the whole page.
  let view = await openMain(harness, { ...base, views: dayViews });
  await view.page.waitForFunction(() => document.getElementById('sumPresent').textContent !== '–');
  await shot(view.page, 'main-stopped');
  await shot(view.page, 'main-stopped-full', { fullPage: true });
  await view.close();

  // Measuring, with a preview, contours, gauges and tiles.
  const snapshot = runningSnapshot({ baselineAt: 1700000000000, baselineHasRange: true, baselineHasHead: true, baselineCount: 1 });
  view = await openMain(harness, {
    ...base, snapshot, views: dayViews,
    handlers: { exercise_start: ({ routine }) => exerciseState(routine), calibrate: () => true },
  });
  view.bridge.preview = () => ({ status: 200, seq: 7, body: frame });
  await view.bridge.emit('started', { source: sourceInfo(), note: null, baselineAt: 1700000000000 });
  await view.bridge.emit('mesh', { points: drawnFace(), seq: 7 });
  await view.bridge.emit('session', liveEvent({
    faceState: 'smile',
    scores: { smile: 0.72, browEase: 0.81, eyeEase: 0.44, mouthEase: 0.66 },
    posture: { score: 0.62, issue: 'lean' },
    distance: 48.6, closeness: 1.12, pitch: 8.4, roll: -2.2, yaw: 4.9,
  }));
  await view.bridge.emit('session', { type: 'second', sample: {}, status: { sinceSmileSec: 95, blinkPerMin: 17.4, furrowDuty: 0, firedCount: 0 } });
  await view.bridge.emit('perf', { inferMs: 11.46, fps: 15 });
  await view.page.waitForFunction(() => document.getElementById('stageMsg').hidden && document.getElementById('sinceSmile').textContent !== '–');
  await view.page.waitForFunction(() => {
    const c = document.getElementById('overlay');
    return c.getContext('2d').getImageData(c.width / 2, c.height / 2, 1, 1).data[3] === 255;
  });
  await shot(view.page, 'main-measuring');
  await shot(view.page, 'main-measuring-full', { fullPage: true });
  return view;
}

async function shootCare(view, shot) {
  await view.page.evaluate(() => { document.getElementById('care').open = true; });
  await shot(view.page, 'care-routines-full', { fullPage: true });
  await view.page.click('[data-routine="face"]');
  await view.page.waitForFunction(() => document.getElementById('careDlg').open);
  await view.bridge.emit('session', exerciseEvent('face', 0, 0.6));
  await shot(view.page, 'care');
  await view.page.click('#careQuit');
  await view.page.waitForFunction(() => !document.getElementById('careDlg').open);
  await view.page.click('#calibBtn');
  await view.page.waitForFunction(() => document.getElementById('careDlg').open);
  await shot(view.page, 'calibration');
  await view.page.click('#careQuit');
  await view.page.waitForFunction(() => !document.getElementById('careDlg').open);
}

async function shootGuide(harness, shot, base) {
  const view = await openMain(harness, { ...base, snapshot: makeSnapshot({ settings: { onboarded: false } }) });
  await view.page.waitForFunction(() => document.getElementById('onboard').open);
  for (let step = 0; step < 3; step += 1) {
    await shot(view.page, `guide-${step}`);
    if (step < 2) await view.page.click('#obNext');
  }
  await view.close();
}

async function shootTimeline(harness, shot, base) {
  const view = await openMain(harness, { ...base, views: dayViews });
  await view.page.click('[data-range="day"]');
  await view.page.waitForFunction(() => document.querySelector('#chart svg') !== null);
  await view.page.evaluate(() => { document.getElementById('tableView').open = true; });
  const card = view.page.locator('.card', { has: view.page.locator('#chart') });
  await card.scrollIntoViewIfNeeded();
  const drawn = await readChart(view);
  await hoverAt(view, drawn.gutter + ((drawn.gridEnd - drawn.gutter) * 40.5) / DAY.length);
  await view.page.waitForFunction(() => !document.querySelector('.chart-tooltip').hidden);
  await shot(card, 'timeline');
  await view.close();
}

async function shootDialogs(harness, shot, base) {
  let view = await openMain(harness, {
    ...base,
    handlers: { notices: () => 'Zuvo\n\nThis product includes software developed by others.\n\n'.repeat(40) },
  });
  await view.page.click('#noticesBtn');
  await view.page.waitForFunction(() => document.getElementById('noticesText').textContent !== '');
  await shot(view.page, 'licence');
  await view.close();
  view = await openMain(harness, { ...base, snapshot: makeSnapshot({ update: { storeName: null, canOpenStore: true } }) });
  await view.page.waitForFunction(() => document.getElementById('updateDlg').open);
  await shot(view.page, 'update');
  await view.close();
}

async function shootCoach(harness, shot, base) {
  const view = await harness.open('coach.html', {
    ...base,
    viewport: PANEL_VIEWPORT,
    waitReady: false,
    handlers: invitationHandlers(),
  });
  await view.page.waitForFunction(() => getComputedStyle(document.getElementById('card')).opacity === '1');
  await shot(view.page, 'coach-invite');
  await view.page.click('#startBtn');
  await view.page.waitForFunction(() => document.getElementById('card').dataset.mode === 'exercise');
  await view.bridge.emit('session', exerciseEvent('face', 0, 0.6));
  await shot(view.page, 'coach-exercise');
  await view.bridge.emit('session', { type: 'exerciseDone', routine: 'face', elapsedMs: 11400, today: 3, streak: 2 });
  await view.page.waitForFunction(() => document.getElementById('card').dataset.mode === 'done');
  await shot(view.page, 'coach-done');
  await view.close();
}

async function shootSettings(harness, shot, base) {
  const view = await harness.open('settings.html', { ...base, viewport: SETTINGS_VIEWPORT, snapshot: makeSnapshot() });
  await view.page.waitForFunction(() => document.getElementById('thSmileVal').textContent !== '–');
  await shot(view.page, 'settings');
  await shot(view.page, 'settings-full', { fullPage: true });
  await view.page.click('#clearBtn');
  await view.page.locator('#clearBtn').scrollIntoViewIfNeeded();
  await shot(view.page, 'settings-clear-armed');
  await view.close();
}

async function main() {
  const opts = options();
  if (opts.help) {
    console.log(HELP);
    return;
  }
  mkdirSync(opts.out, { recursive: true });
  const harness = await startHarness();
  let count = 0;
  try {
    const frame = await cameraFrame(harness.browser);
    for (const locale of opts.locales) {
      for (const colorScheme of opts.schemes) {
        const base = { locale, colorScheme, reducedMotion: 'reduce' };
        const shooter = (suffix) => async (target, name, extra = {}) => {
          const path = join(opts.out, `${name}-${locale}-${colorScheme}${suffix}.png`);
          await target.screenshot({ path, ...still, ...extra });
          count += 1;
        };
        const once = shooter('');
        if (opts.windows.has('coach')) await shootCoach(harness, once, base);
        if (opts.windows.has('settings')) await shootSettings(harness, once, base);
        for (const size of opts.sizes) {
          const shot = shooter(`-${size}`);
          const sized = { ...base, viewport: SIZES[size] };
          if (opts.windows.has('main') || opts.windows.has('care')) {
            const view = await shootMain(harness, frame, shot, sized);
            if (opts.windows.has('care')) await shootCare(view, shot);
            await view.close();
          }
          if (opts.windows.has('guide')) await shootGuide(harness, shot, sized);
          if (opts.windows.has('timeline')) await shootTimeline(harness, shot, sized);
          if (opts.windows.has('dialogs')) await shootDialogs(harness, shot, sized);
        }
        console.log(`${locale} ${colorScheme}: ${count} shots so far`);
      }
    }
  } finally {
    await harness.close();
  }
  console.log(`${count} screenshots in ${opts.out}`);
}

main().catch((error) => {
  console.error(error);
  process.exitCode = 1;
});
