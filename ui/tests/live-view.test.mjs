// The live view of the main window against the stub bridge: preview frames paired with the
// contours of the same frame (mirrored), the preview's reports, smoothed gauges against their
// thresholds, and the blink, since-smile, distance and posture tiles.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startHarness } from './support/harness.js';
import { makeSnapshot } from './support/fixtures.js';
import { deferred } from './support/bridge.js';
import { openMain, sourceInfo, liveEvent, meshPoints, viewsReply, text, waitText, waitReport, setHidden } from './support/main-page.js';

let harness;
let frameJpeg; // 64 × 48: left half red, right half blue
before(async () => {
  harness = await startHarness();
  const page = await harness.browser.newPage();
  frameJpeg = Buffer.from(
    await page.evaluate(async () => {
      const canvas = new OffscreenCanvas(64, 48);
      const ctx = canvas.getContext('2d');
      ctx.fillStyle = '#ff0000';
      ctx.fillRect(0, 0, 32, 48);
      ctx.fillStyle = '#0000ff';
      ctx.fillRect(32, 0, 32, 48);
      const blob = await canvas.convertToBlob({ type: 'image/jpeg', quality: 0.95 });
      return [...new Uint8Array(await blob.arrayBuffer())];
    }),
  );
  await page.close();
});
after(async () => {
  await harness?.close();
});

const RUNNING = (settings = {}) => makeSnapshot({ running: true, source: sourceInfo(), settings });

// Opens the main page in a run that has started.
async function openRunning(options = {}) {
  const snapshot = options.snapshot ?? RUNNING();
  const view = await openMain(harness, { ...options, snapshot });
  await view.bridge.emit('started', { source: snapshot.source ?? sourceInfo(), note: null, baselineAt: snapshot.baselineAt ?? null });
  await waitText(view, 'toggleBtn', '停止');
  return view;
}

// Points of a face drawn inside the horizontal band [x0, x0 + 0.15] of the frame.
const bandMesh = (x0) => meshPoints((i) => [x0 + ((i * 7) % 20) / 20 * 0.15, 0.1 + (i / 478) * 0.8]);
const LEFT_BAND = 0.05; // of the frame; mirrored, it shows at the canvas's right
const RIGHT_BAND = 0.8; // of the frame; mirrored, it shows at the canvas's left

// What the canvas shows: for each band of the canvas, the number of near-white pixels
// (contour lines), and the colour at two sample points of the video.
const canvasReading = (view) =>
  view.page.evaluate(() => {
    const canvas = document.getElementById('overlay');
    const { width: w, height: h } = canvas;
    const data = canvas.getContext('2d').getImageData(0, 0, w, h).data;
    const lines = (from, to) => {
      let n = 0;
      for (let y = 0; y < h; y += 1) {
        for (let x = Math.floor(from * w); x < Math.ceil(to * w); x += 1) {
          const i = (y * w + x) * 4;
          if (data[i] > 200 && data[i + 1] > 200 && data[i + 2] > 200) n += 1;
        }
      }
      return n;
    };
    const at = (fx, fy) => {
      const i = (Math.floor(fy * h) * w + Math.floor(fx * w)) * 4;
      return [data[i], data[i + 1], data[i + 2], data[i + 3]];
    };
    return { canvasLeft: lines(0.03, 0.22), canvasRight: lines(0.78, 0.97), videoLeft: at(0.4, 0.5), videoRight: at(0.6, 0.5), blank: at(0.5, 0.02) };
  });

const isRed = ([r, g, b, a]) => r > 180 && g < 80 && b < 80 && a === 255;
const isBlue = ([r, g, b, a]) => b > 180 && r < 80 && g < 80 && a === 255;

// A live event asks for a frame only when no request is open, so on a loaded machine one
// event may ask for nothing: send live events until a new request has been made.
async function requestFrame(view, live = liveEvent()) {
  const count = () => view.bridge.calls.filter((c) => c.kind === 'preview').length;
  const before = count();
  const deadline = Date.now() + 60000;
  while (count() === before) {
    if (Date.now() > deadline) assert.fail('the page asked for no frame');
    await view.bridge.emit('session', live);
    await view.bridge.waitFor(() => count() > before, { timeoutMs: 1000, what: 'a frame request' }).catch(() => {});
  }
}

async function waitCanvas(view, predicate, what) {
  const deadline = Date.now() + 60000;
  let reading;
  for (;;) {
    reading = await canvasReading(view);
    if (predicate(reading)) return reading;
    if (Date.now() > deadline) assert.fail(`${what}: the canvas reads ${JSON.stringify(reading)}`);
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

test('a preview frame is drawn mirrored with the contours of its own frame, else of the latest mesh', async () => {
  const view = await openRunning();
  try {
    let seq = 3;
    view.bridge.preview = () => ({ status: 200, seq, body: frameJpeg });
    for (let s = 1; s <= 8; s += 1) await view.bridge.emit('mesh', { points: bandMesh(s === 3 ? LEFT_BAND : RIGHT_BAND), seq: s });

    // Frame 3 is held: its own face (left of the frame) shows on the right of the mirror.
    await requestFrame(view);
    let reading = await waitCanvas(view, (r) => r.canvasRight > 50, 'the contours of frame 3');
    assert.equal(reading.canvasLeft, 0, 'the latest mesh must not be drawn over frame 3');
    assert.ok(isBlue(reading.videoLeft) && isRed(reading.videoRight), `the video is mirrored: ${JSON.stringify(reading)}`);

    // Four more meshes push frame 3 out of the eight kept: the latest mesh is drawn instead.
    for (let s = 9; s <= 12; s += 1) await view.bridge.emit('mesh', { points: bandMesh(RIGHT_BAND), seq: s });
    await requestFrame(view);
    reading = await waitCanvas(view, (r) => r.canvasLeft > 50 && r.canvasRight === 0, 'the latest mesh over frame 3');

    // Frame 12 is held and kept: drawn with its own points. A frame without a number takes
    // the latest mesh.
    seq = 12;
    await view.bridge.emit('mesh', { points: bandMesh(LEFT_BAND), seq: 13 });
    await requestFrame(view);
    await waitCanvas(view, (r) => r.canvasLeft > 50 && r.canvasRight === 0, 'the contours of frame 12');
    seq = 'none';
    await requestFrame(view);
    await waitCanvas(view, (r) => r.canvasRight > 50 && r.canvasLeft === 0, 'the latest mesh over a frame without a number');

    // A face-lost mesh (null or an empty list) draws no contours over the next frame.
    for (const points of [null, []]) {
      await view.bridge.emit('mesh', { points: bandMesh(LEFT_BAND), seq: 20 });
      await view.bridge.emit('mesh', { points, seq: 21 });
      seq = 21;
      await requestFrame(view, liveEvent({ present: false }));
      await waitCanvas(view, (r) => r.canvasRight === 0 && r.canvasLeft === 0 && isBlue(r.videoLeft), `no contours after points ${JSON.stringify(points)}`);
    }

    // Every frame request asks afresh, never from a cache.
    const requests = view.bridge.calls.filter((c) => c.kind === 'preview');
    assert.ok(requests.every((c) => c.cache === 'no-store' && /^zozodived:\/\/localhost\/latest\?n=\d+$/.test(c.url)));
    const counters = requests.map((c) => Number(c.url.split('=')[1]));
    assert.deepEqual(counters, counters.map((_, i) => i + 1));
  } finally {
    await view.close();
  }
});

test('contour lines are about w / 420 wide, at least 1.5', async () => {
  for (const [width, height] of [[1280, 720], [640, 480]]) {
    const snapshot = makeSnapshot({ running: true, source: sourceInfo({ width, height }), settings: { preview: false } });
    const view = await openRunning({ snapshot });
    try {
      // Catch the one stroke of the next drawing.
      const widthSeen = view.page.evaluate(() =>
        new Promise((resolve) => {
          const ctx = document.getElementById('overlay').getContext('2d');
          const stroke = ctx.stroke;
          ctx.stroke = function (...a) {
            ctx.stroke = stroke;
            resolve({ lineWidth: ctx.lineWidth, strokeStyle: ctx.strokeStyle });
            return stroke.apply(this, a);
          };
        }),
      );
      await view.bridge.emit('mesh', { points: bandMesh(0.4), seq: 1 });
      const seen = await widthSeen;
      // The context keeps the width in single precision.
      assert.ok(Math.abs(seen.lineWidth - Math.max(1.5, width / 420)) < 1e-4, `${width}: ${seen.lineWidth}`);
      assert.equal(seen.strokeStyle, 'rgba(255, 255, 255, 0.85)');
    } finally {
      await view.close();
    }
  }
});

test('with the preview off the contours of the latest mesh are drawn on the cleared canvas, and no frame is asked for', async () => {
  const view = await openRunning({ snapshot: RUNNING({ preview: false }) });
  try {
    view.bridge.preview = () => ({ status: 200, seq: 1, body: frameJpeg });
    await view.bridge.emit('session', liveEvent());
    await view.bridge.emit('mesh', { points: bandMesh(LEFT_BAND), seq: 1 });
    const reading = await waitCanvas(view, (r) => r.canvasRight > 50, 'the contours');
    assert.equal(reading.blank[3], 0, 'no video under the contours');
    assert.equal(view.bridge.calls.filter((c) => c.kind === 'preview').length, 0);
  } finally {
    await view.close();
  }
});

test('the preview switched off while running drops the frame on show', async () => {
  const view = await openRunning();
  try {
    view.bridge.preview = () => ({ status: 200, seq: 1, body: frameJpeg });
    await view.bridge.emit('mesh', { points: bandMesh(LEFT_BAND), seq: 1 });
    await view.bridge.emit('session', liveEvent());
    await waitCanvas(view, (r) => isBlue(r.videoLeft), 'the frame');
    await view.bridge.emit('settings', RUNNING({ preview: false }));
    await waitCanvas(view, (r) => r.videoLeft[3] === 0 && r.canvasRight > 50, 'contours alone');
  } finally {
    await view.close();
  }
});

test('the first preview outcome of each run is reported once; an empty reply changes nothing', async () => {
  const view = await openRunning();
  try {
    const reports = () => view.bridge.invocations('ui_report').map((c) => c.args.message).filter((m) => m.startsWith('映像を')); // i18n-ignore
    // No frame held yet: nothing drawn, nothing reported.
    view.bridge.preview = () => null;
    await view.bridge.emit('session', liveEvent());
    await view.bridge.waitFor((b) => b.calls.filter((c) => c.kind === 'preview').length === 1, { what: 'one frame request' });
    // A body that is no image fails to decode: reported once.
    view.bridge.preview = () => ({ status: 200, seq: 1, body: Buffer.from('not a jpeg') });
    await view.bridge.emit('session', liveEvent());
    await waitReport(view, (m) => m.startsWith('映像を取れない: ')); // i18n-ignore
    view.bridge.preview = () => ({ status: 200, seq: 2, body: frameJpeg });
    await view.bridge.emit('session', liveEvent());
    await waitCanvas(view, (r) => isBlue(r.videoLeft), 'the frame after a failure');
    assert.equal(reports().length, 1);

    // The next run reports its first outcome again: a success this time.
    await view.bridge.emit('stopped', { message: null });
    await waitText(view, 'toggleBtn', '計測を開始');
    await waitCanvas(view, (r) => r.videoLeft[3] === 0, 'a clear canvas after the stop');
    view.setSnapshot(RUNNING());
    await view.bridge.emit('started', { source: sourceInfo(), note: null, baselineAt: null });
    await waitText(view, 'toggleBtn', '停止');
    await view.bridge.emit('session', liveEvent());
    await waitReport(view, (m) => m === '映像を表示できた（64x48）'); // i18n-ignore
    await view.bridge.emit('session', liveEvent());
    await view.bridge.emit('session', liveEvent());
    assert.equal(reports().length, 2);
  } finally {
    await view.close();
  }
});

test('a frame that arrives after the run stopped is dropped, and one request is open at a time', async () => {
  const view = await openRunning();
  try {
    const held = deferred();
    view.bridge.preview = () => held.promise;
    await view.bridge.emit('session', liveEvent());
    await view.bridge.waitFor((b) => b.calls.some((c) => c.kind === 'preview'), { what: 'a frame request' });
    // Live events while the request is open ask for nothing more.
    for (let i = 0; i < 5; i += 1) await view.bridge.emit('session', liveEvent());
    assert.equal(view.bridge.calls.filter((c) => c.kind === 'preview').length, 1);

    view.setSnapshot(makeSnapshot());
    await view.bridge.emit('stopped', { message: null });
    await waitText(view, 'toggleBtn', '計測を開始');
    // A new run starts before the old frame arrives: the old frame still belongs to nothing.
    view.setSnapshot(RUNNING());
    await view.bridge.emit('started', { source: sourceInfo(), note: null, baselineAt: null });
    await waitText(view, 'toggleBtn', '停止');
    held.resolve({ status: 200, seq: 1, body: frameJpeg });
    await view.page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
    await view.page.waitForTimeout(300);
    const reading = await canvasReading(view);
    assert.equal(reading.videoLeft[3], 0, 'the late frame is not shown');
    assert.equal(view.bridge.invocations('ui_report').filter((c) => c.args.message.startsWith('映像を')).length, 0); // i18n-ignore
  } finally {
    await view.close();
  }
});

// The fill is a full-width bar slid left inside its clip: `width` is how much of it shows,
// in percent of the track, read from its transform ("translateX(-80%)" shows 20%).
const gaugeReading = (view) =>
  view.page.evaluate(() =>
    Object.fromEntries(
      [...document.querySelectorAll('#gauges .gauge')].map((row) => {
        const fill = row.querySelector('.gauge-fill');
        const shift = /^translateX\((-?[\d.e+-]+)%\)$/.exec(fill.style.transform);
        return [
          row.classList[1],
          {
            value: row.querySelector('.gauge-value').textContent,
            width: shift ? `${Math.round((100 + Number(shift[1])) * 1e4) / 1e4}%` : `unreadable ${fill.style.transform}`,
            good: fill.classList.contains('good'),
            mark: row.querySelector('.gauge-mark').style.left,
          },
        ];
      }),
    ),
  );

test('gauges take the first sample whole, then follow arrival times with a 200 ms constant', async () => {
  const view = await openRunning({ clock: true, snapshot: RUNNING({ thresholds: { smile: 0.3, browEase: 0.7, eyeEase: 0.6, mouthEase: 0.6, posture: 0.5 } }) });
  try {
    const clock = view.page.clock;
    await view.pauseClock();
    const frame = async () => {
      await clock.runFor(20);
      return gaugeReading(view);
    };

    await view.bridge.emit('session', liveEvent({ scores: { smile: 0.2, browEase: 0.7, eyeEase: 0.009, mouthEase: 1.3 }, posture: null }));
    let g = await frame();
    assert.deepEqual(g.smile, { value: '20', width: '20%', good: false, mark: '30%' });
    assert.deepEqual(g.browEase, { value: '70', width: '70%', good: true, mark: '70%' }, 'a value at its threshold is good');
    assert.deepEqual(g.eyeEase, { value: '1', width: '0%', good: false, mark: '60%' }, 'below 0.01 the fill is empty');
    assert.deepEqual(g.mouthEase, { value: '100', width: '100%', good: true, mark: '60%' }, 'shown capped at 1');
    assert.deepEqual(g.posture, { value: '–', width: '0%', good: false, mark: '50%' }, 'no posture before a calibration');

    // 200 ms after the first sample: 1 − e^−1 ≈ 63.2 % of the way to the new input.
    await clock.runFor(180);
    await view.bridge.emit('session', liveEvent({ scores: { smile: 1, browEase: 0.7, eyeEase: 0.009, mouthEase: 1.3 }, posture: { score: 0.8, issue: null } }));
    g = await frame();
    const expected = 0.2 + 0.8 * (1 - Math.exp(-1));
    assert.equal(g.smile.value, String(Math.round(expected * 100)));
    // Style values read back with six significant digits.
    assert.ok(Math.abs(parseFloat(g.smile.width) - expected * 100) < 1e-3, g.smile.width);
    assert.equal(g.smile.good, true);
    assert.deepEqual(g.posture, { value: '80', width: '80%', good: true, mark: '50%' }, 'a returning input starts from itself');

    // Face lost: every gauge shows "–" with an empty fill; the next face is taken whole.
    await view.bridge.emit('session', liveEvent({ present: false }));
    g = await frame();
    assert.ok(Object.values(g).every((x) => x.value === '–' && x.width === '0%' && !x.good), JSON.stringify(g));
    await clock.runFor(30);
    await view.bridge.emit('session', liveEvent({ scores: { smile: 0.4 } }));
    g = await frame();
    assert.equal(g.smile.value, '40');
  } finally {
    await view.close();
  }
});

test('threshold marks follow the settings', async () => {
  const view = await openRunning();
  try {
    await view.bridge.emit('settings', RUNNING({ thresholds: { smile: 0.45, browEase: 0.05, eyeEase: 0.95, mouthEase: 0.5, posture: 0.25 } }));
    await view.page.waitForFunction(() => document.querySelector('.gauge.smile .gauge-mark').style.left === '45%');
    const marks = Object.fromEntries(Object.entries(await gaugeReading(view)).map(([k, v]) => [k, v.mark]));
    assert.deepEqual(marks, { smile: '45%', browEase: '5%', eyeEase: '95%', mouthEase: '50%', posture: '25%' });
  } finally {
    await view.close();
  }
});

const poseTiles = (view) =>
  view.page.evaluate(() => ['distance', 'distanceNote', 'posture', 'postureNote'].map((id) => document.getElementById(id).textContent));

for (const c of [
  {
    name: 'no face, no baseline',
    baselineAt: null,
    live: { present: false },
    tiles: ['–', 'おすすめは 50〜100 cm', '–', 'キャリブレーションをすると測れます'],
  },
  {
    name: 'no face, with a baseline',
    baselineAt: 1700000000000,
    live: { present: false },
    tiles: ['–', 'おすすめは 50〜100 cm', '–', ''],
  },
  {
    name: 'a face without a distance',
    baselineAt: 1700000000000,
    live: { distance: null, posture: { score: 0.9, issue: null } },
    tiles: ['–', 'おすすめは 50〜100 cm', '–', ''],
  },
  {
    name: 'no baseline: no comparison and no posture',
    baselineAt: null,
    live: { distance: 61.5, closeness: 1.3, posture: null },
    tiles: ['約 62 cm', 'おすすめは 50〜100 cm', '–', 'キャリブレーションをすると測れます'],
  },
  {
    name: 'the same distance as at calibration',
    baselineAt: 1700000000000,
    live: { distance: 55, closeness: 1.004, posture: { score: 0.95, issue: null }, pitch: -0.4, roll: 12.6, yaw: -7.5 },
    tiles: ['約 55 cm', '記録時と同じ ・ おすすめは 50〜100 cm', '元の姿勢の近く', 'うつむき 0° ・ かしげ +13° ・ 横向き −7°'],
  },
  {
    name: 'closer, leaning',
    baselineAt: 1700000000000,
    live: { distance: 42.5, closeness: 1.125, posture: { score: 0.3, issue: 'lean' }, pitch: 12.5, roll: null, yaw: null },
    tiles: ['約 43 cm', '記録時より 13% 近い ・ おすすめは 50〜100 cm', '前のめり', 'うつむき +13°'],
  },
  {
    name: 'farther, turned',
    baselineAt: 1700000000000,
    live: { distance: 80, closeness: 0.875, posture: { score: 0.2, issue: 'turn' }, pitch: null, roll: -12.5, yaw: 20 },
    tiles: ['約 80 cm', '記録時より 12% 遠い ・ おすすめは 50〜100 cm', '横向き', 'かしげ −12° ・ 横向き +20°'],
  },
]) {
  test(`distance and posture tiles: ${c.name}`, async () => {
    const view = await openRunning({ snapshot: makeSnapshot({ running: true, source: sourceInfo(), baselineAt: c.baselineAt }) });
    try {
      await view.bridge.emit('session', liveEvent(c.live));
      await view.page.waitForFunction((want) => JSON.stringify(['distance', 'distanceNote', 'posture', 'postureNote'].map((id) => document.getElementById(id).textContent)) === JSON.stringify(want), c.tiles, { timeout: 60000 }).catch(() => {});
      assert.deepEqual(await poseTiles(view), c.tiles);
    } finally {
      await view.close();
    }
  });
}

test('every posture issue has its own name', async () => {
  const view = await openRunning({ snapshot: makeSnapshot({ running: true, source: sourceInfo(), baselineAt: 1 }) });
  try {
    const names = {};
    for (const issue of ['lean', 'drop', 'down', 'up', 'tilt', 'turn']) {
      await view.bridge.emit('session', liveEvent({ posture: { score: 0.2, issue } }));
      await view.page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
      names[issue] = await text(view, 'posture');
    }
    assert.deepEqual(names, { lean: '前のめり', drop: '頭が下がっている', down: 'うつむき', up: '見上げ', tilt: '頭のかしげ', turn: '横向き' });
  } finally {
    await view.close();
  }
});

for (const c of [
  { name: 'below 15 fps blinks are not shown, whatever the status', fps: 10, status: { blinkPerMin: 17 }, rate: '–', note: '15 fps 以上で計測' },
  { name: 'at 15 fps before 20 s of counting', fps: 15, status: { blinkPerMin: null }, rate: '計測中…', note: '直近 60 秒 ・ ふだんは 18〜22 回/分ほど' },
  { name: 'a rate, rounded', fps: 30, status: { blinkPerMin: 17.5 }, rate: '18 回/分', note: '直近 60 秒 ・ ふだんは 18〜22 回/分ほど' },
]) {
  test(`blink tile: ${c.name}`, async () => {
    // The views that follow each second say the same as its status.
    const status = { sinceSmileSec: 0, furrowDuty: 0, firedCount: 0, ...c.status };
    const view = await openRunning({ snapshot: RUNNING({ fps: c.fps }), views: () => viewsReply({ status }) });
    try {
      await view.bridge.emit('session', { type: 'second', sample: {}, status });
      await waitText(view, 'blinkRate', c.rate);
      assert.equal(await text(view, 'blinkNote'), c.note);
    } finally {
      await view.close();
    }
  });
}

test('blink tile before any status, and since-smile tile from the views', async () => {
  let reply = viewsReply({ summary: { presentSec: 0 }, status: { sinceSmileSec: 75, blinkPerMin: 20 } });
  const view = await openRunning({ views: () => reply });
  try {
    assert.equal(await text(view, 'sinceSmile'), '–', 'nobody present today');
    for (const [since, shown] of [[75, '1:15'], [5, '0:05'], [3700, '61:40']]) {
      reply = viewsReply({ summary: { presentSec: 120 }, status: { sinceSmileSec: since, blinkPerMin: null } });
      await view.page.click('[data-range="day"]');
      await waitText(view, 'sinceSmile', shown);
    }
    assert.equal(await text(view, 'blinkRate'), '計測中…');
    assert.deepEqual(view.bridge.invocations('views').at(-1).args, { range: 'day' });
  } finally {
    await view.close();
  }
});

test('after a stop the live readout shows dashes and the canvas is clear', async () => {
  const view = await openRunning({ snapshot: makeSnapshot({ running: true, source: sourceInfo(), baselineAt: 1 }) });
  try {
    view.bridge.preview = () => ({ status: 200, seq: 1, body: frameJpeg });
    await view.bridge.emit('session', liveEvent({ posture: { score: 0.9, issue: null } }));
    await view.bridge.emit('mesh', { points: bandMesh(LEFT_BAND), seq: 1 });
    await waitCanvas(view, (r) => isBlue(r.videoLeft) && r.canvasRight > 50, 'frame and contours');
    await waitText(view, 'posture', '元の姿勢の近く');
    view.setSnapshot(makeSnapshot({ baselineAt: 1 }));
    await view.bridge.emit('stopped', { message: null });
    await waitCanvas(view, (r) => r.videoLeft[3] === 0 && r.canvasRight === 0, 'a clear canvas');
    await waitText(view, 'posture', '–');
    const g = await gaugeReading(view);
    assert.ok(Object.values(g).every((x) => x.value === '–'), JSON.stringify(g));
    assert.equal(await text(view, 'distance'), '–');
  } finally {
    await view.close();
  }
});

// Two animation frames after now: every render queued before has run.
const settle = (view) => view.page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));


test('a hidden window pulls no preview frame; shown again it pulls one at once and draws it', async () => {
  const view = await openRunning();
  try {
    view.bridge.preview = () => ({ status: 200, seq: 1, body: frameJpeg });
    const pulls = () => view.bridge.calls.filter((c) => c.kind === 'preview').length;
    await setHidden(view, true);
    for (let s = 1; s <= 5; s += 1) {
      await view.bridge.emit('session', liveEvent());
      await view.bridge.emit('mesh', { points: bandMesh(LEFT_BAND), seq: s });
      await settle(view);
    }
    assert.equal(pulls(), 0, 'no frame pulled while hidden');
    // No event follows: showing the window alone brings the picture.
    await setHidden(view, false);
    await view.bridge.waitFor(() => pulls() === 1, { what: 'a frame pulled on showing' });
    await waitCanvas(view, (r) => isBlue(r.videoLeft) && r.canvasRight > 50, 'the frame with its contours');
  } finally {
    await view.close();
  }
});

test('a live event that changes nothing on show writes nothing to the page', async () => {
  const view = await openRunning({ snapshot: makeSnapshot({ running: true, source: sourceInfo(), baselineAt: 1, settings: { preview: false } }) });
  try {
    const cases = [
      ['a face, calibrated', liveEvent({ scores: { smile: 0.62, browEase: 0.3 }, posture: { score: 0.8, issue: 'lean' }, pitch: 3.2, roll: -1.4, yaw: 6.1, closeness: 1.05 })],
      ['no face', liveEvent({ present: false })],
    ];
    for (const [name, live] of cases) {
      await view.bridge.emit('session', live);
      await view.bridge.emit('perf', { inferMs: 12.34, fps: 14.8 });
      await settle(view);
      await view.page.evaluate(() => {
        window.mutations = [];
        window.observer = new MutationObserver((list) => window.mutations.push(...list.map((m) => `${m.type} ${m.target.id || m.target.className || m.target.nodeName}`)));
        window.observer.observe(document.body, { subtree: true, childList: true, characterData: true, attributes: true });
      });
      for (let i = 0; i < 3; i += 1) {
        await view.bridge.emit('session', live);
        await view.bridge.emit('perf', { inferMs: 12.34, fps: 14.8 });
        await settle(view);
      }
      const written = await view.page.evaluate(() => {
        window.observer.disconnect();
        return window.mutations;
      });
      assert.deepEqual(written, [], name);
    }
  } finally {
    await view.close();
  }
});

test('the canvas is drawn once per preview frame, not again for events that leave its picture as it is', async () => {
  const view = await openRunning();
  try {
    await view.page.evaluate(() => {
      const ctx = document.getElementById('overlay').getContext('2d');
      window.draws = { clear: 0, image: 0 };
      for (const [name, key] of [['clearRect', 'clear'], ['drawImage', 'image']]) {
        const original = ctx[name];
        ctx[name] = function (...args) {
          window.draws[key] += 1;
          return original.apply(this, args);
        };
      }
    });
    const draws = () => view.page.evaluate(() => ({ ...window.draws }));
    const reset = () => view.page.evaluate(() => { window.draws = { clear: 0, image: 0 }; });

    // Frame 1 with its own contours.
    view.bridge.preview = () => ({ status: 200, seq: 1, body: frameJpeg });
    await view.bridge.emit('mesh', { points: bandMesh(LEFT_BAND), seq: 1 });
    await requestFrame(view);
    await waitCanvas(view, (r) => isBlue(r.videoLeft) && r.canvasRight > 50, 'frame 1');
    await settle(view);

    // No new frame (the shell answers 204): live events and the meshes of later frames
    // change the gauges and tiles, not the picture.
    view.bridge.preview = () => null;
    await reset();
    for (let s = 2; s <= 5; s += 1) {
      await view.bridge.emit('session', liveEvent({ scores: { smile: s / 10 } }));
      await view.bridge.emit('mesh', { points: bandMesh(RIGHT_BAND), seq: s });
      await settle(view);
    }
    assert.deepEqual(await draws(), { clear: 0, image: 0 });

    // A new frame is drawn once.
    view.bridge.preview = () => ({ status: 200, seq: 5, body: frameJpeg });
    await requestFrame(view);
    await view.page.waitForFunction(() => window.draws.image > 0);
    await settle(view);
    assert.deepEqual(await draws(), { clear: 1, image: 1 });
  } finally {
    await view.close();
  }
});

// What the live tiles show, read in one go.
const liveTiles = (view) => view.page.evaluate(() =>
  ['blinkRate', 'sinceSmile', 'distance', 'posture', 'fpsNow', 'inferMs'].map((id) => document.getElementById(id).textContent));
const STOPPED_TILES = ['–', '–', '–', '–', '–', '–'];

test('when not measuring every live tile shows its stopped form, whatever the day views still say', async () => {
  // The views of today know a last smile and a rate from the run before.
  let status = { sinceSmileSec: 75, blinkPerMin: null };
  const view = await openMain(harness, { views: () => viewsReply({ summary: { presentSec: 120 }, status }) });
  try {
    await view.bridge.waitForInvocations('views', 1);
    await view.page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
    assert.deepEqual(await liveTiles(view), STOPPED_TILES, 'never started');

    await view.bridge.answer({ snapshot: () => RUNNING() });
    await view.bridge.emit('started', { source: sourceInfo(), note: null, baselineAt: null });
    await view.bridge.emit('session', liveEvent({ distance: 60 }));
    status = { sinceSmileSec: 75, blinkPerMin: 20 };
    await view.bridge.emit('session', { type: 'second', sample: {}, status: { ...status, furrowDuty: 0, firedCount: 0 } });
    await view.bridge.emit('perf', { inferMs: 9.2, fps: 15 });
    await waitText(view, 'blinkRate', '20 回/分');
    await waitText(view, 'sinceSmile', '1:15');
    await waitText(view, 'distance', '約 60 cm');

    // Stopping: the last rate, the last smile and the "measuring" text do not stay behind.
    const views = view.bridge.invocations('views').length;
    await view.bridge.answer({ snapshot: () => makeSnapshot() });
    await view.bridge.emit('stopped', { message: null });
    await view.bridge.waitForInvocations('views', views + 1);
    await view.page.waitForFunction(() => document.getElementById('sinceSmile').textContent === '–');
    await view.page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
    assert.deepEqual(await liveTiles(view), STOPPED_TILES, 'after a run');
  } finally {
    await view.close();
  }
});
