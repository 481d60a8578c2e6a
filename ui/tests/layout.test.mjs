// How the main window's parts sit, compared with each other rather than with fixed pixel
// figures (a font change moves those): the first-run guide keeps one height through its
// steps in every language, the care dialog is as tall as its content, and the values of a
// row of tiles start at one height however their labels wrap, each on one line in the
// default window.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startHarness } from './support/harness.js';
import { makeSnapshot } from './support/fixtures.js';
import { LANGUAGES } from './support/dictionaries.js';
import { openMain, viewsReply, READY_REPORT } from './support/main-page.js';
import { exerciseState, runningSnapshot } from './support/care.js';

let harness;
before(async () => { harness = await startHarness(); });
after(async () => { await harness?.close(); });

const box = (view, selector) => view.page.evaluate((s) => {
  const r = document.querySelector(s).getBoundingClientRect();
  return { top: r.top, bottom: r.bottom, height: r.height };
}, selector);

test('the first-run guide keeps its height and its heading in place through the three steps', async () => {
  for (const locale of LANGUAGES) {
    const view = await openMain(harness, { locale, reducedMotion: 'reduce', snapshot: makeSnapshot({ settings: { onboarded: false } }) });
    await view.page.waitForFunction(() => document.getElementById('onboard').open);
    const seen = [];
    for (let step = 0; step < 3; step += 1) {
      const dialog = await box(view, '#onboard');
      const heading = await box(view, `.ob-step[data-step="${step}"] h2`);
      const next = await box(view, '#obNext');
      seen.push([Math.round(dialog.height), Math.round(heading.top), Math.round(next.top)]);
      if (step < 2) await view.page.click('#obNext');
    }
    assert.deepEqual(seen.slice(1), [seen[0], seen[0]], `${locale}: [height, heading top, button top] per step`);
    view.assertClean([READY_REPORT]);
    await view.close();
  }
});

test('the care dialog is as tall as its player and button, and centred', async () => {
  for (const viewport of [{ width: 1080, height: 860 }, { width: 700, height: 480 }]) {
    const view = await openMain(harness, {
      viewport, reducedMotion: 'reduce', snapshot: runningSnapshot(),
      handlers: { exercise_start: ({ routine }) => exerciseState(routine), calibrate: () => true },
    });
    await view.page.click('#calibBtn');
    await view.page.waitForFunction(() => document.getElementById('careDlg').open);
    const parts = await view.page.evaluate(() => {
      const rect = (e) => e.getBoundingClientRect();
      const dialog = document.getElementById('careDlg');
      const style = getComputedStyle(dialog);
      const player = document.getElementById('carePlayer');
      const quit = document.getElementById('careQuit');
      return {
        dialog: rect(dialog), padding: parseFloat(style.paddingBottom), gap: parseFloat(style.rowGap),
        playerContent: player.scrollHeight, player: rect(player), quit: rect(quit), viewport: innerHeight,
        contentBottom: Math.max(...[...player.children].map(rect).filter((r) => r.height > 0).map((r) => r.bottom)),
      };
    });
    const what = `${viewport.width}×${viewport.height}: ${JSON.stringify(parts)}`;
    // Nothing but the padding under the button, nothing but the gap above it.
    assert.ok(Math.abs(parts.dialog.bottom - parts.padding - 1 - parts.quit.bottom) <= 1, what);
    assert.ok(Math.abs(parts.quit.top - parts.gap - parts.player.bottom) <= 1, what);
    // The player is no taller than what it shows, and shows all of it when the window has the room.
    assert.ok(Math.abs(parts.player.bottom - parts.contentBottom) <= 1, what);
    if (viewport.height >= 860) assert.ok(parts.player.height >= parts.playerContent - 1, what);
    assert.ok(Math.abs(parts.dialog.top - (parts.viewport - parts.dialog.bottom)) <= 1, `centred: ${what}`);
    await view.close();
  }
});

// The day's summary tiles, per window width: the values of a row start at one height however
// their labels wrap, and in the default window every value keeps to one line, the longest
// (the time present, "13 Std. 34 Min.") included.
const SUMMARY_CASES = [
  { window: { width: 700, height: 800 }, oneLine: false, // narrow enough that some labels take two lines
    summary: { presentSec: 8280, smileRatio: 0.31, furrowRatio: 0.12, postureRatio: 0.64, blinkPerMin: 14.2, nudges: 3, exercises: 1 } },
  { window: { width: 1080, height: 860 }, oneLine: true,
    summary: { presentSec: 48840, smileRatio: 1, furrowRatio: 0.88, postureRatio: 1, blinkPerMin: 48.8, nudges: 13, exercises: 11 } },
];

test('the summary tiles keep their values level in a row, and on one line in the default window', async () => {
  for (const { window, oneLine, summary } of SUMMARY_CASES) {
    for (const locale of LANGUAGES) {
      const view = await openMain(harness, { locale, viewport: window, views: () => viewsReply({ summary }) });
      await view.page.waitForFunction(() => document.getElementById('sumPresent').textContent !== '–');
      const { rows, lines } = await view.page.evaluate(() => {
        const byRow = new Map();
        const lines = [];
        for (const tile of document.querySelectorAll('.tiles:not(.pair) .tile')) {
          const top = Math.round(tile.getBoundingClientRect().top);
          const dd = tile.querySelector('dd');
          if (!byRow.has(top)) byRow.set(top, []);
          byRow.get(top).push(Math.round(dd.getBoundingClientRect().top));
          const range = document.createRange();
          range.selectNodeContents(dd);
          lines.push([dd.textContent, new Set([...range.getClientRects()].map((r) => Math.round(r.top))).size]);
        }
        return { rows: [...byRow.values()], lines };
      });
      const what = `${locale} at ${window.width}`;
      for (const row of rows) assert.deepEqual(row, row.map(() => row[0]), `${what}: value tops ${JSON.stringify(rows)}`);
      if (oneLine) {
        assert.deepEqual(lines.map(([, count]) => count), lines.map(() => 1), `${what}: lines per value ${JSON.stringify(lines)}`);
        assert.equal(rows.length, 1, `${what}: the seven tiles in one row`);
      }
      await view.close();
    }
  }
});
