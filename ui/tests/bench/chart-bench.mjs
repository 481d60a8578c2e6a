#!/usr/bin/env node
// Benchmark of the timeline chart in Debian's chromium: drawing a whole day and redrawing
// it when the window's width changes. Prints figures; asserts nothing.
//
//   node ui/tests/bench/chart-bench.mjs [--runs 200] [--width 1000] [--bins 288]
import { commandLine, stats, ms } from '../support/bench.js';
import { startHarness, WAIT_MS } from '../support/harness.js';
import { wholeDay, timelineBuckets, DAY_STEP } from '../support/chart.js';

const USAGE = `usage: node ui/tests/bench/chart-bench.mjs [options]

Draws the timeline chart (src/chart.js, in tests/pages/chart-probe.html) from a whole day of
five-minute bins with all four rows measured where someone sat, and prints, over the runs:
  update          chart.update(buckets): the SVG markup built and set, the table rebuilt
  update+layout   the same plus the style and layout it forces (read back at once)
  resize redraw   one redraw after a change of the box's width (the animation-frame
                  callback the size observer asks for), with its style and layout
  long tasks      tasks over 50 ms the browser reported during the runs
Figures are wall-clock milliseconds in the page (performance.now).

options:
  --runs N    measured runs of each kind, after 20 warm-up runs (default 200)
  --width N   width of the chart's box in CSS pixels (default 1000, the main window's)
  --bins N    number of five-minute bins (default 288, a whole day)
  --help      this text`;

const option = commandLine(USAGE, { whole: true });
const runs = option('--runs', 200);
const width = option('--width', 1000);
const bins = option('--bins', 288);
const WARM_UP = 20;

const line = (name, s) => console.log(`${name.padEnd(15)} n=${String(s.n).padStart(4)}  median ${ms(s.median)}  p99 ${ms(s.p99)}  max ${ms(s.max)}`);

// Two days with different values, drawn in turn, so that every update changes the drawing
// and the table's texts as a new reply would.
const day = bins === 288 ? wholeDay() : timelineBuckets(bins, { stepMs: DAY_STEP });
const other = day.map((b) => ({
  ...b,
  t: b.t + DAY_STEP,
  smileRatio: b.smileRatio === null ? null : 0.6 - b.smileRatio,
  blinkPerMin: b.blinkPerMin === null ? null : 30 - b.blinkPerMin,
}));
const harness = await startHarness();
try {
  const view = await harness.open('tests/pages/chart-probe.html', { waitReady: false, viewport: { width: width + 80, height: 900 } });
  await view.page.waitForFunction(() => document.documentElement.dataset.probe === 'loaded', null, { timeout: WAIT_MS });
  const result = await view.page.evaluate(async ({ days, runs, warmUp, width }) => {
    const box = document.getElementById('box');
    box.style.width = `${width}px`;
    const longTasks = [];
    new PerformanceObserver((list) => longTasks.push(...list.getEntries().map((e) => e.duration))).observe({ type: 'longtask', buffered: false });
    const frame = () => new Promise((resolve) => requestAnimationFrame(() => resolve()));

    const update = [];
    const updateLayout = [];
    for (let i = 0; i < warmUp + runs; i++) {
      // A fresh list each time, as a new reply would be.
      const list = days[i % 2].map((b) => ({ ...b }));
      const start = performance.now();
      window.chart.update(list);
      const built = performance.now();
      void document.getElementById('chart').getBoundingClientRect().height;
      const laidOut = performance.now();
      if (i >= warmUp) {
        update.push(built - start);
        updateLayout.push(laidOut - start);
      }
      await frame();
    }

    // Resize: time the animation-frame callbacks (the chart's redraw is the only one asked
    // for while the width changes), each with the layout it forces.
    const redraws = [];
    const raf = window.requestAnimationFrame.bind(window);
    let timing = false;
    window.requestAnimationFrame = (callback) => raf((time) => {
      if (!timing) return callback(time);
      const start = performance.now();
      callback(time);
      void document.getElementById('chart').getBoundingClientRect().height;
      redraws.push(performance.now() - start);
    });
    timing = true;
    for (let i = 0; i < warmUp + runs; i++) {
      const before = redraws.length;
      box.style.width = `${width - (i % 2 ? 24 : 0)}px`;
      // Wait until the size observer has seen it and the redraw has run.
      for (let f = 0; f < 10 && redraws.length === before; f++) await new Promise((resolve) => raf(() => resolve()));
      if (i < warmUp) redraws.length = 0;
    }
    timing = false;
    const svg = document.querySelector('#chart svg');
    return {
      update, updateLayout, redraws, longTasks,
      elements: svg.querySelectorAll('*').length,
      markupBytes: svg.outerHTML.length,
      tableRows: document.querySelectorAll('#tableWrap tbody tr').length,
    };
  }, { days: [day, other], runs, warmUp: WARM_UP, width });

  const present = day.filter((b) => b.presentRatio > 0).length;
  console.log(`timeline chart: ${bins} bins (${present} with someone present), box ${width} px, ${runs} runs each`);
  console.log(`drawing: ${result.elements} SVG elements, ${(result.markupBytes / 1024).toFixed(1)} KiB of markup; table ${result.tableRows} rows`);
  line('update', stats(result.update));
  line('update+layout', stats(result.updateLayout));
  if (result.redraws.length) line('resize redraw', stats(result.redraws));
  else console.log('resize redraw   none seen (the size observer never fired)');
  console.log(`long tasks      ${result.longTasks.length}${result.longTasks.length ? ` (longest ${ms(Math.max(...result.longTasks))})` : ''}`);
  await view.close();
} finally {
  await harness.close();
}
