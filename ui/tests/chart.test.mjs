// The timeline chart on its own (src/chart.js in tests/pages/chart-probe.html): rows, bars,
// presence strip, ticks at round local times, hover details, the table, the gutter, and
// redraws when the width changes.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startHarness, WAIT_MS } from './support/harness.js';
import { loadDictionary } from './support/dictionaries.js';
import {
  T0, DAY_STEP, EMPTY_BIN, timelineBuckets, readChart, readTooltip, readTable, hoverAt,
} from './support/chart.js';

let harness;
before(async () => { harness = await startHarness(); });
after(async () => { await harness?.close(); });

const GUTTER = 84; // the least gutter; the Japanese labels fit in it
const LABELS = ['笑顔', '眉間', 'まばたき', '姿勢'];

async function openChart(options = {}) {
  const view = await harness.open('tests/pages/chart-probe.html', { waitReady: false, viewport: { width: 1100, height: 800 }, ...options });
  await view.page.waitForFunction(() => document.documentElement.dataset.probe === 'loaded', null, { timeout: WAIT_MS });
  return view;
}

// Sets the width of the chart's box; `update` draws at once, a change alone redraws on a frame.
const setWidth = (view, width) => view.page.evaluate((w) => { document.getElementById('box').style.width = `${w}px`; }, width);
const update = (view, buckets) => view.page.evaluate((b) => window.chart.update(b), buckets);
const frames = (view, count = 3) => view.page.evaluate((n) => new Promise((resolve) => {
  const next = (left) => (left === 0 ? resolve() : requestAnimationFrame(() => next(left - 1)));
  next(n);
}), count);
const near = (actual, expected, what, tolerance = 0.011) => {
  assert.ok(Math.abs(actual - expected) <= tolerance, `${what}: ${actual} is not ${expected}`);
};

test('four rows of bars, a bar only for a measured value above 0, and the presence strip', async () => {
  const view = await openChart();
  const buckets = timelineBuckets(60, {
    fill: (k) => ({
      0: { smileRatio: 0.01 },
      1: { blinkPerMin: 45 },
      2: EMPTY_BIN,
      3: { presentRatio: 0.1, smileRatio: 0, furrowRatio: null, blinkPerMin: 0, postureRatio: null },
      4: { presentRatio: 0.6 },
      5: { postureRatio: null },
    })[k] ?? {},
  });
  await setWidth(view, GUTTER + 480 + 8);
  await update(view, buckets);
  const drawn = await readChart(view);

  assert.equal(drawn.gutter, GUTTER);
  assert.equal(drawn.gridEnd, GUTTER + 480);
  assert.deepEqual([drawn.height, drawn.role, drawn.label], [268, 'img', '笑顔・眉間・まばたきの推移']);
  assert.deepEqual(drawn.labels, LABELS);
  assert.deepEqual(drawn.scales, ['0–100%', '0–100%', '0–30 回/分', '0–100%', '在席']);
  assert.deepEqual(drawn.rows, [
    { key: 'smileRatio', fill: 'var(--series-smile)' },
    { key: 'furrowRatio', fill: 'var(--series-furrow)' },
    { key: 'blinkPerMin', fill: 'var(--series-blink)' },
    { key: 'postureRatio', fill: 'var(--series-posture)' },
  ]);

  // 60 buckets on a plot 480 wide: step 8, gap 2, bars 6 wide, bar k at gutter + 8k + 1.
  for (const row of Object.values(drawn.bars)) for (const bar of row) bar.k = Math.round((bar.x - GUTTER - 1) / 8);
  const ks = (row) => drawn.bars[row].map((b) => b.k);
  const all = [...Array(60).keys()];
  assert.deepEqual(ks('smileRatio'), all.filter((k) => k !== 2 && k !== 3), 'no bar for an empty bin or a zero');
  assert.deepEqual(ks('furrowRatio'), all.filter((k) => k !== 2 && k !== 3), 'no bar for null');
  assert.deepEqual(ks('blinkPerMin'), all.filter((k) => k !== 2 && k !== 3));
  assert.deepEqual(ks('postureRatio'), all.filter((k) => k !== 2 && k !== 3 && k !== 5));

  // Each bar stands on its row's base line.
  const smile = drawn.bars.smileRatio;
  for (const [row, base] of [['smileRatio', 50], ['furrowRatio', 110], ['blinkPerMin', 170], ['postureRatio', 230]]) {
    for (const bar of drawn.bars[row]) {
      near(bar.x, GUTTER + bar.k * 8 + 1, `${row} bar ${bar.k} x`);
      near(bar.width, 6, `${row} bar width`);
      near(bar.base, base, `${row} base`);
      assert.ok(bar.closed, `${row} bar ${bar.k} returns to the base`);
    }
  }
  near(smile[0].height, 1.5, 'a 1 % smile is 1.5 high');
  near(smile[0].radius, 1.5, 'its corners are as round as it is high');
  near(smile[1].height, 22, 'half a row for 50 %');
  near(smile[1].radius, 3, 'radius: half the bar width');
  const blink1 = drawn.bars.blinkPerMin.find((b) => b.k === 1);
  near(blink1.height, 44, '45 blinks a minute fill the row, no more');

  assert.equal(drawn.presence.length, 59);
  const presence = Object.fromEntries(drawn.presence.map((p) => [Math.round((p.x - GUTTER - 1) / 8), p]));
  assert.equal(presence[2], undefined, 'no presence mark for an empty bin');
  near(presence[3].opacity, 0.25, 'a faint presence still shows');
  near(presence[4].opacity, 0.6, 'presence opacity');
  near(presence[0].width, 6, 'presence mark as wide as a bar');
  assert.deepEqual([presence[0].top, presence[0].height], [242, 4]);
  assert.equal(drawn.crosshair.hidden, true);
  await view.close();
});

test('bar gaps and widths follow the step', async () => {
  const view = await openChart();
  await setWidth(view, GUTTER + 480 + 8);
  // buckets on a plot 480 wide -> step, gap, bar width
  const cases = [[60, 8, 2, 6], [120, 4, 1, 3], [192, 2.5, 0, 2.5], [960, 0.5, 0, 1]];
  for (const [count, step, gap, width] of cases) {
    await update(view, timelineBuckets(count));
    const bars = (await readChart(view)).bars.smileRatio;
    assert.equal(bars.length, count);
    for (const k of [0, 1, count - 1]) near(bars[k].x, GUTTER + k * step + gap / 2, `${count} buckets: bar ${k} x`);
    near(bars[0].width, width, `${count} buckets: bar width`);
  }
  await view.close();
});

test('the series colours follow the colour scheme', async () => {
  for (const [colorScheme, want] of [
    ['light', ['rgb(42, 120, 214)', 'rgb(235, 104, 52)', 'rgb(27, 175, 122)', 'rgb(237, 161, 0)']],
    ['dark', ['rgb(57, 135, 229)', 'rgb(217, 89, 38)', 'rgb(25, 158, 112)', 'rgb(201, 133, 0)']],
  ]) {
    const view = await openChart({ colorScheme });
    await update(view, timelineBuckets(10));
    const fills = await view.page.evaluate(() => [...document.querySelectorAll('#chart path.bars')].map((p) => getComputedStyle(p).fill));
    assert.deepEqual(fills, want, colorScheme);
    await view.close();
  }
});

test('the empty text shows without presence, in a narrow box, and before the first update', async () => {
  const EMPTY = 'まだ記録がありません。カメラを開始すると、ここに表情の推移が出ます。';
  const view = await openChart();
  // A width change before any update draws the empty text.
  await setWidth(view, 400);
  await view.page.waitForFunction(() => document.querySelector('#chart .chart-empty') !== null, null, { timeout: WAIT_MS });
  assert.deepEqual(await readChart(view), { empty: EMPTY, children: 1 });

  const cases = [
    // width, buckets, table
    [600, [], { empty: '記録がありません。' }],
    [600, timelineBuckets(5, { fill: () => EMPTY_BIN }), { empty: '記録がありません。' }],
    [150, timelineBuckets(3), null],
  ];
  for (const [width, buckets, table] of cases) {
    await setWidth(view, width);
    await update(view, buckets);
    assert.deepEqual(await readChart(view), { empty: EMPTY, children: 1 }, `width ${width}, ${buckets.length} buckets`);
    if (table) assert.deepEqual(await readTable(view), table);
    else assert.equal((await readTable(view)).rows.length, 3, 'the table keeps the data a narrow chart cannot show');
  }
  // From data back to nothing: the tooltip goes too.
  await setWidth(view, 600);
  await update(view, timelineBuckets(5));
  await hoverAt(view, 200);
  await view.page.waitForFunction(() => !document.querySelector('.chart-tooltip').hidden);
  await update(view, []);
  assert.equal(await readTooltip(view), null);
  await view.close();
});

test('ticks fall on round local times, in zones with half-hour offsets too, and never past the end', async () => {
  const at = (h, m, s = 0) => Date.UTC(2026, 11, 17, h, m, s);
  const hours = (from, to) => Array.from({ length: to - from + 1 }, (_, i) => `${String(from + i).padStart(2, '0')}:00`);
  const cases = [
    // zone, start (UTC), step, count, plot width, labels, x of the first tick
    // ten minutes on a plot 300 wide: at most 4 ticks, every 5 minutes
    ['UTC', T0, 10000, 60, 300, ['09:05', '09:10'], GUTTER + 75],
    // 08:00 to 18:00 in five-minute bins on a plot 900 wide: hourly; 18:00 sits past width - 20
    ['UTC', at(8, 0), DAY_STEP, 120, 900, hours(8, 17), GUTTER],
    // UTC+05:30: local 08:10 to 18:10, ticks on the local hour (xx:30 UTC)
    ['Asia/Kolkata', at(2, 40), DAY_STEP, 120, 900, hours(9, 18), GUTTER + 75],
    // UTC+05:45: twice the offset is no whole hour, so the offset's sign shows
    ['Asia/Kathmandu', at(2, 25), DAY_STEP, 120, 900, hours(9, 18), GUTTER + 75],
    // UTC-03:30, west of UTC: local 08:10 to 18:10 again
    ['America/St_Johns', at(11, 40), DAY_STEP, 120, 900, hours(9, 18), GUTTER + 75],
    // UTC+10:30 in December: ten-second bins from local 19:32:30, every 5 minutes
    ['Australia/Adelaide', at(9, 2, 30), 10000, 60, 300, ['19:35', '19:40'], GUTTER + 75],
  ];
  for (const [timezoneId, start, stepMs, count, plotWidth, labels, firstX] of cases) {
    const view = await openChart({ timezoneId });
    const width = GUTTER + plotWidth + 8;
    await setWidth(view, width);
    await update(view, timelineBuckets(count, { start, stepMs }));
    const { ticks, gutter } = await readChart(view);
    assert.equal(gutter, GUTTER);
    assert.deepEqual(ticks.map((tick) => tick.text), labels, `${timezoneId} from ${new Date(start).toISOString()}`);
    near(ticks[0].x, firstX, `${timezoneId}: first tick`);
    const spacing = ticks.length > 1 ? ticks[1].x - ticks[0].x : 0;
    ticks.forEach((tick, i) => near(tick.x, firstX + i * spacing, `${timezoneId}: tick ${i} evenly spaced`));
    assert.ok(ticks.every((tick) => tick.x <= width - 20), 'no tick label crowds the right edge');
    await view.close();
  }
});

test('hover shows the bucket under the pointer, flips at the right edge and survives redraws', async () => {
  const view = await openChart();
  const bucket10 = { presentRatio: 0.5, smileRatio: 0, furrowRatio: null, blinkPerMin: 45, postureRatio: 0.125 };
  await setWidth(view, GUTTER + 480 + 8);
  await update(view, timelineBuckets(60, { fill: (k) => (k === 10 ? bucket10 : {}) }));

  await hoverAt(view, GUTTER + 8 * 10 + 3);
  await view.page.waitForFunction(() => !document.querySelector('.chart-tooltip').hidden);
  let tip = await readTooltip(view);
  assert.equal(tip.time, '09:04:10–09:04:20', 'ten-second buckets: times with seconds');
  assert.deepEqual(tip.rows, [
    { name: '笑顔', value: '0%', swatch: 'var(--series-smile)', muted: false },
    { name: '眉間', value: '–', swatch: 'var(--series-furrow)', muted: false },
    { name: 'まばたき', value: '45 回/分', swatch: 'var(--series-blink)', muted: false },
    { name: '姿勢', value: '13%', swatch: 'var(--series-posture)', muted: false },
    { name: '在席', value: '50%', swatch: '', muted: true },
  ]);
  let drawn = await readChart(view);
  assert.equal(drawn.crosshair.hidden, false);
  near(drawn.crosshair.x, GUTTER + 10.5 * 8, 'crosshair in the middle of the bucket');
  assert.equal(tip.left, GUTTER + 10.5 * 8 + 12, 'tooltip right of the crosshair');

  // A new reply while the pointer rests: the tooltip stays and reads the new data.
  await update(view, timelineBuckets(60, { fill: (k) => (k === 10 ? { ...bucket10, smileRatio: 0.4 } : {}) }));
  tip = await readTooltip(view);
  assert.equal(tip?.rows[0].value, '40%', 'the open tooltip follows the new data');
  assert.equal((await readChart(view)).crosshair.hidden, false);

  // Near the right edge the tooltip goes left of the crosshair.
  await hoverAt(view, GUTTER + 8 * 59 + 3);
  await view.page.waitForFunction(() => document.querySelector('.tt-time').textContent.startsWith('09:12:20'));
  tip = await readTooltip(view);
  const x = GUTTER + 59.5 * 8;
  assert.equal(tip.left, x - 12 - tip.width);
  assert.ok(tip.left + tip.width <= tip.chartWidth);

  // Over the gutter, and after leaving the plot, nothing shows.
  await hoverAt(view, GUTTER - 20);
  await view.page.waitForFunction(() => document.querySelector('.chart-tooltip').hidden);
  assert.equal((await readChart(view)).crosshair.hidden, true);
  await hoverAt(view, GUTTER + 40);
  await view.page.waitForFunction(() => !document.querySelector('.chart-tooltip').hidden);
  await view.page.mouse.move(5, 700);
  await view.page.waitForFunction(() => document.querySelector('.chart-tooltip').hidden);

  // Five-minute buckets: times without seconds.
  await update(view, timelineBuckets(12, { start: Date.UTC(2026, 11, 17, 8, 0), stepMs: DAY_STEP }));
  await hoverAt(view, GUTTER + 480 - 1);
  await view.page.waitForFunction(() => !document.querySelector('.chart-tooltip').hidden);
  assert.equal((await readTooltip(view)).time, '08:55–09:00');
  await view.close();
});

test('the table lists present buckets, at most the last 60, with "–" for what was not measured', async () => {
  const view = await openChart();
  const five = timelineBuckets(5, {
    fill: (k) => ({ 1: EMPTY_BIN, 2: { presentRatio: 0.125, smileRatio: 0, postureRatio: null, blinkPerMin: 17.5 } })[k] ?? {},
  });
  const fiveRows = [
    ['09:02:30', '100%', '50%', '20%', '15 回/分', '80%'],
    ['09:02:50', '13%', '0%', '20%', '18 回/分', '–'],
    ['09:03:00', '100%', '50%', '20%', '15 回/分', '80%'],
    ['09:03:10', '100%', '50%', '20%', '15 回/分', '80%'],
  ];
  await update(view, five);
  let table = await readTable(view);
  assert.deepEqual(table.head, ['開始', '在席', ...LABELS]);
  assert.ok(table.rowHeaders);
  assert.deepEqual(table.rows, fiveRows);

  // 200 present five-minute buckets from midnight: the last 60, without seconds.
  await update(view, timelineBuckets(200, { start: Date.UTC(2026, 11, 17, 0, 0), stepMs: DAY_STEP }));
  table = await readTable(view);
  assert.equal(table.rows.length, 60);
  assert.deepEqual([table.rows[0][0], table.rows[59][0]], ['11:40', '16:35']);
  // Back to fewer rows: nothing of the longer table stays.
  await update(view, five);
  assert.deepEqual((await readTable(view)).rows, fiveRows);

  await update(view, []);
  assert.deepEqual(await readTable(view), { empty: '記録がありません。' });
  await view.close();

  // In another language the headers, numbers and times are that language's.
  const en = loadDictionary('en');
  const english = await openChart({ locale: 'en' });
  await english.page.evaluate((b) => window.chart.update(b), timelineBuckets(1, { fill: () => ({ presentRatio: 0.125, blinkPerMin: 17.5 }) }));
  table = await readTable(english);
  assert.deepEqual(table.head, ['開始', '在席', ...LABELS].map((key) => en[key]));
  assert.deepEqual(table.rows[0].slice(1, 5), ['13%', '50%', '20%', en['{0} 回/分'].replace('{0}', '18')]);
  assert.match(table.rows[0][0], /^09:02:30\s?AM$/);
  await english.close();
});

test('long labels widen the gutter, but leave the plot at least 120 wide, and never below 84', async () => {
  const long = 'Smile <b>"&" and a much longer label</b>';
  const view = await openChart({ locale: 'en', dictionary: { ...loadDictionary('en'), 笑顔: long } });
  await setWidth(view, 600);
  await update(view, timelineBuckets(10));
  const drawn = await readChart(view);
  const labelWidth = await view.page.evaluate(() => window.chart.labelWidth);
  const wanted = Math.ceil(labelWidth) + 12;
  assert.ok(wanted > 172, `the label is long enough for this test (${labelWidth})`);
  assert.equal(drawn.labels[0], long, 'markup characters stay text');
  assert.equal(await view.page.evaluate(() => document.querySelectorAll('#chart svg b').length), 0);

  // box width -> gutter
  const cases = [[600, wanted], [300, 300 - 128], [200, 84]];
  for (const [width, gutter] of cases) {
    await setWidth(view, width);
    await update(view, timelineBuckets(10));
    assert.equal((await readChart(view)).gutter, gutter, `width ${width}`);
  }
  await view.close();
});

test('a change of width redraws once on the next frame without rebuilding the table; height changes are ignored', async () => {
  const view = await openChart();
  await setWidth(view, 600);
  await update(view, timelineBuckets(60));
  await hoverAt(view, 300);
  await view.page.waitForFunction(() => !document.querySelector('.chart-tooltip').hidden);
  await view.page.evaluate(() => {
    window.draws = 0;
    window.table = document.querySelector('#tableWrap table');
    new MutationObserver((records) => {
      for (const r of records) window.draws += [...r.addedNodes].filter((n) => n.nodeName === 'svg').length;
    }).observe(document.querySelector('#chart .chart-plot'), { childList: true });
  });

  // Three widths in one task: one redraw, at the last width.
  await view.page.evaluate(() => {
    const box = document.getElementById('box');
    for (const w of [500, 520, 640]) {
      box.style.width = `${w}px`;
      void box.offsetWidth;
    }
  });
  await view.page.waitForFunction(() => Number(document.querySelector('#chart svg').getAttribute('width')) === 640, null, { timeout: WAIT_MS });
  await frames(view);
  assert.equal(await view.page.evaluate(() => window.draws), 1);
  assert.equal(await view.page.evaluate(() => document.querySelector('#tableWrap table') === window.table), true, 'the table is kept');
  assert.notEqual(await readTooltip(view), null, 'the hover survives the redraw');

  // A taller box alone draws nothing new.
  await view.page.evaluate(() => { document.getElementById('chart').style.minHeight = '500px'; });
  await frames(view, 4);
  assert.equal(await view.page.evaluate(() => window.draws), 1);
  await view.close();
});
