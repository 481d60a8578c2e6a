// Screenshots of every window and dialog of the pages, for people to look at: the main window
// stopped and measuring, the care and calibration dialogs, the three first-run steps, the
// timeline with its tooltip and table, the licence and update dialogs, the coach panel's three
// views and its longest invitation, and the settings window, in each language, colour scheme
// and screen size asked for.
// It asserts nothing; it writes PNG files. Run from anywhere:
//
//   node ui/tests/tools/page-shots.mjs --help
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { parseArgs } from 'node:util';
import { startHarness } from '../support/harness.js';
import { makeSnapshot } from '../support/fixtures.js';
import { REPO_ROOT } from '../support/server.js';
import { openMain, cameraFrame, dayViews, showMeasuring } from '../support/main-page.js';
import { exerciseEvent, exerciseState, invitationHandlers, runningSnapshot } from '../support/care.js';
import { showDayTimeline, workingDay } from '../support/chart.js';
import { longestInvitation } from '../support/coach-texts.js';
import { loadDictionary } from '../support/dictionaries.js';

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

const views = dayViews({ nextInviteSec: 1500 });

// Every animation at its resting frame, so shots compare between runs.
const still = { animations: 'disabled' };

async function shootMain(harness, frame, shot, base) {
  // Stopped, the first screen and the whole page.
  let view = await openMain(harness, { ...base, views });
  await view.page.waitForFunction(() => document.getElementById('sumPresent').textContent !== '–');
  await shot(view.page, 'main-stopped');
  await shot(view.page, 'main-stopped-full', { fullPage: true });
  await view.close();

  // Measuring, with a preview, contours, gauges and tiles.
  const snapshot = runningSnapshot({ baselineAt: 1700000000000, baselineHasRange: true, baselineHasHead: true, baselineCount: 1 });
  view = await openMain(harness, {
    ...base, snapshot, views,
    handlers: { exercise_start: ({ routine }) => exerciseState(routine), calibrate: () => true },
  });
  await showMeasuring(view, frame);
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
  const view = await openMain(harness, { ...base, views });
  const { card } = await showDayTimeline(view, workingDay());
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
  // The longest invitation title with the longest body of the language: the figure at its smallest.
  await view.bridge.emit('session', { type: 'invite', invite: longestInvitation(loadDictionary(base.locale)) });
  await shot(view.page, 'coach-invite-longest');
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
