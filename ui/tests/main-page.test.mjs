// The main window's controller against the stub bridge: start and stop with every state the
// page shows, the camera list (with a saved camera that disappeared), the forced update,
// the licence dialog, and error reports.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startHarness } from './support/harness.js';
import { makeSnapshot, defaultSettings } from './support/fixtures.js';
import { deferred, Rejection } from './support/bridge.js';
import { loadDictionary } from './support/dictionaries.js';
import { openMain, sourceInfo, liveEvent, text, waitText, waitReport, READY_REPORT } from './support/main-page.js';

let harness;
before(async () => {
  harness = await startHarness();
});
after(async () => {
  await harness?.close();
});

// Chromium asks every page for /favicon.ico, which the page table does not hold (the shell's
// web view never asks); the load test checks that every other request was served. Any other
// error the page logs or reports is a fault.
function assertClean(view) {
  const errors = view.errors.filter((e) => !/status of 404/.test(e));
  const reports = view.bridge.reports.filter((r) => !READY_REPORT.test(r) && !/^映像を/.test(r)); // i18n-ignore
  assert.deepEqual([...errors, ...reports], []);
}

async function assertAllServed(view) {
  for (const path of new Set(view.server.requests)) {
    if (path === '/favicon.ico') continue;
    const response = await fetch(view.server.origin + path);
    assert.equal(response.status, 200, `${path} is not served`);
  }
}

const state = (view) =>
  view.page.evaluate(() => ({
    toggle: document.getElementById('toggleBtn').textContent,
    toggleDisabled: document.getElementById('toggleBtn').disabled,
    stage: document.getElementById('stageMsg').hidden ? null : document.getElementById('stageMsg').textContent,
    calibDisabled: document.getElementById('calibBtn').disabled,
    camInfo: document.getElementById('camInfo').hidden ? null : document.getElementById('camInfo').textContent,
    inferMs: document.getElementById('inferMs').textContent,
    fpsNow: document.getElementById('fpsNow').textContent,
    stateText: document.getElementById('stateText').textContent,
    canvas: [document.getElementById('overlay').width, document.getElementById('overlay').height],
  }));

async function waitState(view, expected) {
  const keys = Object.keys(expected);
  try {
    await view.page.waitForFunction(
      ([want]) => {
        const el = (id) => document.getElementById(id);
        const now = {
          toggle: el('toggleBtn').textContent,
          toggleDisabled: el('toggleBtn').disabled,
          stage: el('stageMsg').hidden ? null : el('stageMsg').textContent,
          calibDisabled: el('calibBtn').disabled,
          camInfo: el('camInfo').hidden ? null : el('camInfo').textContent,
          inferMs: el('inferMs').textContent,
          fpsNow: el('fpsNow').textContent,
          stateText: el('stateText').textContent,
          canvas: [el('overlay').width, el('overlay').height],
        };
        return Object.entries(want).every(([k, v]) => JSON.stringify(now[k]) === JSON.stringify(v));
      },
      [expected],
      { timeout: 60000 },
    );
  } catch (error) {
    const now = await state(view);
    const shown = Object.fromEntries(keys.map((k) => [k, now[k]]));
    assert.deepEqual(shown, expected, error.message);
  }
}

test('start and stop from the main window pass through every state the page shows', async () => {
  const view = await openMain(harness);
  try {
    await waitState(view, {
      toggle: '計測を開始', toggleDisabled: false, stage: '「計測を開始」を押すと始まります。', calibDisabled: true,
      camInfo: null, inferMs: '–', fpsNow: '–', stateText: '停止中', canvas: [640, 480],
    });
    assert.equal(await text(view, 'appVersion'), 'バージョン 1.0.0');
    await assertAllServed(view);

    // Start asked for: the toggle waits for the command; the stage says the camera starts.
    const start = deferred();
    view.bridge.answer({ start_measuring: () => start.promise });
    await view.page.click('#toggleBtn');
    await view.bridge.waitForInvocations('start_measuring');
    await waitState(view, { toggle: '計測を開始', toggleDisabled: true, stage: 'カメラを起動しています…' });
    start.resolve(null);
    await waitState(view, { toggleDisabled: false, stage: 'カメラを起動しています…' });

    // Started: the back end's snapshot may lag the event; the event's values win.
    view.setSnapshot(makeSnapshot({ running: false, source: null, baselineAt: 1700000000000 }));
    await view.bridge.emit('started', { source: sourceInfo({ width: 1280, height: 720 }), note: null, baselineAt: null });
    await waitState(view, {
      toggle: '停止', stage: '顔を探しています…', calibDisabled: false,
      camInfo: '使用中: Integrated Camera ・ 1280×720 ・ 30 fps', stateText: '顔が見つかりません', canvas: [1280, 720],
    });
    assert.equal(await text(view, 'postureNote'), 'キャリブレーションをすると測れます', 'baselineAt of the event, not of the snapshot');
    assert.equal(await view.page.evaluate(() => document.getElementById('stage').style.aspectRatio), '1280 / 720');

    // A face, then no face: the messages for a face that was seen and lost.
    await view.bridge.emit('session', liveEvent({ faceState: 'smile' }));
    await waitState(view, { stage: null, stateText: '笑顔' });
    await view.bridge.emit('session', liveEvent({ present: false }));
    await waitState(view, { stage: '顔が見つかりません。カメラの正面に戻ると計測を再開します。', stateText: '顔が見つかりません' });
    await view.bridge.emit('perf', { inferMs: 12, fps: 29 });
    await waitState(view, { inferMs: '12.0', fpsNow: '29' });

    // Stop asked for, then stopped on request: back to the idle state.
    const stop = deferred();
    view.bridge.answer({ stop_measuring: () => stop.promise });
    await view.page.click('#toggleBtn');
    await view.bridge.waitForInvocations('stop_measuring');
    await waitState(view, { toggle: '停止', toggleDisabled: true });
    view.setSnapshot(makeSnapshot());
    await view.bridge.emit('stopped', { message: null });
    stop.resolve(null);
    await waitState(view, {
      toggle: '計測を開始', toggleDisabled: false, stage: '「計測を開始」を押すと始まります。', calibDisabled: true,
      camInfo: null, inferMs: '–', fpsNow: '–', stateText: '停止中', canvas: [1280, 720],
    });
    assertClean(view);
  } finally {
    await view.close();
  }
});

test('a run that cannot start shows its reason until the next start is asked for', async () => {
  const view = await openMain(harness);
  try {
    await view.page.click('#toggleBtn');
    await view.bridge.emit('stopped', { message: 'カメラが見つかりません。' });
    await waitState(view, { toggle: '計測を開始', stage: 'カメラが見つかりません。' });
    // A settings change re-renders the snapshot; the reason stays.
    await view.bridge.emit('settings', makeSnapshot({ settings: { fps: 30 } }));
    await waitState(view, { stage: 'カメラが見つかりません。' });
    await view.page.click('#toggleBtn');
    await waitState(view, { stage: 'カメラを起動しています…' });
    assert.equal(view.bridge.invocations('start_measuring').length, 2);
  } finally {
    await view.close();
  }
});

test('with the preview and the contours both off, a face says that measuring goes on', async () => {
  const running = makeSnapshot({ running: true, source: sourceInfo(), settings: { preview: false, mesh: false } });
  const view = await openMain(harness, { snapshot: running });
  try {
    await view.bridge.emit('started', { source: sourceInfo(), note: null, baselineAt: null });
    await waitState(view, { stage: '顔を探しています…' });
    await view.bridge.emit('session', liveEvent());
    await waitState(view, { stage: '映像と輪郭線は非表示です。計測は続いています。' });
  } finally {
    await view.close();
  }
});

test('a start from the tray reaches the page as events, and a stop command that fails frees the toggle', async () => {
  const view = await openMain(harness);
  try {
    view.setSnapshot(makeSnapshot({ running: true }));
    await view.bridge.emit('started', { source: sourceInfo(), note: null, baselineAt: null });
    await waitState(view, { toggle: '停止', toggleDisabled: false });
    view.bridge.answer({ stop_measuring: () => { throw new Rejection('止められませんでした'); } });
    await view.page.click('#toggleBtn');
    await waitReport(view, (r) => r === 'エラー: 止められませんでした'); // i18n-ignore
    await waitState(view, { toggle: '停止', toggleDisabled: false });
  } finally {
    await view.close();
  }
});

const options = (view) =>
  view.page.evaluate(() => {
    const select = document.getElementById('setCamera');
    return {
      options: [...select.options].map((o) => [o.value, o.textContent]),
      value: select.value,
      note: document.getElementById('deviceNote').textContent,
    };
  });

const CAMERAS = [
  { id: '/dev/video0', label: 'Integrated Camera' },
  { id: '/dev/video2', label: 'USB Camera' },
];
const MISSING_NOTE = '選んだカメラが接続されていません。このまま開始すると既定のカメラを使います。';

for (const c of [
  {
    name: 'no saved camera: the automatic entry is chosen',
    settings: { cameraId: null, cameraLabel: '' },
    options: [['', '自動（既定のカメラ）'], ...CAMERAS.map((x) => [x.id, x.label])],
    value: '',
    note: '',
  },
  {
    name: 'a saved camera that is present is chosen',
    settings: { cameraId: '/dev/video2', cameraLabel: 'USB Camera' },
    options: [['', '自動（既定のカメラ）'], ...CAMERAS.map((x) => [x.id, x.label])],
    value: '/dev/video2',
    note: '',
  },
  {
    name: 'a saved camera that disappeared stays chosen, named as not connected',
    settings: { cameraId: 'usb-1234', cameraLabel: 'Desk Cam' },
    options: [['', '自動（既定のカメラ）'], ...CAMERAS.map((x) => [x.id, x.label]), ['usb-1234', 'Desk Cam（未接続）']],
    value: 'usb-1234',
    note: MISSING_NOTE,
  },
  {
    name: 'a saved camera that disappeared without a label',
    settings: { cameraId: 'usb-1234', cameraLabel: '' },
    options: [['', '自動（既定のカメラ）'], ...CAMERAS.map((x) => [x.id, x.label]), ['usb-1234', '前回選んだカメラ（未接続）']],
    value: 'usb-1234',
    note: MISSING_NOTE,
  },
]) {
  test(`camera list: ${c.name}`, async () => {
    const view = await openMain(harness, { snapshot: makeSnapshot({ cameras: CAMERAS, settings: c.settings }) });
    try {
      assert.deepEqual(await options(view), { options: c.options, value: c.value, note: c.note });
    } finally {
      await view.close();
    }
  });
}

test('choosing a camera sends the whole settings with only the camera changed', async () => {
  const settings = defaultSettings({ cameraId: 'usb-1234', cameraLabel: 'Desk Cam', fps: 30, onboarded: true });
  const sent = [];
  const view = await openMain(harness, {
    snapshot: makeSnapshot({ cameras: CAMERAS, settings }),
    handlers: {
      set_settings: ({ settings: next }) => {
        sent.push(next);
        return makeSnapshot({ cameras: CAMERAS, settings: next });
      },
    },
  });
  try {
    await view.page.selectOption('#setCamera', '/dev/video2');
    await view.bridge.waitForInvocations('set_settings', 1);
    assert.deepEqual(sent[0], { ...settings, cameraId: '/dev/video2', cameraLabel: 'USB Camera' });
    // The missing camera's entry goes once another camera is chosen.
    await view.page.waitForFunction(() => document.getElementById('setCamera').options.length === 3);

    await view.page.selectOption('#setCamera', '');
    await view.bridge.waitForInvocations('set_settings', 2);
    assert.deepEqual(sent[1], { ...settings, cameraId: null, cameraLabel: '' });
    assertClean(view);
  } finally {
    await view.close();
  }
});

test('the camera list is rebuilt only when it changes, and opening it looks for new cameras', async () => {
  const view = await openMain(harness, { snapshot: makeSnapshot({ cameras: CAMERAS.slice(0, 1) }) });
  try {
    // Mark the option elements: a render that changes nothing must keep them.
    await view.page.evaluate(() => {
      for (const o of document.getElementById('setCamera').options) o.dataset.kept = 'yes';
    });
    await view.bridge.emit('settings', makeSnapshot({ cameras: CAMERAS.slice(0, 1), settings: { fps: 10 } }));
    await waitText(view, 'blinkNote', '15 fps 以上で計測');
    assert.equal(await view.page.evaluate(() => [...document.getElementById('setCamera').options].every((o) => o.dataset.kept === 'yes')), true);

    // A camera plugged in meanwhile shows up when the user opens the list.
    view.setSnapshot(makeSnapshot({ cameras: CAMERAS }));
    await view.page.dispatchEvent('#setCamera', 'pointerdown');
    await view.page.waitForFunction(() => document.getElementById('setCamera').options.length === 3);
    assert.deepEqual((await options(view)).options.at(-1), ['/dev/video2', 'USB Camera']);
  } finally {
    await view.close();
  }
});

test('the missing-camera sentence shows only while stopped; a start note only while running', async () => {
  const snapshot = makeSnapshot({ cameras: CAMERAS, settings: { cameraId: 'usb-1234', cameraLabel: 'Desk Cam' } });
  const view = await openMain(harness, { snapshot });
  try {
    await waitText(view, 'deviceNote', MISSING_NOTE);
    view.setSnapshot({ ...snapshot, running: true });
    const note = '「Desk Cam」が見つからないため、既定のカメラを使っています。';
    await view.bridge.emit('started', { source: sourceInfo(), note, baselineAt: null });
    await waitText(view, 'deviceNote', note);
    assert.equal((await options(view)).value, 'usb-1234', 'the saved camera stays chosen while it is missing');
    view.setSnapshot(snapshot);
    await view.bridge.emit('stopped', { message: null });
    await waitText(view, 'deviceNote', MISSING_NOTE);
  } finally {
    await view.close();
  }
});

const updateState = (view) =>
  view.page.evaluate(() => {
    const el = (id) => document.getElementById(id);
    return {
      open: el('updateDlg').open,
      lead: el('updateLead').textContent,
      button: el('updateOpen').hidden ? null : el('updateOpen').textContent,
      noStore: el('updateNoStore').hidden ? null : el('updateNoStore').textContent,
    };
  });

for (const c of [
  {
    name: 'a store that can be opened',
    update: { storeName: 'Microsoft Store', canOpenStore: true },
    lead: 'このバージョンの Zuvo は使えなくなりました。Microsoft Store で新しいバージョンにアップデートしてから、もう一度開いてください。',
    button: 'Microsoft Store を開く',
    noStore: null,
  },
  {
    name: 'a store without an address',
    update: { storeName: 'Microsoft Store', canOpenStore: false },
    lead: 'このバージョンの Zuvo は使えなくなりました。Microsoft Store で新しいバージョンにアップデートしてから、もう一度開いてください。',
    button: null,
    noStore: 'Microsoft Store で「Zuvo」を探してアップデートしてください。',
  },
  {
    name: 'a download page',
    update: { storeName: null, canOpenStore: true },
    lead: 'このバージョンの Zuvo は使えなくなりました。ダウンロードページから新しいバージョンを入れ直して、もう一度開いてください。',
    button: 'ダウンロードページを開く',
    noStore: null,
  },
  {
    name: 'nothing to open',
    update: { storeName: null, canOpenStore: false },
    lead: 'このバージョンの Zuvo は使えなくなりました。新しいバージョンにアップデートしてから、もう一度開いてください。',
    button: null,
    noStore: null,
  },
]) {
  test(`forced update: ${c.name}`, async () => {
    const view = await openMain(harness);
    try {
      await view.bridge.emit('update-required', { minimumVersion: '2.0.0', currentVersion: '1.0.0', ...c.update });
      await view.page.waitForFunction(() => document.getElementById('updateDlg').open);
      assert.deepEqual(await updateState(view), { open: true, lead: c.lead, button: c.button, noStore: c.noStore });
    } finally {
      await view.close();
    }
  });
}

test('the update dialog closes the other dialogs, cannot be dismissed, and opens once', async () => {
  const view = await openMain(harness);
  try {
    await view.page.click('#noticesBtn');
    await view.page.waitForFunction(() => document.getElementById('noticesDlg').open);
    await view.bridge.emit('update-required', { minimumVersion: '2.0.0', currentVersion: '1.0.0', storeName: null, canOpenStore: true });
    await view.page.waitForFunction(() => document.getElementById('updateDlg').open && !document.getElementById('noticesDlg').open);

    // Not even for a moment: a close undone by reopening leaves the page below usable meanwhile.
    await view.page.evaluate(() => {
      window.__updateCloses = 0;
      document.getElementById('updateDlg').addEventListener('close', () => (window.__updateCloses += 1));
    });
    // Esc with the focus on the dialog's button, then on the page below it.
    await view.page.focus('#updateOpen');
    for (let i = 0; i < 3; i += 1) await view.page.keyboard.press('Escape');
    await view.page.evaluate(() => document.activeElement.blur());
    for (let i = 0; i < 3; i += 1) await view.page.keyboard.press('Escape');
    await view.page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
    assert.deepEqual(
      await view.page.evaluate(() => [document.getElementById('updateDlg').open, window.__updateCloses]),
      [true, 0],
      'Esc must not close it',
    );

    // A second event refreshes the texts of the one dialog.
    await view.bridge.emit('update-required', { minimumVersion: '2.0.0', currentVersion: '1.0.0', storeName: 'Microsoft Store', canOpenStore: true });
    await waitText(view, 'updateOpen', 'Microsoft Store を開く');
    assert.equal(await view.page.evaluate(() => document.querySelectorAll('dialog[open]').length), 1);

    await view.page.click('#updateOpen');
    await view.bridge.waitForInvocations('open_store');
  } finally {
    await view.close();
  }
});

test('an update already required at start-up opens the dialog', async () => {
  const update = { minimumVersion: '2.0.0', currentVersion: '1.0.0', storeName: null, canOpenStore: false };
  const view = await openMain(harness, { snapshot: makeSnapshot({ update }) });
  try {
    await view.page.waitForFunction(() => document.getElementById('updateDlg').open);
  } finally {
    await view.close();
  }
});

test('an update that became required before the listeners were registered is caught by the last snapshot', async () => {
  const update = { minimumVersion: '2.0.0', currentVersion: '1.0.0', storeName: null, canOpenStore: false };
  let asked = 0;
  const view = await openMain(harness, {
    handlers: {
      snapshot: () => {
        asked += 1;
        return makeSnapshot(asked === 1 ? {} : { update });
      },
    },
  });
  try {
    await view.page.waitForFunction(() => document.getElementById('updateDlg').open);
    assert.equal(asked, 2);
  } finally {
    await view.close();
  }
});

test('the licence text is fetched once per page load; a failure leaves the dialog closed', async () => {
  let fail = true;
  const view = await openMain(harness, {
    handlers: {
      notices: () => {
        if (fail) throw new Rejection('ライセンスの表記を読み込めませんでした。');
        return 'Zuvo\nthird-party notices';
      },
    },
  });
  try {
    await view.page.click('#noticesBtn');
    await waitReport(view, (r) => r === 'エラー: ライセンスの表記を読み込めませんでした。'); // i18n-ignore
    assert.equal(await view.page.evaluate(() => document.getElementById('noticesDlg').open), false);

    fail = false;
    await view.page.click('#noticesBtn');
    await view.page.waitForFunction(() => document.getElementById('noticesDlg').open);
    assert.equal(await text(view, 'noticesText'), 'Zuvo\nthird-party notices');
    await view.page.click('#noticesClose');
    await view.page.click('#noticesBtn');
    await view.page.waitForFunction(() => document.getElementById('noticesDlg').open);
    assert.equal(view.bridge.invocations('notices').length, 2);
  } finally {
    await view.close();
  }
});

test('start-up registers the nine listeners in order and reports that the page is ready', async () => {
  const view = await openMain(harness);
  try {
    const listened = view.bridge.calls.filter((c) => c.kind === 'listen').map((c) => c.event);
    assert.deepEqual(listened, ['started', 'stopped', 'session', 'mesh', 'perf', 'update-required', 'settings', 'locale-changed', 'day-cleared']);
    assert.deepEqual(view.bridge.reports.filter((r) => READY_REPORT.test(r)), ['画面の準備ができた（ケア 6 種類、根拠 0 件）']);
    await view.page.click('[data-page="privacy"]');
    await view.bridge.waitFor((b) => b.invocations('open_page').some((c) => c.args.page === 'privacy'), { what: 'open_page privacy' });
    await view.page.click('#settingsBtn');
    await view.bridge.waitForInvocations('open_settings_window');
  } finally {
    await view.close();
  }
});

test('a script error is reported with its place', async () => {
  const view = await openMain(harness);
  try {
    // A session event without a body makes the dispatch throw inside src/app.js.
    await view.bridge.emit('session', null);
    await waitReport(view, (r) => /^エラー: (Uncaught )?TypeError: .+（.*\/src\/app\.js:\d+）$/.test(r)); // i18n-ignore
  } finally {
    await view.close();
  }
});

test('in English the states read in English and figures use its number format', async () => {
  const en = loadDictionary('en');
  const view = await openMain(harness, { locale: 'en' });
  try {
    await waitState(view, { toggle: en['計測を開始'], stage: en['「計測を開始」を押すと始まります。'], stateText: en['停止中'] });
    view.setSnapshot(makeSnapshot({ running: true }));
    await view.bridge.emit('started', { source: sourceInfo(), note: null, baselineAt: null });
    await waitState(view, { toggle: en['停止'], stage: en['顔を探しています…'] });
    await view.bridge.emit('perf', { inferMs: 12.345, fps: 30 });
    await waitState(view, { inferMs: '12.3', fpsNow: '30' });
  } finally {
    await view.close();
  }
});

test('in German the analysis time takes a decimal comma', async () => {
  const view = await openMain(harness, { locale: 'de', snapshot: makeSnapshot({ running: true, source: sourceInfo() }) });
  try {
    await view.bridge.emit('perf', { inferMs: 12.345, fps: 30 });
    await waitText(view, 'inferMs', '12,3');
  } finally {
    await view.close();
  }
});

const glyph = (view) =>
  view.page.evaluate(() => {
    const svg = document.querySelector('#stateFace svg');
    const base = svg.querySelector(':scope > circle');
    const features = svg.querySelector(':scope > g');
    return {
      viewBox: svg.getAttribute('viewBox'),
      hidden: svg.getAttribute('aria-hidden'),
      r: base.getAttribute('r'),
      fill: base.getAttribute('fill'),
      dashed: base.getAttribute('stroke-dasharray'),
      features: features.children.length,
      dots: features.querySelectorAll('circle').length,
      label: document.getElementById('stateText').textContent,
    };
  });

test('the header glyph and label follow the measuring state', async () => {
  const view = await openMain(harness);
  try {
    const seen = {};
    const look = async (name) => {
      await view.page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
      seen[name] = await glyph(view);
    };
    await look('idle');
    view.setSnapshot(makeSnapshot({ running: true }));
    await view.bridge.emit('started', { source: sourceInfo(), note: null, baselineAt: null });
    await waitText(view, 'stateText', '顔が見つかりません');
    await look('away');
    for (const faceState of ['neutral', 'smile', 'tense']) {
      await view.bridge.emit('session', liveEvent({ faceState }));
      await look(faceState);
    }
    const glyphOf = (r, fill, dashed, features, dots, label) => ({ viewBox: '0 0 32 32', hidden: 'true', r, fill, dashed, features, dots, label });
    assert.deepEqual(seen, {
      idle: glyphOf('14', '#898781', null, 3, 0, '停止中'),
      away: glyphOf('13', 'none', '4 4', 0, 0, '顔が見つかりません'),
      neutral: glyphOf('14', '#52514e', null, 3, 2, 'ふつう'),
      smile: glyphOf('14', '#30d158', null, 3, 0, '笑顔'),
      tense: glyphOf('14', '#eb6834', null, 5, 2, '眉間に力'),
    });
  } finally {
    await view.close();
  }
});

for (const c of [
  { width: 760, sideBySide: false },
  { width: 761, sideBySide: true },
  { width: 1080, sideBySide: true },
]) {
  test(`live section layout at ${c.width} px: ${c.sideBySide ? 'side by side, 5 : 6' : 'stacked'}`, async () => {
    const longName = 'USB Video Device with a very long product name that goes on and on 0123456789';
    const snapshot = makeSnapshot({
      running: true,
      source: sourceInfo({ label: longName }),
      cameras: [{ id: '/dev/video0', label: longName }],
      settings: { cameraId: '/dev/video0', cameraLabel: longName },
    });
    const view = await openMain(harness, { snapshot, viewport: { width: c.width, height: 860 } });
    try {
      await view.bridge.emit('session', liveEvent({ posture: { score: 0.5, issue: null } }));
      const box = await view.page.evaluate(() => {
        const [camera, readout] = document.querySelectorAll('.live > .card');
        const a = camera.getBoundingClientRect();
        const b = readout.getBoundingClientRect();
        const tracks = [...document.querySelectorAll('.gauge-track')].map((t) => {
          const r = t.getBoundingClientRect();
          return [Math.round(r.left), Math.round(r.width)];
        });
        const info = document.getElementById('camInfo');
        const select = document.getElementById('setCamera');
        return {
          a: [a.left, a.top, a.width],
          b: [b.left, b.top, b.width],
          tracks,
          infoWhole: info.scrollWidth <= info.clientWidth && info.textContent.includes('on and on 0123456789'),
          selectFits: select.getBoundingClientRect().right <= camera.getBoundingClientRect().right,
          pageFits: document.documentElement.scrollWidth <= window.innerWidth,
        };
      });
      if (c.sideBySide) {
        assert.equal(box.a[1], box.b[1], 'same top');
        assert.ok(box.b[0] > box.a[0] + box.a[2], 'readout right of camera');
        assert.ok(Math.abs(box.a[2] / box.b[2] - 5 / 6) < 0.02, `ratio ${box.a[2] / box.b[2]}`);
      } else {
        assert.ok(box.b[1] > box.a[1] + 10, 'readout below camera');
        assert.equal(box.a[2], box.b[2]);
      }
      assert.equal(new Set(box.tracks.map(String)).size, 1, `every gauge track aligned: ${JSON.stringify(box.tracks)}`);
      assert.deepEqual([box.infoWhole, box.selectFits, box.pageFits], [true, true, true]);
    } finally {
      await view.close();
    }
  });
}
