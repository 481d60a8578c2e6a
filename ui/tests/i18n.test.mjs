// The translation module in a real page: `t`, the markup translator, the platform
// variants, the hide-until-translated rule and the locale formats, in every language.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startHarness, WAIT_MS } from './support/harness.js';
import { LANGUAGES, loadDictionary } from './support/dictionaries.js';
import { invitationHandlers } from './support/care.js';
import { openMain } from './support/main-page.js';

let harness;
before(async () => {
  harness = await startHarness();
});
after(async () => {
  await harness?.close();
});

async function openProbe(options = {}) {
  const view = await harness.open('tests/pages/i18n-probe.html', { waitReady: false, ...options });
  await view.page.waitForFunction(() => document.documentElement.dataset.probe === 'loaded', null, { timeout: WAIT_MS });
  return view;
}

test('t fills placeholders, hides context suffixes and falls back to the Japanese source', async () => {
  const dictionary = {
    '{0} 回': '{0} times',
    '{0} 時間 {1} 分': '{1} min after {0} h',
    '笑顔|表情の状態': 'Smiling',
  };
  const view = await openProbe({ locale: 'en', dictionary });
  const cases = [
    // [key, args, expected]
    ['{0} 回', [3], '3 times'],
    ['{0} 時間 {1} 分', [1, 5], '5 min after 1 h'], // a translation may reorder placeholders
    ['{0} 時間 {1} 分', [1], '{1} min after 1 h'], // a placeholder without an argument stays
    ['{0} 回', [], '{0} times'], // no arguments: returned unchanged
    ['{0} 回', [2.5], '2.5 times'], // numbers as plain digits
    ['{0} 回', [12345], '12345 times'], // no grouping
    ['笑顔|表情の状態', [], 'Smiling'],
    ['ふつう|表情の状態', [], 'ふつう'], // missing key: the part before "|"
    ['ない言葉 {0}', ['x'], 'ない言葉 x'],
    ['{10}{0}', ['a'], '{10}a'],
  ];
  const results = await view.page.evaluate((list) => list.map(([key, args]) => window.i18n.t(key, ...args)), cases);
  assert.deepEqual(results, cases.map((c) => c[2]));
  view.assertClean();
  await view.close();
});

test('t in Japanese shows the source without its context suffix', async () => {
  const view = await openProbe({ locale: 'ja' });
  const results = await view.page.evaluate(() => [
    window.i18n.t('ふつう|表情の状態'),
    window.i18n.t('{0} 秒', 59),
    window.i18n.t('{0} 秒'),
    window.i18n.LOCALE,
    document.documentElement.lang,
  ]);
  assert.deepEqual(results, ['ふつう', '59 秒', '{0} 秒', 'ja', 'ja']);
  await view.close();
});

for (const locale of LANGUAGES) {
  test(`markup is translated in ${locale}`, async () => {
    const dictionary = loadDictionary(locale);
    const view = await openProbe({ locale });
    const state = await view.page.evaluate(() => {
      window.i18n.translateDom();
      const text = (id) => document.getElementById(id)?.textContent ?? null;
      return {
        lang: document.documentElement.lang,
        plain: text('plain'),
        wrapped: text('wrapped'),
        notKey: text('notKey'),
        dash: text('dash'),
        ariaLabel: document.getElementById('labelled').getAttribute('aria-label'),
        title: document.getElementById('labelled').getAttribute('title'),
        notKeyAttr: document.getElementById('notKeyAttr').getAttribute('aria-label'),
        mac: text('mac'),
        other: text('other'),
      };
    });
    const tr = (key) => (locale === 'ja' ? key : dictionary[key]);
    assert.equal(state.lang, locale);
    assert.equal(state.plain, tr('言語'));
    // Found under its one-line form; the surrounding white space is not kept.
    assert.equal(state.wrapped, locale === 'ja'
      ? '\n      口角の上がり:\n      これ以上で「笑顔」\n    '
      : tr('口角の上がり: これ以上で「笑顔」'));
    assert.equal(state.notKey, 'Zuvo');
    assert.equal(state.dash, '–');
    assert.equal(state.ariaLabel, tr('表示する範囲'));
    assert.equal(state.title, tr('設定'));
    assert.equal(state.notKeyAttr, 'not a key');
    // Linux keeps the "other" wording only, in every language.
    assert.equal(state.mac, null);
    assert.equal(state.other, tr('システムトレイ'));
    view.assertClean();
    await view.close();
  });
}

test('platform variants: macOS keeps "mac", a missing platform counts as macOS, Linux has its own words', async () => {
  const cases = [
    // [platform sent by i18n, ids kept of mac / other / "mac windows" / linux]
    ['macos', ['mac', 'notLinux']],
    [null, ['mac', 'notLinux']],
    ['linux', ['other', 'linux']],
    ['windows', ['other', 'notLinux']],
  ];
  for (const [platform, kept] of cases) {
    const view = await openProbe({ locale: 'ja', platform });
    const present = await view.page.evaluate(() => {
      window.i18n.translateDom();
      return [[...document.querySelectorAll('#probe > p[id]')].map((p) => p.id).filter((id) => ['mac', 'other', 'notLinux', 'linux'].includes(id)), window.i18n.PLATFORM];
    });
    assert.deepEqual(present, [kept, platform ?? 'macos'], `platform ${platform}`);
    await view.close();
  }
});

test('tCount picks the plural form of the count in each language', async () => {
  const cases = {
    // locale: [[count, expected], ...] for "{0} 回" and "{0} 日つづいています"
    ja: [[0, '0 回'], [1, '1 回'], [2, '2 回']],
    en: [[0, '0 times'], [1, '1 time'], [2, '2 times'], [21, '21 times'], [1.5, '1.5 times']],
    // French counts 0 as singular too: a marked singular form shows which form was taken.
    fr: [[0, '0 fois (one)'], [1, '1 fois (one)'], [2, '2 fois'], [1000000, '1000000 fois']],
    de: [[1, '1×'], [2, '2×']],
    'zh-Hant': [[1, '1 次'], [2, '2 次']],
  };
  for (const [locale, expected] of Object.entries(cases)) {
    const dictionary = locale === 'ja' ? {} : { ...loadDictionary(locale) };
    if (locale === 'fr') Object.assign(dictionary, { '{0} 回': '{0} fois', '{0} 回|one': '{0} fois (one)' });
    const view = await openProbe({ locale, dictionary });
    const got = await view.page.evaluate((counts) => counts.map((n) => window.i18n.tCount('{0} 回', n)), expected.map((c) => c[0]));
    assert.deepEqual(got, expected.map((c) => c[1]), locale);
    if (locale === 'en') {
      const days = await view.page.evaluate(() => [1, 2].map((n) => window.i18n.tCount('{0} 日つづいています', n)));
      assert.deepEqual(days, ['1 day in a row', '2 days in a row']);
      // More arguments fill the later placeholders; a form missing from the dictionary falls
      // back to the key's own form.
      const more = await view.page.evaluate(() => [window.i18n.tCount('{0} 時間 {1} 分', 1, 5), window.i18n.tCount('ない言葉 {0}', 1)]);
      assert.deepEqual(more, ['1 h 5 min', 'ない言葉 1']);
    }
    view.assertClean();
    await view.close();
  }
});

test('setMeasureText keeps each number with its unit on one line', async () => {
  const view = await openProbe({ locale: 'en' });
  const cases = [
    // [text, the runs that must not break]
    ['2 h 18 min', ['2 h', '18 min']],
    ['2 小時 7 分鐘', ['2 小時', '7 分鐘']],
    ['Normal sind etwa 18–22/Min.', ['18–22/Min.']],
    ['直近 60 秒 ・ ふだんは 18〜22 回/分ほど', ['60 秒', '18〜22 回/分ほど']],
    ['1280×720 ・ 30 fps', ['1280×', '720', '30 fps']],
    ['42\u00a0%', ['42\u00a0%']],
    ['1:05', ['1:05']],
    ['–', []],
  ];
  const got = await view.page.evaluate((list) => list.map(([text]) => {
    const element = document.createElement('span');
    window.i18n.setMeasureText(element, text);
    const runs = [...element.querySelectorAll('span.nobr')].map((run) => run.textContent);
    // Setting the same text again leaves the nodes alone.
    const first = element.firstChild;
    window.i18n.setMeasureText(element, text);
    return [element.textContent, runs, element.firstChild === first];
  }), cases);
  assert.deepEqual(got, cases.map(([text, runs]) => [text, runs, true]));
  await view.close();
});

test('a key missing from the dictionary keeps its Japanese markup', async () => {
  const view = await openProbe({ locale: 'en', dictionary: { 言語: 'Language' } });
  const texts = await view.page.evaluate(() => {
    window.i18n.translateDom();
    return [document.getElementById('plain').textContent, document.getElementById('other').textContent];
  });
  assert.deepEqual(texts, ['Language', 'システムトレイ']);
  await view.close();
});

test('when the dictionary cannot be had, no importing module runs and the page still shows', async () => {
  const direct = await harness.open('tests/pages/i18n-probe.html', {
    waitReady: false,
    locale: 'en',
    handlers: { i18n: () => { throw 'no dictionary'; } },
  });
  await direct.bridge.waitForInvocations('i18n');
  // The body is revealed by the style sheet's fallback, untranslated, both variants kept.
  await direct.page.waitForFunction(() => getComputedStyle(document.body).visibility === 'visible', null, { timeout: WAIT_MS });
  const state = await direct.page.evaluate(() => ({
    probe: document.documentElement.dataset.probe ?? null,
    plain: document.getElementById('plain').textContent,
    mac: !!document.getElementById('mac'),
    lang: document.documentElement.lang,
  }));
  assert.deepEqual(state, { probe: null, plain: '言語', mac: true, lang: 'ja' });
  assert.deepEqual(direct.bridge.calls.map((c) => c.command ?? c.kind), ['i18n']);
  await direct.close();
});

test('the body stays hidden until the page is marked ready, with a 2 s fallback', async () => {
  const view = await openProbe({ locale: 'en' });
  const before = await view.page.evaluate(() => {
    const style = getComputedStyle(document.body);
    return { name: style.animationName, delay: style.animationDelay, duration: style.animationDuration, fill: style.animationFillMode };
  });
  assert.deepEqual(before, { name: 'i18n-reveal', delay: '2s', duration: '0s', fill: 'forwards' });
  const after = await view.page.evaluate(() => {
    document.documentElement.dataset.i18n = 'ready';
    const style = getComputedStyle(document.body);
    return { visibility: style.visibility, name: style.animationName };
  });
  assert.deepEqual(after, { visibility: 'visible', name: 'none' });
  await view.close();
});

test('the Japanese font is named only while the page is Japanese', async () => {
  const families = {};
  for (const locale of ['ja', 'zh-Hant']) {
    const view = await openProbe({ locale });
    families[locale] = await view.page.evaluate(() => getComputedStyle(document.body).fontFamily);
    await view.close();
  }
  assert.match(families.ja, /Hiragino Sans/);
  assert.doesNotMatch(families['zh-Hant'], /Hiragino/);
});

// Expected forms per language, read off the web view's own formats (chromium's ICU).
const FORMAT_CASES = {
  ja: { pct125: '13%', pct1449: '14%', oneDecimal: '12.0', time: '05:06', dateTime: '3/4 05:06', list: 'ABC' },
  en: { pct125: '13%', pct1449: '14%', oneDecimal: '12.0', time: '05:06 AM', dateTime: '3/4, 05:06 AM', list: 'A B C' },
  'zh-Hans': { pct125: '13%', pct1449: '14%', oneDecimal: '12.0', time: '05:06', dateTime: '3/4 05:06', list: 'ABC' },
  'zh-Hant': { pct125: '13%', pct1449: '14%', oneDecimal: '12.0', time: '上午05:06', dateTime: '3/4 上午05:06', list: 'ABC' },
  ko: { pct125: '13%', pct1449: '14%', oneDecimal: '12.0', time: '오전 05:06', dateTime: '3. 4. 오전 05:06', list: 'A B C' },
  es: { pct125: '13\u00a0%', pct1449: '14\u00a0%', oneDecimal: '12,0', time: '05:06', dateTime: '4/3, 05:06', list: 'A B C' },
  fr: { pct125: '13\u00a0%', pct1449: '14\u00a0%', oneDecimal: '12,0', time: '05:06', dateTime: '04/03 05:06', list: 'A B C' },
  de: { pct125: '13\u00a0%', pct1449: '14\u00a0%', oneDecimal: '12,0', time: '05:06', dateTime: '4.3., 05:06', list: 'A, B und C' },
};

for (const locale of LANGUAGES) {
  test(`numbers, percents, durations and times in ${locale}`, async () => {
    const dictionary = loadDictionary(locale);
    const view = await openProbe({ locale, timezoneId: 'UTC' });
    const wall = Date.UTC(2026, 2, 4, 5, 6, 7);
    const got = await view.page.evaluate((wallMs) => {
      const i = window.i18n;
      return {
        pct125: i.formatPct(0.125),
        pct1449: i.formatPct(0.1449),
        pct0: i.formatPct(0),
        pctNull: i.formatPct(null),
        pctNaN: i.formatPct(Number.NaN),
        pctAtHalf: i.formatPct(0.005),
        durations: [59, 60, 3599, 3600, 3725].map((s) => i.formatDuration(s)),
        clocks: [0, 65, 600].map((s) => i.formatClock(s)),
        signs: [-3, 0, 4].map((v) => i.signed(v)),
        oneDecimal: i.ONE_DECIMAL_FORMAT.format(12),
        time: i.clock(wallMs),
        timeSeconds: i.clock(wallMs, true),
        dateTime: i.formatDateTime(wallMs),
        list: i.NAME_LIST_FORMAT.format(['A', 'B', 'C']),
        sep: i.SEP,
        expectedPct: new Intl.NumberFormat(i.LOCALE, { style: 'percent' }).format(0.13),
      };
    }, wall);
    const tr = (key, ...args) => (locale === 'ja' ? key : dictionary[key]).replace(/\{(\d)\}/g, (_, n) => String(args[n]));
    // Halves go up before formatting, so every language shows the same whole percent.
    assert.equal(got.pct125, got.expectedPct);
    assert.equal(got.pctNull, '–');
    assert.equal(got.pctNaN, '–');
    assert.match(got.pct0, /^0/);
    assert.match(got.pctAtHalf, /1/);
    assert.deepEqual(got.durations, [
      tr('{0} 秒', 59), tr('{0} 分', 1), tr('{0} 分', 59), tr('{0} 時間 {1} 分', 1, 0), tr('{0} 時間 {1} 分', 1, 2),
    ]);
    assert.deepEqual(got.clocks, ['0:00', '1:05', '10:00']);
    assert.deepEqual(got.signs, ['\u22123°', '0°', '+4°']);
    assert.equal(got.sep, ` ${locale === 'ja' ? '・' : dictionary['・']} `);
    assert.match(got.timeSeconds, /05.06.07/);
    const expected = FORMAT_CASES[locale];
    assert.deepEqual(
      { pct125: got.pct125, pct1449: got.pct1449, oneDecimal: got.oneDecimal, time: got.time, dateTime: got.dateTime, list: got.list },
      expected,
    );
    view.assertClean();
    await view.close();
  });
}

// An `i18n` answer that switches the back end to English right after the page's first
// dictionary, as a language chosen in another window at that moment would: the
// "locale-changed" of that choice went out before the page listened, so no listener saw it.
function languageChangedAfterTheDictionary() {
  let answers = 0;
  return (args, bridge) => {
    const reply = bridge.dictionaryReply();
    answers += 1;
    if (answers === 1) bridge.setLanguage('en', loadDictionary('en'));
    return reply;
  };
}

const EVERY_PAGE = [
  ['main window', (i18n) => openMain(harness, { handlers: { i18n } })],
  ['coach panel', (i18n) => harness.open('coach.html', {
    viewport: { width: 320, height: 420 }, waitReady: false, handlers: { ...invitationHandlers(), i18n },
  })],
  ['settings window', (i18n) => harness.open('settings.html', { handlers: { i18n } })],
];

for (const [name, open] of EVERY_PAGE) {
  test(`the ${name} follows a language changed before it listened, with one reload`, async () => {
    const view = await open(languageChangedAfterTheDictionary());
    try {
      // First load: the dictionary (Japanese), then the check once listening (English): reload.
      // Second load: the dictionary and the check, both English: it stays.
      await view.bridge.waitForInvocations('i18n', 4);
      await view.page.waitForFunction(
        () => document.documentElement.lang === 'en' && document.documentElement.dataset.i18n === 'ready',
        null, { timeout: WAIT_MS });
      await view.page.evaluate(() => window.zuvo.invoke('ui_report', { message: 'round trip' }));
      assert.equal(view.bridge.invocations('i18n').length, 4);
      const listens = view.bridge.calls.filter((c) => c.kind === 'listen' && c.event === 'locale-changed');
      assert.equal(listens.length, 2);
    } finally {
      await view.close();
    }
  });
}
