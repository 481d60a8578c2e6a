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
import { openMain, sourceInfo, viewsReply, cameraFrame, showMeasuring } from './support/main-page.js';

const SHOTS = process.env.ZUVO_PAGE_SHOTS_DIR || join(REPO_ROOT, 'build', 'page-shots');

let harness;
let frameJpeg;
before(async () => {
  harness = await startHarness();
  mkdirSync(SHOTS, { recursive: true });
  frameJpeg = await cameraFrame(harness.browser);
});
after(async () => {
  await harness?.close();
});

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
      await showMeasuring(view, frameJpeg);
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
