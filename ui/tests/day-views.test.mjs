// Today's summary tiles and the nudge log of the main window, from the views reply.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startHarness } from './support/harness.js';
import { openMain, viewsReply, waitText } from './support/main-page.js';

let harness;
before(async () => { harness = await startHarness(); });
after(async () => { await harness?.close(); });

const tiles = (view) => view.page.evaluate(() => ['sumPresent', 'sumSmile', 'sumFurrow', 'sumPosture', 'sumBlink', 'sumNudges', 'sumExercises']
  .map((id) => document.getElementById(id).textContent));
const log = (view) => view.page.evaluate(() => [...document.querySelectorAll('#nudgeLog > li')]
  .map((li) => (li.classList.contains('empty') ? `empty:${li.textContent}` : `${li.querySelector('time').textContent}|${li.querySelector('span').textContent}`)));

test('the summary tiles format what the reply holds', async () => {
  const cases = [
    // locale, summary, tiles
    ['ja', { presentSec: 59, smileRatio: 0.125, furrowRatio: 0.1449, postureRatio: null, blinkPerMin: 17.5, nudges: 2, exercises: 0 },
      ['59 秒', '13%', '14%', '–', '18 回/分', '2 回', '0 回']],
    ['ja', { presentSec: 3599, smileRatio: null, furrowRatio: null, postureRatio: 1, blinkPerMin: null, nudges: 0, exercises: 3 },
      ['59 分', '–', '–', '100%', '–', '0 回', '3 回']],
    ['ja', { presentSec: 3600, smileRatio: 0, furrowRatio: 0.004, postureRatio: 0.5, blinkPerMin: 0, nudges: 1, exercises: 1 },
      ['1 時間 0 分', '0%', '0%', '50%', '0 回/分', '1 回', '1 回']],
    ['de', { presentSec: 3725, smileRatio: 0.125, furrowRatio: null, postureRatio: null, blinkPerMin: null, nudges: 0, exercises: 0 }, null],
  ];
  for (const [locale, summary, want] of cases) {
    const view = await openMain(harness, { locale, views: viewsReply({ summary }) });
    await view.page.waitForFunction(() => document.getElementById('sumNudges').textContent !== '–');
    const got = await tiles(view);
    if (want) assert.deepEqual(got, want, JSON.stringify(summary));
    else {
      assert.match(got[1], /^13\s%$/u, 'German percent style');
      assert.doesNotMatch(got.join(' '), /[\u3040-\u30ff]/);
    }
    await view.close();
  }
});

test('the nudge log lists the entries newest first, or says there are none', async () => {
  const at = (h, m) => Date.UTC(2026, 11, 17, h, m);
  const cases = [
    [[], ['empty:まだありません。']],
    [[{ t: at(9, 5), id: 'furrow', title: '眉間に力が入り続けています' }, { t: at(8, 40), id: 'lowBlink', title: '<b>まばたき</b>' }],
      ['09:05|眉間に力が入り続けています', '08:40|<b>まばたき</b>']],
  ];
  for (const [nudgeLog, want] of cases) {
    const view = await openMain(harness, { views: viewsReply({ nudgeLog }) });
    await view.page.waitForFunction(() => document.getElementById('nudgeLog').children.length > 0);
    assert.deepEqual(await log(view), want);
    assert.equal(await view.page.evaluate(() => document.querySelectorAll('#nudgeLog b').length), 0);
    await view.close();
  }
});

test('a later reply replaces the tiles and the log', async () => {
  let reply = viewsReply({ summary: { presentSec: 120, nudges: 1 }, nudgeLog: [{ t: 0, id: 'posture', title: 'x' }] });
  const view = await openMain(harness, { views: () => reply });
  await waitText(view, 'sumNudges', '1 回');
  reply = viewsReply({ summary: { presentSec: 0, nudges: 0 } });
  await view.page.click('[data-range="day"]');
  await waitText(view, 'sumNudges', '0 回');
  assert.deepEqual(await log(view), ['empty:まだありません。']);
  assert.equal(await view.page.evaluate(() => document.getElementById('sumPresent').textContent), '0 秒');
  await view.close();
});
