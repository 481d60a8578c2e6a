// The first-run guide of the main window, against the stub bridge: its three steps with their
// own defaults, the choices it stores, measuring and calibration started after it, the figure's
// pose timer, Esc refused, a failing set_settings, and the forced-update dialog taking over.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { startHarness } from './support/harness.js';
import { makeSnapshot, normaliseSettings, ROUTINES, FREQUENCIES } from './support/fixtures.js';
import { deferred } from './support/bridge.js';
import { loadDictionary } from './support/dictionaries.js';
import { openMain, sourceInfo, waitReport, READY_REPORT } from './support/main-page.js';

const REPO_ROOT = join(dirname(fileURLToPath(import.meta.url)), '..', '..');
const SHOTS = process.env.ZUVO_PAGE_SHOTS_DIR || join(REPO_ROOT, 'build', 'page-shots');

let harness;
before(async () => { harness = await startHarness(); });
after(async () => { await harness?.close(); });

const T0 = Date.UTC(2026, 11, 17, 7, 0);
const POSE_MS = 1700;
const POSES = ['smile', 'eyesClosed', 'tiltSide', 'vowelA', 'browUp', 'tiltOther', 'vowelU', 'idle'];
const UPDATE = { minimumVersion: '2.0.0', currentVersion: '1.0.0', storeName: null, canOpenStore: true };

// A user who has not finished the guide, with settings unlike the guide's defaults, so a
// default that came from the settings would show.
function firstRunSnapshot(overrides = {}) {
  const { settings, ...rest } = overrides;
  return makeSnapshot({
    settings: { onboarded: false, goals: ['eyes'], frequency: 'high', sound: false, notify: true, fps: 30, ...settings },
    ...rest,
  });
}

// Opens the main page on a first run with the page's clock stopped, so only runFor moves the
// figure and the calibration delay. set_settings answers like the back end unless replaced.
async function openGuide(options = {}) {
  const snapshot = options.snapshot ?? firstRunSnapshot();
  let running = snapshot.running;
  // Start-up's last snapshot, after which the guide opens, waits until the clock is stopped,
  // so the figure's first pose is on show when a test begins.
  const clockStopped = deferred();
  let asked = 0;
  const view = await openMain(harness, {
    clock: { time: T0 },
    ...options,
    snapshot,
    handlers: {
      snapshot: () => {
        asked += 1;
        return asked === 2 ? clockStopped.promise.then(() => snapshot) : snapshot;
      },
      set_settings: ({ settings }) => makeSnapshot({ ...snapshot, running, settings: normaliseSettings(settings) }),
      start_measuring: () => {
        running = true;
        return null;
      },
      calibrate: () => true,
      ...options.handlers,
    },
  });
  await view.page.clock.pauseAt(T0 + 600000);
  clockStopped.resolve();
  await view.page.waitForFunction(() => document.getElementById('onboard').open);
  return view;
}

// Lets the page run the tasks already queued (a dialog's close event among them) without
// timers, which the stopped clock holds.
async function settle(view) {
  await view.page.evaluate(async () => {
    for (let i = 0; i < 4; i += 1) {
      await new Promise((done) => {
        const channel = new MessageChannel();
        channel.port1.onmessage = () => done();
        channel.port2.postMessage(0);
      });
    }
  });
}

// A round trip through the page's event handling: a command that the page would still send
// has been sent by the time this returns.
async function roundTrip(view) {
  const views = view.bridge.invocations('views').length;
  await view.bridge.emit('day-cleared', null);
  await view.bridge.waitForInvocations('views', views + 1);
}

// What the guide shows, read in one go.
function readGuide(view) {
  return view.page.evaluate(() => {
    const dialog = document.getElementById('onboard');
    const svg = document.querySelector('#obGuide svg');
    const steps = [...dialog.querySelectorAll('.ob-step')];
    return {
      open: dialog.open,
      step: steps.findIndex((s) => !s.hidden),
      shown: steps.filter((s) => !s.hidden).length,
      dots: [...document.getElementById('obDots').children].map((d) => (d.classList.contains('now') ? 'now' : '-')).join(' '),
      back: !document.getElementById('obBack').hidden,
      next: document.getElementById('obNext').textContent,
      pose: [...svg.classList].find((c) => c.startsWith('pose-'))?.slice(5) ?? null,
      ring: !svg.classList.contains('no-ring'),
      chips: [...document.querySelectorAll('#obGoals label.chip')].map((chip) => {
        const box = chip.querySelector('input[type=checkbox]');
        return [box.name, box.value, box.checked, chip.textContent];
      }),
      options: [...document.querySelectorAll('#obFrequency label.option')].map((option) => {
        const radio = option.querySelector('input[type=radio]');
        return [radio.name, radio.value, radio.checked, option.querySelector('b').textContent, option.querySelector('small').textContent];
      }),
      sound: document.getElementById('obSound').checked,
      soundShown: !document.getElementById('obSound').closest('label').hidden,
      notify: document.getElementById('obNotify').checked,
      osLines: [...dialog.querySelectorAll('[data-os]')].map((li) => li.dataset.os),
    };
  });
}

async function pose(view) {
  return (await readGuide(view)).pose;
}

// No script error and no report but start-up's; `allowed` lists the reports and page errors
// a test expects.
function assertNoErrors(view, allowed = []) {
  const reports = view.bridge.reports.filter((r) => !READY_REPORT.test(r) && !allowed.includes(r));
  const errors = view.errors.filter((e) => !allowed.includes(e));
  assert.deepEqual([...errors, ...reports], []);
}

test('the guide walks through its three steps from its own defaults, stores the choices, then measures and calibrates', async () => {
  const view = await openGuide();
  try {
    const first = await readGuide(view);
    assert.deepEqual(
      { ...first, chips: undefined, options: undefined },
      {
        open: true, step: 0, shown: 1, dots: 'now - -', back: false, next: 'つぎへ', pose: 'smile', ring: false,
        chips: undefined, options: undefined, sound: true, soundShown: false, notify: false, osLines: ['linux', 'other'],
      },
    );
    // Every routine's goal, in the snapshot's order, all ticked whatever the settings hold.
    assert.deepEqual(first.chips, ROUTINES.map((r) => ['obGoal', r.id, true, r.goal]));
    assert.equal(await view.page.evaluate(() => document.activeElement?.closest('dialog')?.id), 'onboard');

    await view.page.click('#obNext');
    const second = await readGuide(view);
    assert.deepEqual([second.step, second.dots, second.back, second.next], [1, '- now -', true, 'つぎへ']);
    // Every frequency in the snapshot's order, "medium" ticked although the settings say "high".
    assert.deepEqual(second.options, FREQUENCIES.map((f) => ['obFrequency', f.id, f.id === 'medium', f.label, f.description]));

    await view.page.click('#obNext');
    const third = await readGuide(view);
    assert.deepEqual([third.step, third.dots, third.back, third.next], [2, '- - now', true, '計測を開始する']);
    await view.page.click('#obBack');
    assert.deepEqual(await readGuide(view).then((g) => [g.step, g.next]), [1, 'つぎへ']);
    await view.page.click('#obBack');
    assert.deepEqual(await readGuide(view).then((g) => [g.step, g.back]), [0, false]);

    // Choices: two goals unticked, "おためし", notifications on. This build plays no sound: the
    // hidden choice is not stored, and the settings keep theirs.
    await view.page.click('#obGoals input[value="face"]');
    await view.page.click('#obGoals input[value="voice"]');
    await view.page.click('#obNext');
    await view.page.click('#obFrequency input[value="demo"]');
    await view.page.click('#obNotify');
    await view.page.click('#obNext');
    await view.page.click('#obNext');

    await view.bridge.waitForInvocations('set_settings', 1);
    const sent = view.bridge.invocations('set_settings')[0].args.settings;
    assert.deepEqual(sent, {
      ...firstRunSnapshot().settings,
      goals: ['eyes', 'neck', 'posture', 'circle'], frequency: 'demo', sound: false, notify: true, onboarded: true,
    });
    await view.page.waitForFunction(() => !document.getElementById('onboard').open);
    await view.bridge.waitForInvocations('start_measuring', 1);

    // The run starts without a stored baseline: the calibration is asked for 1500 ms later.
    await view.bridge.emit('started', { source: sourceInfo(), note: null, baselineAt: null });
    await view.page.waitForFunction(() => document.getElementById('toggleBtn').textContent === '停止');
    await view.page.clock.runFor(1400);
    assert.equal(view.bridge.invocations('calibrate').length, 0);
    await view.page.clock.runFor(200);
    await view.bridge.waitForInvocations('calibrate', 1);
    await view.page.waitForFunction(() => document.getElementById('careDlg').open);
    assert.equal(await view.page.evaluate(() => document.getElementById('onboard').open), false);
    assertNoErrors(view);
  } finally {
    await view.close();
  }
});

// How finishing ends, by what the snapshot and the next start say.
for (const c of [
  {
    name: 'with every goal unticked and the frequency untouched, all goals in the snapshot order and "medium" are stored',
    snapshot: firstRunSnapshot({ routines: [...ROUTINES].reverse() }),
    untickAll: true,
    goals: [...ROUTINES].reverse().map((r) => r.id),
    started: { baselineAt: null },
    starts: 1,
    calibrates: 1,
  },
  {
    name: 'a run whose source has a stored baseline is not calibrated',
    snapshot: firstRunSnapshot(),
    goals: ROUTINES.map((r) => r.id),
    started: { baselineAt: Date.UTC(2026, 11, 16, 9, 0) },
    starts: 1,
    calibrates: 0,
  },
  {
    name: 'while measuring already runs, only the choices are stored',
    snapshot: firstRunSnapshot({ running: true, source: sourceInfo() }),
    goals: ROUTINES.map((r) => r.id),
    started: null,
    starts: 0,
    calibrates: 0,
  },
]) {
  test(`finishing: ${c.name}`, async () => {
    const view = await openGuide({ snapshot: c.snapshot });
    try {
      if (c.untickAll) {
        for (const box of await view.page.locator('#obGoals input').all()) await box.click();
      }
      for (let i = 0; i < 3; i += 1) await view.page.click('#obNext');
      await view.bridge.waitForInvocations('set_settings', 1);
      const sent = view.bridge.invocations('set_settings')[0].args.settings;
      assert.deepEqual([sent.goals, sent.frequency, sent.sound, sent.notify, sent.onboarded], [c.goals, 'medium', false, false, true]);
      await view.page.waitForFunction(() => !document.getElementById('onboard').open);
      if (c.starts) await view.bridge.waitForInvocations('start_measuring', c.starts);
      if (c.started) {
        await view.bridge.emit('started', { source: sourceInfo(), note: null, ...c.started });
        await view.page.waitForFunction(() => document.getElementById('toggleBtn').textContent === '停止');
      }
      await view.page.clock.runFor(5000);
      if (c.calibrates) await view.bridge.waitForInvocations('calibrate', c.calibrates);
      await roundTrip(view);
      assert.equal(view.bridge.invocations('start_measuring').length, c.starts);
      assert.equal(view.bridge.invocations('calibrate').length, c.calibrates);
      assertNoErrors(view);
    } finally {
      await view.close();
    }
  });
}

// The sound choice is offered only where the build can play sound, like the settings
// window's switch; a choice that was not offered leaves the stored setting as it was.
for (const c of [
  { name: 'no sound in this build, stored off', available: false, stored: false, untick: false, shown: false, sent: false },
  { name: 'no sound in this build, stored on', available: false, stored: true, untick: false, shown: false, sent: true },
  { name: 'sound available, kept ticked', available: true, stored: false, untick: false, shown: true, sent: true },
  { name: 'sound available, unticked', available: true, stored: true, untick: true, shown: true, sent: false },
]) {
  test(`the guide's sound choice: ${c.name}`, async () => {
    const view = await openGuide({ snapshot: firstRunSnapshot({ soundAvailable: c.available, settings: { sound: c.stored } }) });
    try {
      await view.page.click('#obNext');
      const guide = await readGuide(view);
      assert.deepEqual([guide.step, guide.soundShown, guide.sound], [1, c.shown, true]);
      assert.equal(await view.page.locator('#obSound').isVisible(), c.shown);
      if (c.untick) await view.page.click('#obSound');
      await view.page.click('#obNext');
      await view.page.click('#obNext');
      await view.bridge.waitForInvocations('set_settings', 1);
      assert.equal(view.bridge.invocations('set_settings')[0].args.settings.sound, c.sent);
      assertNoErrors(view);
    } finally {
      await view.close();
    }
  });
}

test('the figure changes pose every 1700 ms through its eight poses, and stops once the final button is pressed', async () => {
  const reply = deferred();
  const view = await openGuide({ handlers: { set_settings: () => reply.promise } });
  try {
    const seen = [await pose(view)];
    for (let i = 0; i < POSES.length + 1; i += 1) {
      await view.page.clock.runFor(POSE_MS - 100);
      assert.equal(await pose(view), seen.at(-1), 'not before 1700 ms');
      await view.page.clock.runFor(100);
      seen.push(await pose(view));
    }
    assert.deepEqual(seen, [...POSES, 'smile', 'eyesClosed']);

    for (let i = 0; i < 3; i += 1) await view.page.click('#obNext');
    await view.bridge.waitForInvocations('set_settings', 1);
    const still = await pose(view);
    await view.page.clock.runFor(POSE_MS * 5);
    assert.equal(await pose(view), still);
    // A second press while the choices are on their way sends nothing more.
    await view.page.click('#obNext');
    assert.equal(view.bridge.invocations('set_settings').length, 1);
    assert.equal((await readGuide(view)).open, true);
  } finally {
    reply.resolve(null);
    await view.close();
  }
});

test('Esc never leaves the guide, however often it is pressed, on any step', async () => {
  const view = await openGuide();
  try {
    // Not even for a moment: a close undone by reopening leaves the page below usable meanwhile.
    await view.page.evaluate(() => {
      window.__guideCloses = 0;
      document.getElementById('onboard').addEventListener('close', () => (window.__guideCloses += 1));
    });
    for (const step of [0, 1, 2]) {
      for (let i = 0; i < 4; i += 1) await view.page.keyboard.press('Escape');
      // Focus on a control inside the guide, then Esc again; then with the focus on no control.
      await view.page.focus('#obNext');
      for (let i = 0; i < 3; i += 1) await view.page.keyboard.press('Escape');
      await view.page.evaluate(() => document.activeElement.blur());
      for (let i = 0; i < 3; i += 1) await view.page.keyboard.press('Escape');
      await settle(view);
      const guide = await readGuide(view);
      assert.deepEqual([guide.open, guide.step], [true, step], `Esc on step ${step}`);
      assert.equal(await view.page.evaluate(() => document.querySelectorAll('dialog[open]').length), 1);
      assert.equal(await view.page.evaluate(() => window.__guideCloses), 0, `the guide closed on step ${step}`);
      if (step < 2) await view.page.click('#obNext');
    }
    assert.equal(view.bridge.invocations('set_settings').length, 0);
    assertNoErrors(view);
  } finally {
    await view.close();
  }
});

const SAVE_FAILURE = '設定を保存できませんでした。'; // i18n-ignore

test('when set_settings fails the guide stays on its last step with the figure still; pressing again retries', async () => {
  let fail = true;
  const view = await openGuide({
    handlers: {
      set_settings: ({ settings }) => {
        if (fail) throw SAVE_FAILURE;
        return makeSnapshot({ settings: normaliseSettings(settings) });
      },
    },
  });
  try {
    for (let i = 0; i < 3; i += 1) await view.page.click('#obNext');
    await waitReport(view, (r) => r === 'エラー: ' + SAVE_FAILURE); // i18n-ignore
    const after = await readGuide(view);
    assert.deepEqual([after.open, after.step, after.next], [true, 2, '計測を開始する']);
    await view.page.clock.runFor(POSE_MS * 3);
    assert.equal(await pose(view), after.pose, 'the pose timer stopped with the first press');
    assert.equal(view.bridge.invocations('start_measuring').length, 0);

    fail = false;
    await view.page.click('#obNext');
    await view.page.waitForFunction(() => !document.getElementById('onboard').open);
    await view.bridge.waitForInvocations('start_measuring', 1);
    assert.equal(view.bridge.invocations('set_settings').length, 2);
    // The page reports the rejection, and the browser logs it as unhandled.
    assertNoErrors(view, ['エラー: ' + SAVE_FAILURE, 'pageerror: ' + SAVE_FAILURE]); // i18n-ignore
  } finally {
    await view.close();
  }
});

test('a required update closes the guide for good and stops its figure; nothing is stored', async () => {
  const view = await openGuide();
  try {
    await view.page.click('#obNext');
    await view.page.clock.runFor(POSE_MS);
    assert.equal(await pose(view), 'eyesClosed');

    await view.bridge.emit('update-required', UPDATE);
    await view.page.waitForFunction(() => document.getElementById('updateDlg').open && !document.getElementById('onboard').open);
    for (let i = 0; i < 3; i += 1) await view.page.keyboard.press('Escape');
    await settle(view);
    await view.page.clock.runFor(POSE_MS * 4);
    assert.equal(await pose(view), 'eyesClosed', 'the pose timer stopped');
    assert.deepEqual(
      await view.page.evaluate(() => [...document.querySelectorAll('dialog[open]')].map((d) => d.id)),
      ['updateDlg'],
    );
    assert.equal(view.bridge.invocations('set_settings').length, 0);
    assertNoErrors(view);
  } finally {
    await view.close();
  }
});

test('an update required while the choices are being stored starts nothing', async () => {
  const reply = deferred();
  const view = await openGuide({ handlers: { set_settings: () => reply.promise } });
  try {
    for (let i = 0; i < 3; i += 1) await view.page.click('#obNext');
    await view.bridge.waitForInvocations('set_settings', 1);
    const { settings } = view.bridge.invocations('set_settings')[0].args;
    await view.bridge.emit('update-required', UPDATE);
    await view.page.waitForFunction(() => document.getElementById('updateDlg').open && !document.getElementById('onboard').open);
    reply.resolve(makeSnapshot({ settings: normaliseSettings(settings) }));
    await roundTrip(view);
    await settle(view);
    assert.equal(view.bridge.invocations('start_measuring').length, 0);
    assert.deepEqual(
      await view.page.evaluate(() => [...document.querySelectorAll('dialog[open]')].map((d) => d.id)),
      ['updateDlg'],
    );
    assertNoErrors(view);
  } finally {
    await view.close();
  }
});

test('an update already required at start-up keeps the guide closed on a first run', async () => {
  const view = await openMain(harness, { snapshot: firstRunSnapshot({ update: UPDATE }) });
  try {
    await view.page.waitForFunction(() => document.getElementById('updateDlg').open);
    assert.equal(await view.page.evaluate(() => document.getElementById('onboard').open), false);
  } finally {
    await view.close();
  }
});

test('a reload before finishing (a language change) shows the guide again from step 0 with its defaults, translated', async () => {
  mkdirSync(SHOTS, { recursive: true });
  const en = loadDictionary('en');
  const view = await openGuide({ viewport: { width: 1080, height: 860 } });
  try {
    await view.page.screenshot({ path: join(SHOTS, 'onboarding-step0-ja.png') });
    await view.page.click('#obGoals input[value="eyes"]');
    await view.page.click('#obNext');
    await view.page.click('#obFrequency input[value="low"]');
    await view.page.screenshot({ path: join(SHOTS, 'onboarding-step1-ja.png') });

    await view.changeLocale('en');
    await view.page.waitForFunction(() => document.getElementById('onboard').open);
    const guide = await readGuide(view);
    assert.deepEqual([guide.step, guide.next, guide.back], [0, en['つぎへ'], false]);
    assert.ok(guide.chips.every(([, , checked]) => checked));
    assert.deepEqual(guide.chips.map(([, , , goal]) => goal), ROUTINES.map((r) => en[r.goal]));
    const heading = await view.page.evaluate(() => document.querySelector('#onboard .ob-step h2').textContent);
    assert.equal(heading, en['ようこそ、Zuvo へ']);
    await view.page.screenshot({ path: join(SHOTS, 'onboarding-step0-en.png') });
    await view.page.click('#obNext');
    assert.deepEqual((await readGuide(view)).options.map(([, id, checked]) => [id, checked]), FREQUENCIES.map((f) => [f.id, f.id === 'medium']));
    await view.page.click('#obNext');
    assert.equal((await readGuide(view)).next, en['計測を開始する']);
    await view.page.screenshot({ path: join(SHOTS, 'onboarding-step2-en.png') });
    assert.equal(view.bridge.invocations('set_settings').length, 0);
  } finally {
    await view.close();
  }
});

test('in a short window the guide scrolls under its footer, whose buttons stay on the screen on every step', async () => {
  const view = await openGuide({ viewport: { width: 700, height: 480 }, locale: 'de' });
  try {
    for (const step of [0, 1, 2]) {
      const place = await view.page.evaluate((step) => {
        const dialog = document.getElementById('onboard');
        const inside = (id) => {
          const box = document.getElementById(id).getBoundingClientRect();
          const hit = document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2);
          return box.top >= 0 && box.bottom <= innerHeight && hit?.id === id;
        };
        return { scrolls: dialog.scrollHeight > dialog.clientHeight, next: inside('obNext'), back: step === 0 || inside('obBack') };
      }, step);
      assert.deepEqual([place.next, place.back], [true, true], `step ${step}: ${JSON.stringify(place)}`);
      if (step === 1) assert.equal(place.scrolls, true, 'the frequency step is taller than this window');
      await view.page.evaluate(() => document.getElementById('onboard').scrollTo(0, 0));
      if (step < 2) await view.page.click('#obNext');
    }
  } finally {
    await view.close();
  }
});
