// Every visible text of every page reaches 4.5:1 against what is behind it (3:1 when large),
// in the light and the dark scheme: the main window in its states and dialogs, the coach
// panel's three views and the settings window. support/contrast.js says how a text's
// colour and its background are found (gradients by their worst stop, the drifting blobs at
// their centre colour).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startHarness } from './support/harness.js';
import { makeSnapshot } from './support/fixtures.js';
import { openMain, liveEvent, dayViews, sourceInfo, READY_REPORT } from './support/main-page.js';
import { exerciseEvent, exerciseState, evidenceFixture, invitationHandlers, runningSnapshot } from './support/care.js';
import { workingDay, readChart, hoverAt } from './support/chart.js';
import { lowContrastTexts } from './support/contrast.js';

let harness;
before(async () => { harness = await startHarness(); });
after(async () => { await harness?.close(); });

const SCHEMES = ['light', 'dark'];
const DAY = workingDay();
const views = dayViews();

// Checks the page at rest: after every entry animation and transition has ended (the
// endless drifts of the blobs move no colour).
async function check(view, what) {
  await view.page.evaluate(() => Promise.all(document.getAnimations()
    .filter((animation) => animation.effect?.getTiming().iterations !== Infinity)
    .map((animation) => animation.finished.catch(() => null))));
  assert.deepEqual(await lowContrastTexts(view.page), [], what);
}

// Opens every disclosure of the main page and shows the day's chart with its tooltip, so
// their texts are on screen too.
async function unfold(view) {
  await view.page.click('[data-range="day"]');
  await view.page.waitForFunction(() => document.querySelector('#chart svg') !== null);
  await view.page.evaluate(() => {
    for (const id of ['care', 'tableView', 'evidence']) document.getElementById(id).open = true;
  });
  await view.page.locator('#chart').scrollIntoViewIfNeeded();
  const drawn = await readChart(view);
  await hoverAt(view, drawn.gutter + ((drawn.gridEnd - drawn.gutter) * 40.5) / DAY.length);
  await view.page.waitForFunction(() => !document.querySelector('.chart-tooltip').hidden);
}

for (const colorScheme of SCHEMES) {
  test(`the main window's texts stopped and measuring, every part unfolded (${colorScheme})`, async () => {
    const stopped = await openMain(harness, { colorScheme, views, evidence: evidenceFixture() });
    await waitSummary(stopped);
    await unfold(stopped);
    await check(stopped, 'stopped');
    stopped.assertClean([READY_REPORT]);
    await stopped.close();

    const running = await openMain(harness, {
      colorScheme, views, evidence: evidenceFixture(),
      snapshot: runningSnapshot({ baselineAt: 1700000000000, baselineHasRange: true, baselineHasHead: true, baselineCount: 1 }),
    });
    await running.bridge.emit('started', { source: sourceInfo(), note: null, baselineAt: 1700000000000 });
    await running.bridge.emit('session', liveEvent({ posture: { score: 0.62, issue: 'lean' }, distance: 48.6, closeness: 1.12 }));
    await running.bridge.emit('perf', { inferMs: 11.46, fps: 15 });
    await running.page.waitForFunction(() => document.getElementById('distance').textContent !== '–');
    await unfold(running);
    await check(running, 'measuring');
    running.assertClean([READY_REPORT]);
    await running.close();
  });

  test(`the main window's dialogs: first-run steps, care, calibration, licence, update (${colorScheme})`, async () => {
    const guide = await openMain(harness, { colorScheme, snapshot: makeSnapshot({ settings: { onboarded: false } }) });
    await guide.page.waitForFunction(() => document.getElementById('onboard').open);
    for (const step of [0, 1, 2]) {
      await check(guide, `first-run step ${step}`);
      if (step < 2) await guide.page.click('#obNext');
    }
    await guide.close();

    const main = await openMain(harness, {
      colorScheme, views, snapshot: runningSnapshot(),
      handlers: { exercise_start: ({ routine }) => exerciseState(routine), calibrate: () => true, notices: () => 'Zuvo\n\nlicence text' },
    });
    await main.page.evaluate(() => { document.getElementById('care').open = true; });
    await main.page.click('[data-routine="face"]');
    await main.bridge.emit('session', exerciseEvent('face', 0, 0.6));
    await main.page.waitForFunction(() => document.getElementById('careDlg').open);
    await check(main, 'care dialog');
    await main.bridge.emit('session', { type: 'exerciseDone', routine: 'face', elapsedMs: 17600, today: 2, streak: 3 });
    await check(main, 'care dialog, the end');
    // The end view closes the dialog by itself after a few seconds, which a loaded machine
    // may already have reached.
    await main.page.evaluate(() => { if (document.getElementById('careDlg').open) document.getElementById('careQuit').click(); });
    await main.page.waitForFunction(() => !document.getElementById('careDlg').open);
    await main.page.click('#calibBtn');
    await main.page.waitForFunction(() => document.getElementById('careDlg').open);
    await check(main, 'calibration');
    await main.page.click('#careQuit');
    await main.page.waitForFunction(() => !document.getElementById('careDlg').open);
    await main.page.click('#noticesBtn');
    await main.page.waitForFunction(() => document.getElementById('noticesText').textContent !== '');
    await check(main, 'licence');
    await main.close();

    const update = await openMain(harness, { colorScheme, snapshot: makeSnapshot({ update: { storeName: null, canOpenStore: true } }) });
    await update.page.waitForFunction(() => document.getElementById('updateDlg').open);
    await check(update, 'update');
    await update.close();
  });

  test(`the coach panel's invitation, routine step and end (${colorScheme})`, async () => {
    const view = await harness.open('coach.html', {
      colorScheme,
      viewport: { width: 320, height: 420 },
      waitReady: false,
      handlers: invitationHandlers(),
      reducedMotion: 'reduce',
    });
    const settled = () => view.page.waitForFunction(() => getComputedStyle(document.getElementById('card')).opacity === '1');
    await settled();
    await check(view, 'invitation');
    await view.page.click('#startBtn');
    await view.page.waitForFunction(() => document.getElementById('card').dataset.mode === 'exercise');
    await view.bridge.emit('session', exerciseEvent('face', 0, 0.6));
    await check(view, 'routine step');
    await view.bridge.emit('session', { type: 'exerciseDone', routine: 'face', elapsedMs: 11400, today: 3, streak: 2 });
    await view.page.waitForFunction(() => document.getElementById('card').dataset.mode === 'done');
    await check(view, 'end');
    await view.close();
  });

  test(`the settings window, with a note and the clear button armed (${colorScheme})`, async () => {
    const view = await harness.open('settings.html', {
      colorScheme, snapshot: makeSnapshot(), handlers: { export_day: () => 'zuvo-2026-12-17.json' },
    });
    await view.page.waitForFunction(() => document.getElementById('thSmileVal').textContent !== '–');
    await check(view, 'settings');
    await view.page.click('#exportBtn');
    await view.page.waitForFunction(() => document.getElementById('settingsNote').textContent !== '');
    await view.page.click('#clearBtn');
    await check(view, 'settings, a note shown and the clear button armed');
    await view.close();
  });
}

async function waitSummary(view) {
  await view.page.waitForFunction(() => document.getElementById('sumPresent').textContent !== '–');
}
