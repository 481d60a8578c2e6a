// The main window in every language while measuring: no Japanese text is left on screen in
// the other seven languages, and a screenshot of each is kept for people to look at
// (ZUVO_PAGE_SHOTS_DIR, else build/page-shots).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { startHarness } from './support/harness.js';
import { makeSnapshot } from './support/fixtures.js';
import { LANGUAGES, hasKana } from './support/dictionaries.js';
import { REPO_ROOT } from './support/server.js';
import { CONTOURS } from '../src/contours.js';
import { openMain, sourceInfo, liveEvent, viewsReply, meshPoints } from './support/main-page.js';

const SHOTS = process.env.ZUVO_PAGE_SHOTS_DIR || join(REPO_ROOT, 'build', 'page-shots');

let harness;
let frameJpeg;
before(async () => {
  harness = await startHarness();
  mkdirSync(SHOTS, { recursive: true });
  // A soft two-tone picture stands in for the camera.
  const page = await harness.browser.newPage();
  frameJpeg = Buffer.from(
    await page.evaluate(async () => {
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
    }),
  );
  await page.close();
});
after(async () => {
  await harness?.close();
});

// A drawn face for the contours: each contour group's points laid around an ellipse in the
// order its segments visit them (oval, eyes, brows, lips), so the lines read as a face.
function drawnFace() {
  const place = new Map();
  const groups = [
    { count: 40, cx: 0.5, cy: 0.64, rx: 0.08, ry: 0.035 }, // lips
    { count: 16, cx: 0.58, cy: 0.43, rx: 0.05, ry: 0.02 }, // left eye
    { count: 8, cx: 0.58, cy: 0.37, rx: 0.06, ry: 0.015 }, // left eyebrow
    { count: 16, cx: 0.42, cy: 0.43, rx: 0.05, ry: 0.02 }, // right eye
    { count: 8, cx: 0.42, cy: 0.37, rx: 0.06, ry: 0.015 }, // right eyebrow
    { count: 36, cx: 0.5, cy: 0.5, rx: 0.19, ry: 0.33 }, // face oval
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

for (const locale of LANGUAGES) {
  test(`the main window while measuring in ${locale}`, async () => {
    const snapshot = makeSnapshot({
      running: true,
      source: sourceInfo(),
      baselineAt: 1700000000000,
      cameras: [{ id: '/dev/video0', label: 'Integrated Camera' }],
      settings: { onboarded: true },
    });
    const view = await openMain(harness, {
      locale,
      snapshot,
      views: () => viewsReply({ summary: { presentSec: 1800 }, status: { sinceSmileSec: 95, blinkPerMin: 17.4 } }),
    });
    try {
      view.bridge.preview = () => ({ status: 200, seq: 7, body: frameJpeg });
      await view.bridge.emit('started', { source: sourceInfo(), note: null, baselineAt: 1700000000000 });
      await view.bridge.emit('mesh', { points: drawnFace(), seq: 7 });
      await view.bridge.emit('session', liveEvent({
        faceState: 'smile',
        scores: { smile: 0.72, browEase: 0.81, eyeEase: 0.44, mouthEase: 0.66 },
        posture: { score: 0.62, issue: 'lean' },
        distance: 48.6,
        closeness: 1.12,
        pitch: 8.4,
        roll: -2.2,
        yaw: 4.9,
      }));
      await view.bridge.emit('session', { type: 'second', sample: {}, status: { sinceSmileSec: 95, blinkPerMin: 17.4, furrowDuty: 0, firedCount: 0 } });
      await view.bridge.emit('perf', { inferMs: 11.46, fps: 15 });
      await view.page.waitForFunction(() => document.getElementById('stageMsg').hidden && document.getElementById('sinceSmile').textContent !== '–');
      await view.page.waitForFunction(() => {
        const c = document.getElementById('overlay');
        return c.getContext('2d').getImageData(c.width / 2, c.height / 2, 1, 1).data[3] === 255;
      });
      await view.page.screenshot({ path: join(SHOTS, `main-running-${locale}.png`), fullPage: true });

      if (locale !== 'ja') {
        const visible = await view.page.evaluate(() => document.body.innerText);
        const left = visible.split('\n').filter((l) => /[\u3040-\u30ff]/.test(l));
        assert.equal(hasKana(visible), false, `Japanese left on screen in ${locale}: ${JSON.stringify(left)}`);
      }
    } finally {
      await view.close();
    }
  });
}
