// The settings window against the stub bridge: what it shows, what it sends, how it keeps
// rapid changes, today's record, the language switch, and its look in every language.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { startHarness, WAIT_MS } from './support/harness.js';
import { deferred } from './support/bridge.js';
import { makeSnapshot, normaliseSettings, ROUTINE_ORDER } from './support/fixtures.js';
import { LANGUAGES, loadDictionary, hasKana } from './support/dictionaries.js';

const READY = '設定の画面の準備ができた';

let harness;
before(async () => {
  harness = await startHarness();
});
after(async () => {
  await harness?.close();
});

// A back end that normalises and stores what set_settings sends, like the shell.
function backEnd(snapshot = makeSnapshot()) {
  const state = { snapshot };
  state.handlers = {
    snapshot: () => state.snapshot,
    set_settings: ({ settings }) => {
      state.snapshot = { ...state.snapshot, settings: normaliseSettings(settings) };
      return state.snapshot;
    },
  };
  return state;
}

async function openSettings(options = {}) {
  const view = await harness.open('settings.html', options);
  await view.bridge.waitFor((b) => b.reports.includes(READY), { what: 'the ready report' });
  return view;
}

const sent = (view) => view.bridge.invocations('set_settings').map((c) => c.args.settings);

test('the page shows the snapshot it is given', async () => {
  const snapshot = makeSnapshot({
    settings: {
      frequency: 'high', goals: ['eyes', 'posture'], fps: 10, language: 'en',
      thresholds: { smile: 0.42, browEase: 0.05, eyeEase: 0.95, mouthEase: 0.555, posture: 0.5 },
      sound: false, notify: true, liveIcon: false, waveStop: true, preview: false, mesh: true,
    },
  });
  const view = await openSettings({ locale: 'en', snapshot });
  const shown = await view.page.evaluate(() => {
    const $ = (id) => document.getElementById(id);
    return {
      language: $('setLanguage').value,
      frequency: $('setFrequency').value,
      note: $('frequencyNote').textContent,
      goals: [...document.querySelectorAll('#setGoals input')].filter((b) => b.checked).map((b) => b.value),
      chips: [...document.querySelectorAll('#setGoals .chip span')].map((s) => s.textContent),
      fps: $('setFps').value,
      fpsLabels: [...$('setFps').options].map((o) => o.textContent),
      thresholds: ['thSmile', 'thBrow', 'thEye', 'thMouth', 'thPosture'].map((id) => [Number($(id).value), $(`${id}Val`).textContent]),
      switches: ['setSound', 'setNotify', 'setLiveIcon', 'setWaveStop', 'setPreview', 'setMesh'].map((id) => $(id).checked),
      languages: [...$('setLanguage').options].map((o) => [o.value, o.textContent, o.lang]),
      hidden: [...document.querySelectorAll('[data-wave], [data-sound]')].map((el) => el.hidden),
      noteShown: getComputedStyle($('settingsNote')).display,
    };
  });
  const en = loadDictionary('en');
  assert.equal(shown.language, 'en');
  assert.equal(shown.frequency, 'high');
  assert.equal(shown.note, en['30 分に 1 回くらい。1 日 16 回まで。']);
  assert.deepEqual(shown.goals, ['eyes', 'posture']);
  assert.deepEqual(shown.chips, snapshot.routines.map((r) => en[r.goal]));
  assert.equal(shown.fps, '10');
  // Below 15 fps blinks are not counted, and the label says so.
  assert.deepEqual(shown.fpsLabels, [5, 10].map((r) => en['{0} fps（まばたきは計測不可）'].replace('{0}', r)).concat(['15 fps', '30 fps']));
  assert.deepEqual(shown.thresholds, [[0.42, '42'], [0.05, '5'], [0.95, '95'], [0.56, '56'], [0.5, '50']]);
  assert.deepEqual(shown.switches, [false, true, false, true, false, true]);
  // Language names in their own language and glyphs, never translated; the automatic
  // choice in this platform's wording.
  assert.deepEqual(shown.languages, [
    ['', en['自動（パソコンの言語に合わせる）'], ''],
    ...snapshot.languages.map((l) => [l.code, l.label, l.code]),
  ]);
  // Neither waving nor sound is available in this build: both are hidden.
  assert.deepEqual(shown.hidden, [true, true, true]);
  assert.equal(shown.noteShown, 'none');
  view.assertClean([READY]);
  await view.close();
});

test('available sound and waving show their switches', async () => {
  const view = await openSettings({ snapshot: makeSnapshot({ waveAvailable: true, soundAvailable: true }) });
  const hidden = await view.page.evaluate(() => [...document.querySelectorAll('[data-wave], [data-sound]')].map((el) => el.hidden));
  assert.deepEqual(hidden, [false, false, false]);
  await view.close();
});

test('each control sends the whole settings object with its change laid over', async () => {
  const back = backEnd();
  const view = await openSettings({ handlers: back.handlers });
  const { page } = view;
  const cases = [
    // [what the user does, the change expected on top of the previous settings]
    [() => page.selectOption('#setFrequency', 'low'), { frequency: 'low' }],
    [() => page.selectOption('#setFps', '5'), { fps: 5 }],
    [() => page.selectOption('#setLanguage', 'de'), { language: 'de' }],
    [() => page.selectOption('#setLanguage', ''), { language: null }],
    [() => page.locator('#setGoals input[value="neck"]').uncheck(), { goals: ROUTINE_ORDER.filter((g) => g !== 'neck') }],
    [() => page.locator('#setNotify').check(), { notify: true }],
    [() => page.locator('#setLiveIcon').uncheck(), { liveIcon: false }],
    [() => page.locator('#setPreview').uncheck(), { preview: false }],
    [() => page.locator('#setMesh').uncheck(), { mesh: false }],
    [async () => { await page.locator('#thBrow').focus(); await page.keyboard.press('ArrowRight'); }, { thresholds: { browEase: 0.71 } }],
    [async () => { await page.locator('#thPosture').focus(); await page.keyboard.press('ArrowLeft'); }, { thresholds: { posture: 0.49 } }],
  ];
  for (const [i, [act, change]] of cases.entries()) {
    const before = structuredClone(back.snapshot.settings);
    await act();
    await view.bridge.waitForInvocations('set_settings', i + 1);
    const expected = { ...before, ...change };
    if (change.thresholds) expected.thresholds = { ...before.thresholds, ...change.thresholds };
    const got = sent(view)[i];
    if (got.thresholds) got.thresholds = Object.fromEntries(Object.entries(got.thresholds).map(([k, v]) => [k, Math.round(v * 100) / 100]));
    assert.deepEqual(got, expected, `change ${JSON.stringify(change)}`);
    await view.bridge.waitFor((b) => b.invocations('set_settings')[i].answer !== undefined, { what: 'the reply' });
  }
  assert.equal(sent(view).length, cases.length);
  view.assertClean([READY]);
  await view.close();
});

test('moving a slider shows its number but sends only on release', async () => {
  const back = backEnd();
  const view = await openSettings({ handlers: back.handlers });
  const { page } = view;
  await page.locator('#thSmile').scrollIntoViewIfNeeded();
  const box = await page.locator('#thSmile').boundingBox();
  const y = box.y + box.height / 2;
  await page.mouse.move(box.x + box.width * 0.27, y);
  await page.mouse.down();
  await page.mouse.move(box.x + box.width * 0.5, y, { steps: 5 });
  await page.mouse.move(box.x + box.width * 0.8, y, { steps: 5 });
  const moving = await page.evaluate(() => [document.getElementById('thSmile').value, document.getElementById('thSmileVal').textContent]);
  assert.equal(moving[1], String(Math.round(Number(moving[0]) * 100)));
  assert.ok(Number(moving[1]) > 60, `number follows the thumb: ${moving[1]}`);
  // Nothing is sent while the thumb moves: a round trip through the bridge makes sure any
  // call the page made before has arrived.
  await page.evaluate(() => window.zuvo.invoke('snapshot'));
  assert.equal(sent(view).length, 0);
  await page.mouse.up();
  await view.bridge.waitForInvocations('set_settings', 1);
  const released = await page.evaluate(() => Number(document.getElementById('thSmile').value));
  assert.equal(sent(view)[0].thresholds.smile, released);
  // One release, one request (checked again once the reply has been handled).
  await view.bridge.waitFor((b) => b.invocations('set_settings')[0].answer !== undefined);
  await page.evaluate(() => window.zuvo.invoke('snapshot'));
  assert.equal(sent(view).length, 1);
  await view.close();
});

test('rapid changes go one request at a time and none is lost or undone', async () => {
  const back = backEnd();
  const replies = [];
  const view = await openSettings({
    handlers: {
      ...back.handlers,
      set_settings: (args) => {
        const reply = deferred();
        replies.push(reply);
        return reply.promise.then(() => back.handlers.set_settings(args));
      },
    },
  });
  const { page } = view;
  const initial = structuredClone(back.snapshot);
  await page.selectOption('#setFrequency', 'high');
  await view.bridge.waitForInvocations('set_settings', 1);
  // While the first request is out: more changes, and an old snapshot arriving.
  await page.selectOption('#setFps', '30');
  await page.locator('#setNotify').check();
  await page.locator('#thEye').focus();
  await page.keyboard.press('ArrowRight');
  await page.locator('#thMouth').focus();
  await page.keyboard.press('ArrowLeft');
  await page.locator('#setGoals input[value="voice"]').uncheck();
  await view.bridge.emit('settings', initial);
  const during = await page.evaluate(() => ({
    frequency: document.getElementById('setFrequency').value,
    fps: document.getElementById('setFps').value,
    notify: document.getElementById('setNotify').checked,
    eye: document.getElementById('thEyeVal').textContent,
  }));
  assert.deepEqual(during, { frequency: 'high', fps: '30', notify: true, eye: '61' });
  await page.evaluate(() => window.zuvo.invoke('snapshot'));
  assert.equal(sent(view).length, 1, 'the second request waits for the first reply');

  replies[0].resolve();
  await view.bridge.waitForInvocations('set_settings', 2);
  const second = sent(view)[1];
  assert.equal(second.frequency, 'high');
  assert.equal(second.fps, 30);
  assert.equal(second.notify, true);
  assert.equal(Math.round(second.thresholds.eyeEase * 100), 61);
  assert.equal(Math.round(second.thresholds.mouthEase * 100), 59);
  assert.deepEqual(second.goals, ['face', 'eyes', 'neck', 'posture', 'circle']);
  replies[1].resolve();
  await view.bridge.waitFor((b) => b.invocations('set_settings')[1].answer !== undefined);
  await page.evaluate(() => window.zuvo.invoke('snapshot')); // the page has taken the reply
  // The stale echo of the first request, arriving after the second reply, is ignored.
  await view.bridge.emit('settings', view.bridge.invocations('set_settings')[0].answer.value);
  const after = await page.evaluate(() => ({
    fps: document.getElementById('setFps').value,
    goals: [...document.querySelectorAll('#setGoals input')].filter((b) => b.checked).length,
  }));
  assert.deepEqual(after, { fps: '30', goals: 5 });
  assert.equal(sent(view).length, 2);
  view.assertClean([READY]);
  await view.close();
});

test('a snapshot from elsewhere shows at once; unticking the last goal ticks all again', async () => {
  const back = backEnd(makeSnapshot({ settings: { goals: ['face'] } }));
  const view = await openSettings({ handlers: back.handlers });
  const { page } = view;
  // The back end ticks it again at once, so this is a click, not an "uncheck".
  await page.locator('#setGoals input[value="face"]').click();
  await view.bridge.waitForInvocations('set_settings', 1);
  assert.deepEqual(sent(view)[0].goals, []);
  await page.waitForFunction(() => [...document.querySelectorAll('#setGoals input')].every((b) => b.checked), null, { timeout: WAIT_MS });

  // A camera chosen on the main page, or the first-run guide's choices, arrive as "settings".
  const fromMain = makeSnapshot({ settings: { frequency: 'demo', notify: true, cameraId: '/dev/video2' } });
  await view.bridge.emit('settings', fromMain);
  await page.waitForFunction(() => document.getElementById('setFrequency').value === 'demo', null, { timeout: WAIT_MS });
  assert.equal(await page.locator('#setNotify').isChecked(), true);
  // Keys the page does not show travel back unchanged.
  await page.selectOption('#setFps', '10');
  await view.bridge.waitForInvocations('set_settings', 2);
  assert.equal(sent(view)[1].cameraId, '/dev/video2');
  assert.equal(sent(view)[1].frequency, 'demo');
  await view.close();
});

test('a failed change is reported and the control keeps what the user chose', async () => {
  const view = await openSettings({ handlers: { set_settings: () => { throw '設定を保存できません'; } } });
  await view.page.selectOption('#setFrequency', 'low');
  await view.bridge.waitFor((b) => b.reports.length >= 2, { what: 'the error report' });
  assert.deepEqual(view.bridge.reports, [READY, '設定のエラー: 設定を保存できません']);
  assert.equal(await view.page.locator('#setFrequency').inputValue(), 'low');
  await view.close();
});

test('a failed snapshot leaves the page empty and says why', async () => {
  const view = await harness.open('settings.html', { handlers: { snapshot: () => { throw 'snapshot failed'; } } });
  await view.bridge.waitFor((b) => b.reports.length >= 1, { what: 'the error report' });
  assert.deepEqual(view.bridge.reports, ['設定のエラー: snapshot failed']);
  const options = await view.page.evaluate(() => document.getElementById('setFrequency').options.length);
  assert.equal(options, 0);
  assert.equal(view.bridge.listened('settings'), false);
  await view.close();
});

test('script errors are reported once, and a failing report is not reported again', async () => {
  const reports = [];
  const view = await harness.open('settings.html', {
    handlers: {
      ui_report: ({ message }) => {
        reports.push(message);
        throw 'reporting is down';
      },
    },
  });
  await view.bridge.waitFor(() => reports.includes(READY), { what: 'the ready report' });
  await view.page.evaluate(() => setTimeout(() => { throw new Error('boom'); }, 0));
  await view.bridge.waitFor(() => reports.length >= 2, { what: 'the error report' });
  // Give a loop every chance to show itself: a round trip through the page and back.
  await view.page.evaluate(() => new Promise((r) => setTimeout(r, 100)));
  await view.page.evaluate(() => window.zuvo.invoke('snapshot'));
  assert.equal(reports.length, 2, JSON.stringify(reports));
  assert.match(reports[1], /^設定のエラー: Uncaught Error: boom（.*:\d+）$/);
  await view.close();
});

test('export shows the written file or the failure', async () => {
  const cases = [
    [() => 'zuvo-2026-03-04.json', 'en', (en) => en['「ダウンロード」フォルダに書き出しました: {0}'].replace('{0}', 'zuvo-2026-03-04.json')],
    [() => { throw 'Couldn’t export: disk full'; }, 'en', () => 'Couldn’t export: disk full'],
    [() => 'zuvo-2026-03-04.json', 'ja', () => '「ダウンロード」フォルダに書き出しました: zuvo-2026-03-04.json'],
  ];
  for (const [exportDay, locale, expected] of cases) {
    const view = await openSettings({ locale, handlers: { export_day: exportDay } });
    await view.page.click('#exportBtn');
    const want = expected(loadDictionary(locale));
    await view.page.waitForFunction((w) => document.getElementById('settingsNote').textContent === w, want, { timeout: WAIT_MS });
    assert.equal(await view.page.evaluate(() => getComputedStyle(document.getElementById('settingsNote')).display), 'block');
    view.assertClean([READY]);
    await view.close();
  }
});

test('clearing takes two presses within four seconds, and the armed button looks destructive', async () => {
  const view = await openSettings({ clock: true, handlers: { clear_day: () => null } });
  const { page } = view;
  await view.pauseClock();
  // The label, with a mark when the button is filled with the danger colour.
  const label = () => page.evaluate(() => {
    const button = document.getElementById('clearBtn');
    const probe = document.createElement('div');
    probe.style.background = 'var(--danger-fill)';
    document.body.append(probe);
    const danger = getComputedStyle(probe).backgroundColor;
    probe.remove();
    return button.textContent + (getComputedStyle(button).backgroundColor === danger ? ' [red]' : '');
  });
  assert.equal(await label(), '今日の記録を消す');
  await page.click('#clearBtn');
  assert.equal(await label(), 'もう一度押すと消します [red]');
  assert.equal(view.bridge.invocations('clear_day').length, 0);
  // Four seconds later the button is disarmed: the next press arms it again.
  await page.clock.runFor(4000);
  assert.equal(await label(), '今日の記録を消す');
  await page.click('#clearBtn');
  assert.equal(await label(), 'もう一度押すと消します [red]');
  await page.clock.runFor(3900);
  await page.click('#clearBtn');
  assert.equal(await label(), '今日の記録を消す');
  await view.bridge.waitForInvocations('clear_day', 1);
  await page.waitForFunction(() => document.getElementById('settingsNote').textContent === '今日の記録を消しました。', null, { timeout: WAIT_MS });
  // The stopped timer does not fire later.
  await page.clock.runFor(5000);
  assert.equal(await label(), '今日の記録を消す');
  assert.equal(view.bridge.invocations('clear_day').length, 1);
  view.assertClean([READY]);
  await view.close();
});

test('a day file that could not be removed is said so in the note', async () => {
  const failure = '今日の記録を消せませんでした: Permission denied';
  const view = await openSettings({ handlers: { clear_day: () => { throw failure; } } });
  await view.page.click('#clearBtn');
  await view.page.click('#clearBtn');
  await view.page.waitForFunction((f) => document.getElementById('settingsNote').textContent === f, failure, { timeout: WAIT_MS });
  await view.close();
});

test('choosing another language reloads the page in it', async () => {
  const back = backEnd();
  const view = await openSettings({ handlers: back.handlers });
  await view.page.selectOption('#setLanguage', 'zh-Hant');
  await view.bridge.waitForInvocations('set_settings', 1);
  assert.equal(sent(view)[0].language, 'zh-Hant');
  await view.changeLocale('zh-Hant');
  const zh = loadDictionary('zh-Hant');
  await view.bridge.waitFor((b) => b.reports.filter((r) => r === READY).length === 2);
  const state = await view.page.evaluate(() => ({
    lang: document.documentElement.lang,
    heading: document.querySelector('h2').textContent,
    language: document.getElementById('setLanguage').value,
  }));
  assert.deepEqual(state, { lang: 'zh-Hant', heading: zh['言語'], language: 'zh-Hant' });
  // The same language again still reloads.
  await view.changeLocale('zh-Hant');
  await view.bridge.waitFor((b) => b.reports.filter((r) => r === READY).length === 3, { what: 'a third start-up' });
  // Each start-up asks for the dictionary, and again for the language once it listens.
  await view.bridge.waitForInvocations('i18n', 6);
  view.assertClean([READY]);
  await view.close();
});

// Every text node and translated attribute that is still a key with a different
// translation: a key shown raw.
async function rawKeys(page, dictionary) {
  return page.evaluate((dict) => {
    const normalize = (s) => s.replace(/[ \t\n\r\f\v\u3000]+/g, ' ').trim();
    const found = [];
    const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
    for (let n = walker.nextNode(); n; n = walker.nextNode()) {
      const k = normalize(n.nodeValue);
      if (k && Object.hasOwn(dict, k) && dict[k] !== k) found.push(k);
    }
    for (const el of document.body.querySelectorAll('[title],[aria-label],[placeholder],[alt]')) {
      for (const a of ['title', 'aria-label', 'placeholder', 'alt']) {
        const k = el.hasAttribute(a) ? normalize(el.getAttribute(a)) : '';
        if (k && Object.hasOwn(dict, k) && dict[k] !== k) found.push(k);
      }
    }
    return found;
  }, dictionary);
}

const SHOTS = process.env.ZUVO_PAGE_SHOTS_DIR;
const SHOT_LANGUAGES = ['ja', 'en', 'zh-Hant'];

for (const locale of LANGUAGES) {
  test(`the whole page reads in ${locale}`, async () => {
    const dictionary = loadDictionary(locale);
    for (const colorScheme of SHOTS && SHOT_LANGUAGES.includes(locale) ? ['light', 'dark'] : ['light']) {
      const view = await openSettings({ locale, colorScheme });
      if (locale !== 'ja') {
        assert.deepEqual(await rawKeys(view.page, dictionary), []);
        // Language names are in their own language; nothing else may be Japanese.
        const text = await view.page.evaluate(() => {
          const clone = document.body.cloneNode(true);
          for (const o of clone.querySelectorAll('option[lang]')) o.remove();
          return clone.innerText + [...clone.querySelectorAll('option')].map((o) => o.textContent).join(' ');
        });
        assert.equal(hasKana(text), false, text);
      }
      // Only the wording of Linux is left: the "other" variants, and the desktop's own name
      // for its notifications.
      assert.equal(await view.page.locator('[data-os="mac"], [data-os="mac windows"]').count(), 0);
      assert.equal(await view.page.locator('[data-os="other"]').count(), 3);
      const notify = await view.page.evaluate(() => document.getElementById('setNotify').closest('label').textContent.trim());
      assert.equal(notify, locale === 'ja' ? 'お誘いをデスクトップの通知にも残す' : dictionary['お誘いをデスクトップの通知にも残す']);
      if (SHOTS) {
        mkdirSync(SHOTS, { recursive: true });
        await view.page.screenshot({ path: join(SHOTS, `settings-${locale}-${colorScheme}.png`), fullPage: true });
      }
      view.assertClean([READY]);
      await view.close();
    }
  });
}

test('dark colours come from the dark token set', async () => {
  const colours = {};
  for (const colorScheme of ['light', 'dark']) {
    const view = await openSettings({ colorScheme });
    colours[colorScheme] = await view.page.evaluate(() => [
      getComputedStyle(document.body).backgroundColor,
      getComputedStyle(document.querySelector('.card')).backgroundColor,
      getComputedStyle(document.querySelector('.group h2')).color,
    ]);
    await view.close();
  }
  assert.deepEqual(colours.light, ['rgb(249, 249, 247)', 'rgb(252, 252, 251)', 'rgb(82, 81, 78)']);
  assert.deepEqual(colours.dark, ['rgb(13, 13, 13)', 'rgb(26, 26, 25)', 'rgb(195, 194, 183)']);
});
