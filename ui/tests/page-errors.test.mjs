// Every page sends its script errors and unhandled rejections to the back end's log the same
// way, each line after the page's own prefix: an error with its place, a rejected command
// with its plain failure text, a rejected Error with its message.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startHarness } from './support/harness.js';
import { invitationHandlers } from './support/care.js';
import { openMain, waitReport } from './support/main-page.js';

let harness;
before(async () => { harness = await startHarness(); });
after(async () => { await harness?.close(); });

const PAGES = [
  { name: 'main window', prefix: 'エラー: ', open: () => openMain(harness) }, // i18n-ignore
  {
    name: 'coach panel',
    prefix: 'コーチパネルのエラー: ', // i18n-ignore
    open: async () => {
      const view = await harness.open('coach.html', { viewport: { width: 320, height: 420 }, waitReady: false, handlers: invitationHandlers() });
      await view.page.waitForFunction(() => document.getElementById('card').dataset.mode === 'invite');
      return view;
    },
  },
  { name: 'settings window', prefix: '設定のエラー: ', open: () => harness.open('settings.html') }, // i18n-ignore
];

// What the page does -> the line expected after the prefix.
const FAULTS = [
  ['throw', /^(Uncaught )?Error: boom（.*:\d+）$/],
  ['reject with a failure text', /^カメラを開けません: busy$/], // i18n-ignore
  ['reject with an Error', /^no such thing$/],
];

// Runs in the page: raises the fault outside any handler of the page.
function raise(fault) {
  if (fault === 'throw') setTimeout(() => { throw new Error('boom'); }, 0);
  else if (fault === 'reject with a failure text') Promise.reject('カメラを開けません: busy'); // i18n-ignore
  else Promise.reject(new TypeError('no such thing'));
}

for (const page of PAGES) {
  test(`the ${page.name} reports its errors and rejections under its own prefix`, async () => {
    const view = await page.open();
    try {
      for (const [fault, expected] of FAULTS) {
        const before = view.bridge.reports.length;
        await view.page.evaluate(raise, fault);
        await waitReport(view, (r) => r.startsWith(page.prefix) && expected.test(r.slice(page.prefix.length)));
        // Give a second report every chance to show itself: a round trip through the page.
        await view.page.evaluate(() => new Promise((r) => setTimeout(r, 100)));
        await view.page.evaluate(() => window.zuvo.invoke('i18n'));
        const added = view.bridge.reports.slice(before).filter((r) => r.startsWith(page.prefix));
        assert.equal(added.length, 1, `${fault}: ${JSON.stringify(added)}`);
      }
    } finally {
      await view.close();
    }
  });
}
