#!/usr/bin/env node
// Benchmark of the main window's live view in Debian's chromium: the work per "mesh" event
// (a "live" session event and its "mesh" event: gauges, contours, tiles) and per preview
// frame, while events arrive at a steady rate. Prints figures; asserts nothing.
//
//   node ui/tests/bench/live-view-bench.mjs [--seconds 30] [--rate 30] [--width 640 --height 480]
import { commandLine, stats, ms } from '../support/bench.js';
import { startHarness } from '../support/harness.js';
import { makeSnapshot } from '../support/fixtures.js';
import { openMain, sourceInfo, liveEvent, meshPoints } from '../support/main-page.js';

const USAGE = `usage: node ui/tests/bench/live-view-bench.mjs [options]

Feeds the main page a measuring run through the stub bridge: each tick delivers one "live"
session event and one "mesh" event (478 points) and the page pulls preview frames (a JPEG of
the given size) one at a time. Prints, over the run:
  dispatch   time to handle one tick's two events (gauges, mesh pairing, preview request)
  render     time of each animation-frame render (gauges, tiles, video and 124 contour lines)
  per event  dispatch + the render it caused, spread over the events that share a render
  decode     time from a frame's bytes to a decoded bitmap, per preview frame
  long tasks tasks over 50 ms reported by the browser, and ticks whose work passed 16 ms
  canvas     canvas clears and images drawn, against the preview frames decoded
  DOM writes mutation records (texts, attributes, styles) per tick
  heap       JS heap after garbage collection, after warm-up and at the end

options:
  --seconds N   length of the measured run (default 30)
  --rate N      events per second (default 30)
  --width N     preview and source width (default 640)
  --height N    preview and source height (default 480)
  --no-preview  run with the preview setting off (contours only)
  --help        this text`;

const option = commandLine(USAGE);
const seconds = option('--seconds', 30);
const rate = option('--rate', 30);
const width = option('--width', 640);
const height = option('--height', 480);
const preview = !process.argv.includes('--no-preview');

const line = (name, s) => console.log(`${name.padEnd(11)} n=${String(s.n).padStart(5)}  median ${ms(s.median)}  p99 ${ms(s.p99)}  max ${ms(s.max)}`);

const harness = await startHarness();
try {
  // A preview frame with detail, so the JPEG decodes like a camera picture.
  const scratch = await harness.browser.newPage();
  const jpeg = Buffer.from(
    await scratch.evaluate(async ([w, h]) => {
      const canvas = new OffscreenCanvas(w, h);
      const ctx = canvas.getContext('2d');
      const image = ctx.createImageData(w, h);
      for (let i = 0; i < image.data.length; i += 4) {
        const p = i / 4;
        image.data[i] = (p % w) & 255;
        image.data[i + 1] = Math.floor(p / w) & 255;
        image.data[i + 2] = (p * 2654435761) >>> 24;
        image.data[i + 3] = 255;
      }
      ctx.putImageData(image, 0, 0);
      const blob = await canvas.convertToBlob({ type: 'image/jpeg', quality: 0.7 });
      return [...new Uint8Array(await blob.arrayBuffer())];
    }, [width, height]),
  );
  await scratch.close();

  const source = sourceInfo({ width, height });
  const view = await openMain(harness, {
    snapshot: makeSnapshot({ running: true, source, baselineAt: 1700000000000, settings: { preview } }),
  });
  let seq = 0;
  view.bridge.preview = () => ({ status: 200, seq, body: jpeg });
  await view.bridge.emit('started', { source, note: null, baselineAt: 1700000000000 });
  await view.page.waitForFunction(() => document.getElementById('toggleBtn').textContent === '停止');

  // Instruments in the page: animation-frame callbacks and bitmap decoding are timed, and
  // long tasks observed.
  // Records go into typed arrays made up front, so that measuring adds nothing to the heap
  // that is measured.
  const capacity = Math.round(rate * (seconds + 4)) * 4 + 1024;
  await view.page.evaluate((size) => {
    const series = () => ({ at: new Float64Array(size), took: new Float64Array(size), n: 0 });
    const push = (s, at, took) => {
      if (s.n < size) {
        s.at[s.n] = at;
        s.took[s.n] = took;
      }
      s.n += 1;
    };
    const bench = { renders: series(), decodes: series(), longTasks: series(), ticks: series(), push, clears: 0, images: 0, mutations: 0 };
    window.__bench = bench;
    const raf = window.requestAnimationFrame.bind(window);
    window.requestAnimationFrame = (callback) =>
      raf((time) => {
        const start = performance.now();
        callback(time);
        push(bench.renders, start, performance.now() - start);
      });
    const decode = window.createImageBitmap.bind(window);
    window.createImageBitmap = async (...args) => {
      const start = performance.now();
      const bitmap = await decode(...args);
      push(bench.decodes, start, performance.now() - start);
      return bitmap;
    };
    const ctx = document.getElementById('overlay').getContext('2d');
    for (const [name, key] of [['clearRect', 'clears'], ['drawImage', 'images']]) {
      const original = ctx[name];
      ctx[name] = function (...args) {
        bench[key] += 1;
        return original.apply(this, args);
      };
    }
    new MutationObserver((list) => { bench.mutations += list.length; })
      .observe(document.body, { subtree: true, childList: true, characterData: true, attributes: true });
    new PerformanceObserver((list) => {
      for (const entry of list.getEntries()) push(bench.longTasks, entry.startTime, entry.duration);
    }).observe({ type: 'longtask' });
  }, capacity);

  // Each tick builds its events in the page (a fresh object, as a delivery parses its
  // JSON) and hands them to the page's listeners the way the shell's evaluate call does.
  const points = meshPoints((i) => [0.3 + 0.4 * ((i * 37) % 100) / 100, 0.2 + 0.6 * ((i * 61) % 100) / 100]);
  const live = liveEvent({ posture: { score: 0.8, issue: null }, pitch: 3.2, roll: -1.4, yaw: 6.1, closeness: 1.05 });
  const runTicks = (count) =>
    view.page.evaluate(
      ([n, everyMs, livePayload, meshList, startSeq]) =>
        new Promise((resolve) => {
          const bench = window.__bench;
          let i = 0;
          const timer = setInterval(() => {
            const s = startSeq + i;
            const start = performance.now();
            const jitter = ((s * 13) % 10) / 100;
            window.__zuvoStub.deliver('session', { ...livePayload, scores: { smile: 0.3 + jitter, browEase: 0.7 - jitter, eyeEase: 0.6, mouthEase: 0.5 + jitter } });
            window.__zuvoStub.deliver('mesh', { points: meshList, seq: s });
            bench.push(bench.ticks, start, performance.now() - start);
            i += 1;
            if (i >= n) {
              clearInterval(timer);
              setTimeout(resolve, 100);
            }
          }, everyMs);
        }),
      [count, 1000 / rate, live, points, seqBase + 1],
    );

  // The preview answers with about the frame number of the latest tick, counted from the
  // clock here, so that asking the page does not add work to it.
  let seqBase = 0;
  let seqFrom = Date.now();
  const seqTimer = setInterval(() => {
    seq = seqBase + Math.floor(((Date.now() - seqFrom) * rate) / 1000);
  }, 5);

  const cdp = await view.page.context().newCDPSession(view.page);
  const heap = async () => {
    await cdp.send('HeapProfiler.collectGarbage');
    return (await cdp.send('Runtime.getHeapUsage')).usedSize;
  };

  seqFrom = Date.now();
  await runTicks(rate * 2); // warm-up
  await view.page.evaluate(() => {
    const bench = window.__bench;
    for (const s of [bench.renders, bench.decodes, bench.longTasks, bench.ticks]) s.n = 0;
    bench.clears = 0;
    bench.images = 0;
    bench.mutations = 0;
  });
  const heapBefore = await heap();
  seqBase = rate * 2;
  seqFrom = Date.now();
  await runTicks(Math.round(rate * seconds));
  const heapAfter = await heap();
  clearInterval(seqTimer);

  const result = await view.page.evaluate(() => {
    const list = (s) => Array.from({ length: Math.min(s.n, s.at.length) }, (_, i) => ({ at: s.at[i], took: s.took[i] }));
    const b = window.__bench;
    return { renders: list(b.renders), decodes: list(b.decodes), longTasks: list(b.longTasks), ticks: list(b.ticks), clears: b.clears, images: b.images, mutations: b.mutations };
  });
  // Each render belongs to the ticks since the previous render: its cost is shared by them.
  const perEvent = [];
  let r = 0;
  const slowTicks = [];
  for (let t = 0; t < result.ticks.length; t += 1) {
    const tick = result.ticks[t];
    const next = result.ticks[t + 1]?.at ?? Infinity;
    let renderCost = 0;
    while (r < result.renders.length && result.renders[r].at < next) {
      if (result.renders[r].at >= tick.at) renderCost += result.renders[r].took;
      r += 1;
    }
    perEvent.push(tick.took + renderCost);
    if (tick.took + renderCost > 16) slowTicks.push(tick.took + renderCost);
  }
  const frames = view.bridge.calls.filter((c) => c.kind === 'preview').length;

  console.log(`live view: ${seconds} s at ${rate} events/s, preview ${preview ? `${width}×${height} (${jpeg.length} bytes JPEG)` : 'off'}, chromium ${harness.browser.version()}`);
  line('dispatch', stats(result.ticks.map((x) => x.took)));
  line('render', stats(result.renders.map((x) => x.took)));
  line('per event', stats(perEvent));
  line('decode', stats(result.decodes.map((x) => x.took)));
  console.log(`preview    ${frames} frames requested (one at a time; the stub answers through playwright)`);
  console.log(`long tasks ${result.longTasks.length} over 50 ms; ${slowTicks.length} ticks whose work passed 16 ms`);
  console.log(`canvas     ${result.clears} clears, ${result.images} images drawn, ${result.decodes.length} frames decoded, ${result.renders.length} renders`);
  console.log(`DOM writes ${(result.mutations / Math.max(1, result.ticks.length)).toFixed(1)} mutation records per tick`);
  console.log(`heap       ${(heapBefore / 1e6).toFixed(2)} MB after warm-up, ${(heapAfter / 1e6).toFixed(2)} MB at the end (${(((heapAfter - heapBefore) / heapBefore) * 100).toFixed(1)} %)`);
  await view.close();
} finally {
  await harness.close();
}
