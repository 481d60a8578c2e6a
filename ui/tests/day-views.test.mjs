// Today's summary tiles and the nudge log of the main window, from the views reply.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { startHarness } from './support/harness.js';
import { LANGUAGES, hasKana } from './support/dictionaries.js';
import { deferred } from './support/bridge.js';
import { makeSnapshot, habit } from './support/fixtures.js';
import { openMain, viewsReply, waitText, sourceInfo } from './support/main-page.js';
import { T0, DAY_STEP, EMPTY_BIN, timelineBuckets, wholeDay, workingDay, showDayTimeline, readChart, readTable, readTooltip, hoverAt } from './support/chart.js';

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
    // Counts take the language's plural form: one invitation, no care, two cares.
    ['en', { presentSec: 3725, smileRatio: null, furrowRatio: null, postureRatio: 0.5, blinkPerMin: 17.5, nudges: 1, exercises: 0 },
      ['1 h 2 min', '–', '–', '50%', '18/min', '1 time', '0 times']],
    ['en', { presentSec: 60, smileRatio: null, furrowRatio: null, postureRatio: null, blinkPerMin: null, nudges: 2, exercises: 1 },
      ['1 min', '–', '–', '–', '–', '2 times', '1 time']],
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

// The range each views request asked for, in order.
const ranges = (view) => view.bridge.invocations('views').map((c) => c.args.range);
const pressed = (view) => view.page.evaluate(() => [...document.querySelectorAll('[data-range]')]
  .map((b) => `${b.dataset.range}:${b.getAttribute('aria-pressed')}`));
const waitViews = (view, count) => view.bridge.waitForInvocations('views', count);

test('the habit line, the care note and the since-smile tile follow the replies while measuring', async () => {
  const replies = [
    viewsReply({ habit: habit({ today: 0, streak: 0, nextInviteSec: 3600 }), status: { sinceSmileSec: 5 }, summary: { presentSec: 0 } }),
    viewsReply({ habit: habit({ today: 2, streak: 3, nextInviteSec: 30 }), status: { sinceSmileSec: 65, blinkPerMin: 17.5 }, summary: { presentSec: 120 } }),
    viewsReply({ habit: habit({ today: 3, streak: 1, nextInviteSec: null }), status: { sinceSmileSec: 70, blinkPerMin: null }, summary: { presentSec: 125 } }),
  ];
  let next = 0;
  const view = await openMain(harness, {
    snapshot: makeSnapshot({ running: true, source: sourceInfo() }),
    views: () => replies[Math.min(next++, replies.length - 1)],
  });
  const read = () => view.page.evaluate(() => ['habitLine', 'careNote', 'sinceSmile', 'blinkRate'].map((id) => document.getElementById(id).textContent));
  await waitText(view, 'habitLine', '今日 0 回');
  assert.deepEqual(await read(), ['今日 0 回', 'お誘いの頻度は「ふつう」です。席にいる時間で、あと約 60 分で次のお誘いが届きます。', '–', '計測中…']);

  const second = (sinceSmileSec, blinkPerMin) => view.bridge.emit('session', { type: 'second', sample: {}, status: { sinceSmileSec, blinkPerMin, furrowDuty: 0, firedCount: 0 } });
  await second(65, 17.5);
  await waitText(view, 'sinceSmile', '1:05');
  assert.deepEqual(await read(), ['今日 2 回 ・ 3 日つづいています', 'お誘いの頻度は「ふつう」です。まもなく次のお誘いが届きます。', '1:05', '18 回/分']);

  await second(70, null);
  await waitText(view, 'sinceSmile', '1:10');
  assert.deepEqual(await read(), ['今日 3 回', '今日のお誘いは、もう十分に届けました。気が向いたら、上から選んで始められます。', '1:10', '計測中…']);
  assert.deepEqual(ranges(view), ['recent', 'recent', 'recent']);
  await view.close();
});

test('pressing "今日" draws the day in five-minute bins; pressing the pressed button asks again', async () => {
  const day = viewsReply({
    buckets: timelineBuckets(120, { start: Date.UTC(2026, 11, 17, 8, 0), stepMs: DAY_STEP, fill: (k) => (k < 2 ? EMPTY_BIN : {}) }),
    summary: { presentSec: 35400, smileRatio: 0.5, nudges: 4 },
  });
  const recent = viewsReply({ buckets: timelineBuckets(60), summary: { presentSec: 600, smileRatio: 0.25, nudges: 1 } });
  const view = await openMain(harness, { views: ({ range }) => (range === 'day' ? day : recent) });
  await waitText(view, 'sumNudges', '1 回');
  assert.deepEqual(await pressed(view), ['recent:true', 'day:false']);
  assert.deepEqual((await readChart(view)).ticks.map((tick) => tick.text), Array.from({ length: 10 }, (_, i) => `09:${String(3 + i).padStart(2, '0')}`));
  assert.equal((await readTable(view)).rows[0][0], '09:02:30');

  await view.page.click('[data-range="day"]');
  await waitText(view, 'sumNudges', '4 回');
  assert.deepEqual(await pressed(view), ['recent:false', 'day:true']);
  assert.deepEqual(ranges(view), ['recent', 'day']);
  const drawn = await readChart(view);
  assert.equal(drawn.bars.smileRatio.length, 118);
  assert.equal(drawn.ticks[0].text.slice(-3), ':00', 'hourly ticks over ten hours');
  const table = await readTable(view);
  assert.deepEqual([table.rows.length, table.rows[0][0], table.rows[59][0]], [60, '13:00', '17:55'], 'the last 60 present bins, no seconds');
  assert.deepEqual(await view.page.evaluate(() => ['sumPresent', 'sumSmile'].map((id) => document.getElementById(id).textContent)), ['9 時間 50 分', '50%']);

  // The pressed button again: the same range is asked for once more.
  await view.page.click('[data-range="day"]');
  await waitViews(view, 3);
  assert.deepEqual(ranges(view), ['recent', 'day', 'day']);
  assert.deepEqual(await pressed(view), ['recent:false', 'day:true']);
  await view.close();
});

test('hiding the window and showing it again asks for the views once', async () => {
  const view = await openMain(harness);
  await view.page.evaluate(() => {
    window.pageHidden = false;
    Object.defineProperty(document, 'hidden', { configurable: true, get: () => window.pageHidden });
    Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => (window.pageHidden ? 'hidden' : 'visible') });
  });
  const flip = (hidden) => view.page.evaluate((h) => {
    window.pageHidden = h;
    document.dispatchEvent(new Event('visibilitychange'));
  }, hidden);
  await flip(true);
  await flip(false);
  // A press of the other range after it: the requests in order show what the flip asked.
  await view.page.click('[data-range="day"]');
  await waitViews(view, 3);
  assert.deepEqual(ranges(view), ['recent', 'recent', 'day']);
  await view.close();
});

test('after "day-cleared" the views are asked for at once and everything shows the cleared day', async () => {
  let reply = viewsReply({
    buckets: timelineBuckets(60),
    summary: { presentSec: 600, smileRatio: 0.5, furrowRatio: 0.2, postureRatio: 0.8, blinkPerMin: 15, nudges: 2, exercises: 1 },
    nudgeLog: [{ t: T0, id: 'furrow', title: '眉間に力が入り続けています' }],
  });
  const view = await openMain(harness, { views: () => reply });
  await waitText(view, 'sumNudges', '2 回');
  assert.equal((await readTable(view)).rows.length, 60);
  assert.equal((await readChart(view)).bars.smileRatio.length, 60);

  reply = viewsReply();
  await view.bridge.emit('day-cleared', null);
  await waitText(view, 'sumNudges', '0 回');
  assert.deepEqual(ranges(view), ['recent', 'recent']);
  assert.deepEqual(await tiles(view), ['0 秒', '–', '–', '–', '–', '0 回', '0 回']);
  assert.deepEqual(await readChart(view), { empty: 'まだ記録がありません。カメラを開始すると、ここに表情の推移が出ます。', children: 1 });
  assert.deepEqual(await readTable(view), { empty: '記録がありません。' });
  assert.deepEqual(await log(view), ['empty:まだありません。']);
  await view.close();
});

test('a reply older than the newest request is dropped, so replies crossing each other show the newest', async () => {
  const held = [];
  const reply = (nudges, range) => viewsReply({ summary: { presentSec: 60, nudges }, buckets: range === 'day' ? timelineBuckets(3, { stepMs: DAY_STEP }) : timelineBuckets(60) });
  let immediate = 0;
  const view = await openMain(harness, {
    views: (args) => {
      if (held.length === 0 && immediate === 0) return reply(immediate++, args.range); // start-up
      if (held.length === 3) return reply(4, args.range); // the last request: answered at once
      const wait = deferred();
      held.push({ args, wait });
      return wait.promise;
    },
  });
  await waitText(view, 'sumNudges', '0 回');
  // Every value #sumNudges is given, in order (each write inserts a new text node).
  await view.page.evaluate(() => {
    window.nudgeTexts = [];
    new MutationObserver((records) => {
      for (const r of records) for (const n of r.addedNodes) window.nudgeTexts.push(n.textContent);
    }).observe(document.getElementById('sumNudges'), { childList: true });
  });

  await view.page.click('[data-range="day"]'); // A: day
  await waitViews(view, 2);
  await view.page.click('[data-range="recent"]'); // B: recent
  await waitViews(view, 3);
  await view.bridge.emit('session', { type: 'second', sample: {}, status: { sinceSmileSec: 1, blinkPerMin: null, furrowDuty: 0, firedCount: 0 } }); // C
  await waitViews(view, 4);
  assert.deepEqual(ranges(view), ['recent', 'day', 'recent', 'recent']);

  // The newest answers first; the older ones arrive after it and must not replace it.
  held[2].wait.resolve(reply(3, 'recent'));
  await waitText(view, 'sumNudges', '3 回');
  held[0].wait.resolve(reply(1, 'day'));
  held[1].wait.resolve(reply(2, 'recent'));
  // One more request, answered at once, after the stale replies have reached the page.
  await view.bridge.emit('session', { type: 'second', sample: {}, status: { sinceSmileSec: 2, blinkPerMin: null, furrowDuty: 0, firedCount: 0 } });
  await waitText(view, 'sumNudges', '4 回');
  assert.deepEqual(await view.page.evaluate(() => window.nudgeTexts), ['3 回', '4 回']);
  assert.equal((await readChart(view)).bars.smileRatio.length, 60, 'the chart shows the recent range');
  view.assertClean([/^画面の準備ができた（/]);
  await view.close();
});

test('replies slower than the refreshes still reach the page, in order', async () => {
  // Each reply arrives only after the next request has gone out, as on a machine where a
  // views reply takes longer than the once-a-second refresh.
  const held = [];
  let first = true;
  const view = await openMain(harness, {
    views: () => {
      if (first) { first = false; return viewsReply({ summary: { presentSec: 60, nudges: 0 } }); }
      const wait = deferred();
      held.push(wait);
      return wait.promise;
    },
  });
  await waitText(view, 'sumNudges', '0 回');
  const second = (n) => view.bridge.emit('session', { type: 'second', sample: {}, status: { sinceSmileSec: n, blinkPerMin: null, furrowDuty: 0, firedCount: 0 } });
  await second(1);
  await waitViews(view, 2);
  for (let n = 1; n <= 3; n++) {
    await second(n + 1);
    await waitViews(view, n + 2);
    held[n - 1].resolve(viewsReply({ summary: { presentSec: 60, nudges: n } }));
    await waitText(view, 'sumNudges', `${n} 回`);
  }
  // A reply overtaken by a newer one that is already shown is still dropped.
  await view.page.evaluate(() => {
    window.nudgeTexts = [];
    new MutationObserver((records) => {
      for (const r of records) for (const n of r.addedNodes) window.nudgeTexts.push(n.textContent);
    }).observe(document.getElementById('sumNudges'), { childList: true });
  });
  await second(5);
  await waitViews(view, 6);
  held[4].resolve(viewsReply({ summary: { presentSec: 60, nudges: 5 } }));
  await waitText(view, 'sumNudges', '5 回');
  held[3].resolve(viewsReply({ summary: { presentSec: 60, nudges: 4 } }));
  await second(6);
  await waitViews(view, 7);
  held[5].resolve(viewsReply({ summary: { presentSec: 60, nudges: 6 } }));
  await waitText(view, 'sumNudges', '6 回');
  assert.deepEqual(await view.page.evaluate(() => window.nudgeTexts), ['5 回', '6 回']);
  view.assertClean([/^画面の準備ができた（/]);
  await view.close();
});

// Screenshots of the timeline with a day reply, its tooltip and its table open, in these
// languages, light and dark (CTest sets ZUVO_PAGE_SHOTS_DIR).
const SHOTS = process.env.ZUVO_PAGE_SHOTS_DIR;
const SHOT_LANGUAGES = ['ja', 'en'];

test('the timeline, its tooltip and its table read in every language', async () => {
  const day = workingDay();
  const reply = viewsReply({ buckets: day, summary: { presentSec: 25000, smileRatio: 0.31, furrowRatio: 0.12, postureRatio: 0.64, blinkPerMin: 14.2, nudges: 3, exercises: 2 } });
  for (const locale of LANGUAGES) {
    for (const colorScheme of SHOTS && SHOT_LANGUAGES.includes(locale) ? ['light', 'dark'] : ['light']) {
      const view = await openMain(harness, { locale, colorScheme, views: ({ range }) => (range === 'day' ? reply : viewsReply()) });
      const { card, drawn } = await showDayTimeline(view, day);
      const tip = await readTooltip(view);
      const table = await readTable(view);
      assert.equal(table.rows.length, 60);
      if (locale !== 'ja') {
        const shown = [...drawn.labels, ...drawn.scales, ...drawn.ticks.map((tick) => tick.text), drawn.label,
          ...tip.rows.flatMap((row) => [row.name, row.value]), tip.time, ...table.head, ...table.rows.flat()].join(' ');
        assert.equal(hasKana(shown), false, `${locale}: ${shown}`);
      }
      if (SHOTS) {
        mkdirSync(SHOTS, { recursive: true });
        await card.screenshot({ path: join(SHOTS, `timeline-${locale}-${colorScheme}.png`) });
      }
      view.assertClean([/^画面の準備ができた（/]);
      await view.close();
    }
  }
});

test('every moment that refreshes the day views asks once, for the range chosen', async () => {
  const view = await openMain(harness, { snapshot: makeSnapshot({ running: true, source: sourceInfo() }) });
  await view.page.click('[data-range="day"]');
  await waitViews(view, 2);
  await view.page.evaluate(() => {
    window.pageHidden = false;
    Object.defineProperty(document, 'hidden', { configurable: true, get: () => window.pageHidden });
  });
  const session = (payload) => () => view.bridge.emit('session', payload);
  const moments = [
    ['a second while measuring', session({ type: 'second', sample: {}, status: { sinceSmileSec: 3, blinkPerMin: null, furrowDuty: 0, firedCount: 0 } })],
    ['an invitation', session({ type: 'invite', invite: { title: 'ひと息', body: '表情をほぐしましょう', routine: 'face', nudge: null }, t: T0 })],
    ['a routine done', session({ type: 'exerciseDone', routine: 'face', elapsedMs: 15000, today: 1, streak: 1 })],
    ['the day cleared', () => view.bridge.emit('day-cleared', null)],
    ['the window shown again', () => view.page.evaluate(() => document.dispatchEvent(new Event('visibilitychange')))],
    ['the run stopped', () => view.bridge.emit('stopped', { message: null })],
  ];
  let count = 2;
  for (const [moment, happen] of moments) {
    await happen();
    count += 1;
    await waitViews(view, count);
    assert.deepEqual(view.bridge.invocations('views').at(-1).args, { range: 'day' }, moment);
  }
  // A live frame asks nothing; the press after it is the only request that follows.
  await view.bridge.emit('session', { type: 'live', present: false, rel: null, raw: null, scores: null, posture: null, distance: null, pitch: null, roll: null, yaw: null, closeness: 1, faceState: 'away', tone: 'plain' });
  await view.page.click('[data-range="recent"]');
  await waitViews(view, count + 1);
  assert.deepEqual(ranges(view).slice(count), ['recent']);
  assert.equal(ranges(view).length, count + 1);
  await view.close();
});
