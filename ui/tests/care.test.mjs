// Routines started from the main window and guided in its care dialog, against the stub
// bridge: each of the six followed step by step to its end, cancelling by button, Escape, a
// stop and the back end giving up, the routine cards, the habit line and the care note.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startHarness } from './support/harness.js';
import { makeSnapshot, habit } from './support/fixtures.js';
import { deferred } from './support/bridge.js';
import { hasKana, loadDictionary } from './support/dictionaries.js';
import { openMain, liveEvent, viewsReply, text, waitText, READY_REPORT } from './support/main-page.js';
import {
  ROUTINE_STEPS, exerciseState, exerciseEvent, runningSnapshot, readCare, waitCare, watchCloses, waitClosed,
} from './support/care.js';

let harness;
before(async () => { harness = await startHarness(); });
after(async () => { await harness?.close(); });

const T0 = Date.UTC(2026, 11, 17, 4, 0);
// The main page, measuring, with a stopped clock so timed closes happen only when a test
// moves it; exercise_start answers the routine's first step.
async function openRunning(options = {}) {
  const view = await openMain(harness, {
    snapshot: runningSnapshot(), clock: { time: T0 }, ...options,
    handlers: { exercise_start: ({ routine }) => exerciseState(routine), ...options.handlers },
  });
  await view.page.clock.pauseAt(T0 + 600000);
  return view;
}

function assertClean(view) {
  assert.deepEqual([...view.errors, ...view.bridge.reports.filter((r) => !READY_REPORT.test(r))], []);
}

// Lets every command the page has sent so far reach the stub before the test counts them.
async function flush(view) {
  await view.page.evaluate(() => window.zuvo.invoke('ui_report', { message: 'probe' }));
  view.bridge.reports.pop();
}

// Opens today's routines by their heading when they are folded, then presses a start button.
async function startRoutine(view, id) {
  if (!(await view.page.evaluate(() => document.getElementById('care').open))) await view.page.click('#care > summary');
  await view.page.click(`[data-routine="${id}"]`);
  await waitCare(view, { open: true });
}

// The dialog's button cancels what it shows; it must not read like the measuring toggle
// behind it ("Stop" twice in English).
for (const locale of ['ja', 'en', 'de', 'zh-Hant']) {
  test(`the dialog's cancel button is not named like the measuring toggle in ${locale}`, async () => {
    const dictionary = locale === 'ja' ? {} : loadDictionary(locale);
    const tr = (key) => dictionary[key] ?? key.split('|')[0];
    const view = await openRunning({ locale, handlers: { calibrate: () => true } });
    try {
      await startRoutine(view, 'neck');
      const toggle = await text(view, 'toggleBtn');
      assert.equal((await readCare(view)).quit, tr('やめる|取り消す'));
      assert.notEqual((await readCare(view)).quit, toggle);
      await view.page.click('#careQuit');
      await waitCare(view, { open: false });
      await view.page.click('#calibBtn');
      await waitCare(view, { open: true });
      assert.equal((await readCare(view)).quit, tr('やめる|取り消す'));
      if (locale === 'ja') assert.equal((await readCare(view)).quit, 'やめる');
      if (locale === 'en') assert.deepEqual([(await readCare(view)).quit, toggle], ['Cancel', 'Stop']);
    } finally {
      await view.close();
    }
  });
}

test('each of the six routines is followed step by step to its closing view', async () => {
  const view = await openRunning();
  for (const [id, steps] of Object.entries(ROUTINE_STEPS)) {
    await startRoutine(view, id);
    const first = await readCare(view);
    assert.deepEqual([first.title, first.pose, first.quit, first.progressShown, first.filled],
      [steps[0][0], steps[0][1], 'やめる', true, 0], id);
    assert.deepEqual(view.bridge.invocations('exercise_start').at(-1).args, { routine: id });
    for (let index = 0; index < steps.length; index += 1) {
      for (const progress of [0.3, 0.8]) {
        const event = exerciseEvent(id, index, progress, { onTarget: progress > 0.5 });
        await view.bridge.emit('session', event);
        const shown = await readCare(view);
        const [title, pose] = steps[index];
        const what = `${id} step ${index + 1} at ${progress}`;
        assert.equal(shown.eyebrow, `${event.routineTitle} ・ ${index + 1} / ${steps.length}`, what);
        assert.deepEqual([shown.title, shown.pose, shown.filled, shown.ring], [title, pose, progress * 100, progress > 0.5 ? 'on' : 'off'], what);
        assert.equal(shown.remaining, event.remainingSec > 0 ? `あと ${event.remainingSec} 秒` : 'もうすこし', what);
        assert.equal(shown.big, pose.startsWith('vowel') ? 'true' : 'false', what);
        assert.equal(shown.dots, steps.map((_, i) => (i < index ? 'done' : i === index ? 'now' : '-')).join(' '), what);
      }
    }
    await view.bridge.emit('session', { type: 'exerciseDone', routine: id, elapsedMs: 17600, today: 2, streak: 3 });
    const end = await readCare(view);
    assert.deepEqual([end.open, end.eyebrow, end.title, end.hint, end.pose, end.ring, end.filled, end.progressShown, end.quit],
      [true, '18 秒', 'おつかれさまでした', '今日 2 回目 ・ 3 日つづいています', 'done', 'on', 100, false, '閉じる'], id);
    const viewsBefore = view.bridge.invocations('views').length;
    await view.page.clock.runFor(2700);
    assert.equal((await readCare(view)).open, true, `${id}: the end stays 2800 ms`);
    await view.page.clock.runFor(200);
    await waitCare(view, { open: false });
    await flush(view);
    assert.ok(view.bridge.invocations('views').length >= viewsBefore, id);
  }
  assert.equal(view.bridge.invocations('exercise_cancel').length, 0, 'a finished routine is never cancelled');
  assertClean(view);
  await view.close();
});

test('the end of a routine refreshes the day views, also when the coach panel ran it', async () => {
  const view = await openRunning();
  const before = view.bridge.invocations('views').length;
  // A routine of the coach panel: the care dialog stays untouched.
  await view.bridge.emit('session', exerciseEvent('neck', 0, 0.5));
  assert.equal((await readCare(view)).open, false);
  await view.bridge.emit('session', { type: 'exerciseDone', routine: 'neck', elapsedMs: 20000, today: 1, streak: 1 });
  await view.bridge.waitForInvocations('views', before + 1);
  assert.equal((await readCare(view)).open, false);
  await view.close();
});

test('leaving a routine cancels it only while it runs', async () => {
  const cases = [
    // how it ends, exercise_cancel calls expected
    ['quit button', 1],
    ['Escape', 1],
    ['stopped', 0],
    ['exerciseCancelled', 0],
    ['Escape on the closing view', 0],
    ['quit button on the closing view', 0],
  ];
  for (const [how, cancels] of cases) {
    const view = await openRunning();
    await startRoutine(view, 'face');
    await watchCloses(view);
    await view.bridge.emit('session', exerciseEvent('face', 1, 0.5));
    if (how.endsWith('closing view')) {
      await view.bridge.emit('session', { type: 'exerciseDone', routine: 'face', elapsedMs: 11000, today: 1, streak: 1 });
      await waitCare(view, { title: 'おつかれさまでした', hint: '今日 1 回目' });
    }
    if (how.startsWith('quit button')) await view.page.click('#careQuit');
    else if (how.startsWith('Escape')) await view.page.keyboard.press('Escape');
    else if (how === 'stopped') await view.bridge.emit('stopped', { message: null });
    else await view.bridge.emit('session', { type: 'exerciseCancelled' });
    await waitClosed(view);
    await flush(view);
    assert.equal(view.bridge.invocations('exercise_cancel').length, cancels, how);
    assert.equal(view.bridge.invocations('calibrate_cancel').length, 0, how);
    // Later events of the routine leave the dialog shut.
    await view.bridge.emit('session', exerciseEvent('face', 2, 0.5));
    assert.equal((await readCare(view)).open, false, how);
    assertClean(view);
    await view.close();
  }
});

test('start buttons do nothing while stopped or while a routine runs; a null reply opens nothing', async () => {
  const stopped = await openRunning({ snapshot: makeSnapshot() });
  const disabled = await stopped.page.evaluate(() => [...document.querySelectorAll('[data-routine]')].map((b) => b.disabled));
  assert.deepEqual(disabled, [true, true, true, true, true, true]);
  await stopped.close();

  const view = await openRunning({ handlers: { exercise_start: () => null } });
  await view.page.evaluate(() => { document.getElementById('care').open = true; });
  await view.page.click('[data-routine="eyes"]');
  await view.bridge.waitForInvocations('exercise_start');
  await flush(view);
  assert.equal((await readCare(view)).open, false);
  // A second start while one is on show is ignored (the dialog is modal; call it directly).
  view.bridge.answer({ exercise_start: ({ routine }) => exerciseState(routine) });
  await startRoutine(view, 'eyes');
  await view.page.evaluate(() => document.querySelector('[data-routine="neck"]').click());
  await flush(view);
  assert.equal(view.bridge.invocations('exercise_start').length, 2);
  await view.close();
});

test('progress that arrives before the start reply is ignored, the reply shown, the next event continues', async () => {
  const reply = deferred();
  const view = await openRunning({ handlers: { exercise_start: () => reply.promise } });
  await view.page.evaluate(() => { document.getElementById('care').open = true; });
  await view.page.click('[data-routine="posture"]');
  await view.bridge.waitForInvocations('exercise_start');
  await view.bridge.emit('session', exerciseEvent('posture', 0, 0.4));
  assert.equal((await readCare(view)).open, false);
  reply.resolve(exerciseState('posture', 0, 0.5));
  await waitCare(view, { open: true, title: '元の姿勢に戻る' });
  assert.equal((await readCare(view)).filled, 50);
  await view.bridge.emit('session', exerciseEvent('posture', 1, 0.1));
  await waitCare(view, { title: '顔を横へ向ける', pose: 'turnSide' });
  await view.close();
});

test('no face during a routine swaps the hint and nothing else', async () => {
  const view = await openRunning();
  await startRoutine(view, 'neck');
  await view.bridge.emit('session', liveEvent({ present: false }));
  await view.bridge.emit('session', exerciseEvent('neck', 1, 0.6, { onTarget: false }));
  const shown = await readCare(view);
  assert.deepEqual([shown.title, shown.pose, shown.hint, shown.filled, shown.ring],
    ['反対側に傾ける', 'tiltOther', '顔が見つかりません。カメラの正面へどうぞ。', 60, 'off']);
  await view.close();
});

test('a reload in the middle of a routine started here shows it again; one of the coach panel does not', async () => {
  const cases = [
    [{ exercise: exerciseState('eyes', 3, 0.5), exerciseInApp: true }, true, 'もう一度、閉じる'],
    [{ exercise: exerciseState('eyes', 3, 0.5), exerciseInApp: false }, false, null],
    [{ calibrating: true }, true, 'ふだんの表情と姿勢'],
  ];
  for (const [fields, open, title] of cases) {
    const view = await openRunning({ snapshot: runningSnapshot(fields) });
    if (open) await waitCare(view, { open: true, title });
    else assert.equal((await readCare(view)).open, false);
    await view.close();
  }
});

test('routine cards: figure, texts, evidence link and start button per routine, in order', async () => {
  const view = await openRunning();
  const cards = await view.page.evaluate(() => [...document.querySelectorAll('#routines > article.routine')].map((card) => ({
    pose: [...card.querySelector('.routine-guide svg.guide').classList].find((c) => c.startsWith('pose-')),
    noRing: card.querySelector('.routine-guide svg').classList.contains('no-ring'),
    title: card.querySelector('.routine-text h3').textContent,
    summary: card.querySelector('.routine-text p').textContent.length > 0,
    link: card.querySelector('.routine-why button.link').textContent,
    start: card.querySelector('button.btn[data-routine]').textContent,
    routine: card.querySelector('button.btn[data-routine]').dataset.routine,
  })));
  assert.deepEqual(cards.map((c) => [c.routine, c.pose, c.start]), [
    ['face', 'pose-smile', 'はじめる（約 15 秒）'],
    ['eyes', 'pose-eyesClosed', 'はじめる（約 15 秒）'],
    ['neck', 'pose-tiltSide', 'はじめる（約 20 秒）'],
    ['posture', 'pose-turnSide', 'はじめる（約 20 秒）'],
    ['circle', 'pose-tiltOther', 'はじめる（約 20 秒）'],
    ['voice', 'pose-vowelA', 'はじめる（約 15 秒）'],
  ]);
  assert.ok(cards.every((c) => c.noRing && c.summary && c.link === '根拠を見る'));
  // Every figure on the page has a clip path of its own.
  const ids = await view.page.evaluate(() => [...document.querySelectorAll('clipPath')].map((c) => c.id));
  assert.equal(new Set(ids).size, ids.length);
  await view.close();

  // A routine unknown to the page still gets a card, with the figure at rest.
  const odd = await openRunning({ snapshot: runningSnapshot({ routines: [{ id: 'jaw', title: 'あご', goal: '', summary: 's', why: 'w', findings: [], seconds: 10 }] }) });
  assert.equal(await odd.page.evaluate(() => document.querySelector('.routine-guide svg').classList.contains('pose-idle')), true);
  await odd.close();
});

test('the habit line and the care note follow the habit and the frequency', async () => {
  const cases = [
    // running, habit, frequency, habit line, care note
    [false, habit({ today: 0, streak: 0 }), 'medium', '今日 0 回', '計測を始めると、ケアを始められます。お誘いも届くようになります。'],
    [true, habit({ today: 3, streak: 1, nextInviteSec: null }), 'medium', '今日 3 回',
      '今日のお誘いは、もう十分に届けました。気が向いたら、上から選んで始められます。'],
    [true, habit({ today: 1, streak: 2, nextInviteSec: 89 }), 'high', '今日 1 回 ・ 2 日つづいています',
      'お誘いの頻度は「こまめ」です。まもなく次のお誘いが届きます。'],
    [true, habit({ nextInviteSec: 0 }), 'demo', '今日 0 回', 'お誘いの頻度は「おためし」です。まもなく次のお誘いが届きます。'],
    [true, habit({ nextInviteSec: 90 }), 'low', '今日 0 回',
      'お誘いの頻度は「ひかえめ」です。席にいる時間で、あと約 2 分で次のお誘いが届きます。'],
    [true, habit({ nextInviteSec: 150 }), 'medium', '今日 0 回',
      'お誘いの頻度は「ふつう」です。席にいる時間で、あと約 3 分で次のお誘いが届きます。'],
    [true, habit({ nextInviteSec: 3600 }), 'medium', '今日 0 回',
      'お誘いの頻度は「ふつう」です。席にいる時間で、あと約 60 分で次のお誘いが届きます。'],
  ];
  for (const [running, h, frequency, line, note] of cases) {
    const snapshot = running ? runningSnapshot({ habit: h, settings: { frequency } }) : makeSnapshot({ habit: h, settings: { frequency } });
    const view = await openMain(harness, { snapshot, views: viewsReply({ habit: h }) });
    await waitText(view, 'careNote', note);
    assert.equal(await text(view, 'habitLine'), line);
    await view.close();
  }
});

test('the care dialog reads naturally in every language', async () => {
  for (const locale of ['en', 'zh-Hans', 'zh-Hant', 'ko', 'es', 'fr', 'de']) {
    const view = await openRunning({ locale, views: viewsReply({ habit: habit({ today: 1, streak: 2, nextInviteSec: 600 }) }) });
    await startRoutine(view, 'voice');
    const step = await readCare(view);
    await view.bridge.emit('session', { type: 'exerciseDone', routine: 'voice', elapsedMs: 15000, today: 2, streak: 2 });
    const end = await readCare(view);
    const page = await view.page.evaluate(() => ['habitLine', 'careNote'].map((id) => document.getElementById(id).textContent).join(' ')
      + [...document.querySelectorAll('#routines button')].map((b) => b.textContent).join(' '));
    for (const shown of [[step.remaining, step.quit], [end.eyebrow, end.title, end.hint, end.quit], [page]]) {
      assert.ok(!hasKana(shown.join(' ')), `${locale}: ${shown.join(' | ')}`);
      assert.doesNotMatch(shown.join(' '), /\{\d\}/, locale);
    }
    await view.close();
  }
});

test('in a short window the care dialog stays inside it, and its figure shrinks before the texts', async () => {
  const cases = [
    // viewport, locale
    [{ width: 600, height: 420 }, 'de'],
    [{ width: 420, height: 360 }, 'fr'],
    [{ width: 1080, height: 860 }, 'ja'],
  ];
  for (const [viewport, locale] of cases) {
    const view = await openRunning({ locale, viewport });
    await startRoutine(view, 'posture');
    await view.bridge.emit('session', exerciseEvent('posture', 1, 0.4));
    await view.page.evaluate(() => Promise.all(document.getElementById('careDlg').getAnimations({ subtree: true })
      .filter((a) => a.effect?.getComputedTiming().endTime !== Infinity).map((a) => a.finished)));
    const got = await view.page.evaluate(() => {
      const box = (sel) => document.querySelector(sel).getBoundingClientRect();
      const dialog = box('#careDlg');
      const quit = box('#careQuit');
      return {
        inside: dialog.top >= 0 && dialog.left >= 0 && dialog.bottom <= innerHeight && dialog.right <= innerWidth,
        quitInside: quit.top >= dialog.top && quit.bottom <= dialog.bottom,
        guide: box('#carePlayer .pl-guide').height,
        titleShown: box('#carePlayer .pl-title').height > 0,
      };
    });
    const what = `${viewport.width}x${viewport.height}`;
    assert.deepEqual([got.inside, got.quitInside, got.titleShown], [true, true, true], `${what}: ${JSON.stringify(got)}`);
    assert.ok(got.guide >= 72 && got.guide <= 176, `${what}: figure ${got.guide}`);
    if (viewport.height >= 800) assert.equal(got.guide, 176, what);
    if (viewport.height <= 420) assert.ok(got.guide < 176, `${what}: figure ${got.guide} should shrink`);
    await view.close();
  }
});
