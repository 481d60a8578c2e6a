// Calibration in the main window's care dialog, against the stub bridge: the guided phases
// with their progress, the three results (saved, saved with weak phases, failed) with how
// long each stays, cancelling, and the calibration note under the button.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startHarness } from './support/harness.js';
import { makeSnapshot } from './support/fixtures.js';
import { deferred } from './support/bridge.js';
import { hasKana, loadDictionary } from './support/dictionaries.js';
import { openMain, liveEvent, text, waitText, READY_REPORT } from './support/main-page.js';
import { calibrationProgress, baseline, runningSnapshot, readCare, waitCare, watchCloses, waitClosed } from './support/care.js';

let harness;
before(async () => { harness = await startHarness(); });
after(async () => { await harness?.close(); });

// The page's clock, stopped, so the dialog's timed closes happen only when a test moves it.
const T0 = Date.UTC(2026, 11, 17, 4, 0);
async function openStopped(options = {}) {
  const view = await openMain(harness, {
    snapshot: runningSnapshot(), clock: { time: T0 }, ...options,
    handlers: { calibrate: () => true, ...options.handlers },
  });
  await view.page.clock.pauseAt(T0 + 600000);
  return view;
}

function assertClean(view) {
  assert.deepEqual([...view.errors, ...view.bridge.reports.filter((r) => !READY_REPORT.test(r))], []);
}

async function startCalibrating(view) {
  await view.page.click('#calibBtn');
  await waitCare(view, { open: true });
}

test('the calibration walks through its five phases with progress, then shows the result', async () => {
  const view = await openStopped();
  await startCalibrating(view);
  // The first step at once, before any progress event: neutral, 1 of 5, an empty ring, 17 s.
  assert.deepEqual(await readCare(view), {
    open: true, eyebrow: 'キャリブレーション ・ 1 / 5', title: 'ふだんの表情と姿勢',
    hint: '画面から 50 cm 以上はなれた、無理のない楽な姿勢で。これが「元の姿勢」になります。',
    remaining: 'あと 17 秒', progressShown: true, big: 'false', pose: 'idle', ring: 'on', filled: 0, ringShown: false,
    dots: 'now - - - -', quit: 'やめる',
  });
  assert.equal(await view.page.evaluate(() => document.getElementById('calibBtn').disabled), true);

  const phases = [
    // event, title, pose, dots, remaining text
    [calibrationProgress('neutral', 0.5, 14500), 'ふだんの表情と姿勢', 'idle', 'now - - - -', 'あと 15 秒'],
    [calibrationProgress('smile', 0.25, 11001), '思いきり笑顔', 'smile', 'done now - - -', 'あと 12 秒'],
    [calibrationProgress('furrow', 0.1, 8700), '眉間に力を入れる', 'furrow', 'done done now - -', 'あと 9 秒'],
    [calibrationProgress('squint', 0.9, 3300), '目を細める', 'squint', 'done done done now -', 'あと 4 秒'],
    [calibrationProgress('frown', 0.5, 1001), '口角を下げる', 'frown', 'done done done done now', 'あと 2 秒'],
    [calibrationProgress('frown', 0.95, 200), '口角を下げる', 'frown', 'done done done done now', 'あと 1 秒'],
    [calibrationProgress('frown', 1, 0), '口角を下げる', 'frown', 'done done done done now', 'あと 1 秒'],
  ];
  for (const [event, title, pose, dots, remaining] of phases) {
    await view.bridge.emit('session', event);
    const shown = await readCare(view);
    assert.deepEqual([shown.title, shown.pose, shown.dots, shown.remaining, shown.filled, shown.ring],
      [title, pose, dots, remaining, Math.round(event.progress * 100), 'on'], `${event.phase} ${event.progress}`);
    assert.equal(shown.eyebrow, `キャリブレーション ・ ${event.index + 1} / 5`);
  }

  await view.bridge.emit('session', { type: 'calibrationDone', baseline: baseline(), weak: [] });
  const result = await readCare(view);
  assert.deepEqual([result.open, result.eyebrow, result.title, result.hint, result.pose, result.ring, result.filled,
    result.progressShown, result.quit], [true, 'キャリブレーション', '記録しました',
    'あなたの表情の幅に合わせて、バーと判定を調整しました。', 'done', 'on', 100, false, '閉じる']);
  assert.match(await text(view, 'calibNote'), /^キャリブレーション済みです（.+）。バーは、あなたの表情の幅に合わせてあります。姿勢は/);

  // Shown 2800 ms, then closed, with no cancel sent: the calibration had ended.
  await view.page.clock.runFor(2700);
  assert.equal((await readCare(view)).open, true);
  await view.page.clock.runFor(200);
  await waitCare(view, { open: false });
  assert.equal(view.bridge.invocations('calibrate_cancel').length, 0);
  assert.equal(await view.page.evaluate(() => document.getElementById('calibBtn').disabled), false);
  assertClean(view);
  await view.close();
});

test('each result names what it must and stays its own time', async () => {
  const cases = [
    // locale, event, title, hint, pose, ring, ms on show
    ['ja', { type: 'calibrationDone', baseline: baseline(), weak: ['smile', 'frown'] }, '記録しました',
      '「笑顔」「口もと」は動きが小さく測れなかったので、標準の幅を使います。', 'done', 'on', 5000],
    ['ja', { type: 'calibrationDone', baseline: baseline(), weak: ['squint'] }, '記録しました',
      '「目もと」は動きが小さく測れなかったので、標準の幅を使います。', 'done', 'on', 5000],
    ['ja', { type: 'calibrationDone', baseline: baseline(), weak: [] }, '記録しました',
      'あなたの表情の幅に合わせて、バーと判定を調整しました。', 'done', 'on', 2800],
    ['ja', { type: 'calibrationFailed' }, '記録できませんでした',
      '顔が十分に映りませんでした。カメラの正面で、もう一度お試しください。', 'idle', 'off', 5000],
    ['en', { type: 'calibrationDone', baseline: baseline(), weak: ['smile', 'frown'] }, 'Saved', null, 'done', 'on', 5000],
  ];
  for (const [locale, event, title, hint, pose, ring, showMs] of cases) {
    const view = await openStopped({ locale });
    await startCalibrating(view);
    await view.bridge.emit('session', calibrationProgress('frown', 1, 0));
    await view.bridge.emit('session', event);
    const shown = await readCare(view);
    const what = `${locale} ${event.type} ${event.weak ?? ''}`;
    assert.equal(shown.pose, pose, what);
    assert.equal(shown.ring, ring, what);
    assert.equal(shown.filled, pose === 'done' ? 100 : 0, what);
    if (locale === 'ja') {
      assert.deepEqual([shown.title, shown.hint], [title, hint], what);
    } else {
      assert.ok(!hasKana(shown.title + shown.hint + shown.eyebrow + shown.quit), `${what}: ${JSON.stringify(shown)}`);
      // Both weak phases named in one sentence, in order, in the language's own list form.
      const en = loadDictionary('en');
      const names = await view.page.evaluate((n) => new Intl.ListFormat('en', { style: 'narrow', type: 'unit' }).format(n),
        [en['「笑顔」'], en['「口もと」']]);
      assert.equal(shown.hint, en['{0}は動きが小さく測れなかったので、標準の幅を使います。'].replace('{0}', names));
      assert.equal(shown.title, en['記録しました']);
    }
    await view.page.clock.runFor(showMs - 100);
    assert.equal((await readCare(view)).open, true, `${what} still open before ${showMs} ms`);
    await view.page.clock.runFor(200);
    await waitCare(view, { open: false });
    assert.equal(view.bridge.invocations('calibrate_cancel').length, 0, what);
    assertClean(view);
    await view.close();
  }
});

test('a face lost during a phase turns the ring red and swaps only the hint', async () => {
  const view = await openStopped();
  await startCalibrating(view);
  await view.bridge.emit('session', liveEvent({ present: false }));
  await view.bridge.emit('session', calibrationProgress('smile', 0.4, 10000));
  const lost = await readCare(view);
  assert.deepEqual([lost.title, lost.pose, lost.hint, lost.ring, lost.filled],
    ['思いきり笑顔', 'smile', '顔が見つかりません。カメラの正面へどうぞ。', 'off', 40]);
  await view.bridge.emit('session', liveEvent());
  await view.bridge.emit('session', calibrationProgress('smile', 0.5, 9500));
  const back = await readCare(view);
  assert.deepEqual([back.hint, back.ring], ['口角をぐっと上げて、そのまま保ちます。', 'on']);
  await view.close();
});

test('closing a running calibration cancels it; a stop or a closed result sends nothing', async () => {
  const cases = [
    // how it ends, calibrate_cancel calls expected
    ['quit button', 1],
    ['Escape', 1],
    ['stopped', 0],
    ['Escape on the result', 0],
    ['quit button on the result', 0],
  ];
  for (const [how, cancels] of cases) {
    const view = await openStopped();
    await startCalibrating(view);
    await watchCloses(view);
    await view.bridge.emit('session', calibrationProgress('smile', 0.5, 10000));
    if (how.endsWith('result')) {
      await view.bridge.emit('session', { type: 'calibrationFailed' });
      await waitCare(view, { title: '記録できませんでした' });
    }
    if (how.startsWith('quit button')) await view.page.click('#careQuit');
    else if (how.startsWith('Escape')) await view.page.keyboard.press('Escape');
    else await view.bridge.emit('stopped', { message: null });
    await waitClosed(view);
    // Give a stray cancel the chance to arrive: the page's next command is sent after it.
    await view.page.evaluate(() => window.zuvo.invoke('ui_report', { message: 'probe' }));
    assert.equal(view.bridge.invocations('calibrate_cancel').length, cancels, how);
    assert.equal(view.bridge.invocations('exercise_cancel').length, 0, how);
    // Late events of the closed calibration leave the dialog shut.
    await view.bridge.emit('session', calibrationProgress('frown', 0.5, 1500));
    assert.equal((await readCare(view)).open, false, how);
    await view.close();
  }
});

test('a refused or not yet answered calibrate request behaves as the back end says', async () => {
  // Refused: nothing opens.
  const refused = await openStopped({ handlers: { calibrate: () => false } });
  await refused.page.click('#calibBtn');
  await refused.bridge.waitForInvocations('calibrate');
  await refused.page.evaluate(() => window.zuvo.invoke('ui_report', { message: 'probe' }));
  assert.equal((await readCare(refused)).open, false);
  await refused.close();

  // Progress that arrives before the reply is ignored; the reply opens the 17-second first step.
  const reply = deferred();
  const view = await openStopped({ handlers: { calibrate: () => reply.promise } });
  await view.page.click('#calibBtn');
  await view.bridge.waitForInvocations('calibrate');
  await view.bridge.emit('session', calibrationProgress('neutral', 0.1, 16500));
  assert.equal((await readCare(view)).open, false);
  reply.resolve(true);
  await waitCare(view, { open: true, remaining: 'あと 17 秒', title: 'ふだんの表情と姿勢' });
  await view.bridge.emit('session', calibrationProgress('neutral', 0.2, 16000));
  await waitCare(view, { remaining: 'あと 16 秒' });
  await view.close();

  // Not measuring: the button is disabled and a call does nothing.
  const stopped = await openStopped({ snapshot: makeSnapshot() });
  assert.equal(await stopped.page.evaluate(() => document.getElementById('calibBtn').disabled), true);
  await stopped.close();
});

test('a result that arrives with the dialog closed still updates the note, and the dialog stays shut', async () => {
  const view = await openStopped();
  await startCalibrating(view);
  await view.page.click('#careQuit');
  await waitCare(view, { open: false });
  await view.bridge.emit('session', { type: 'calibrationFailed' });
  await waitText(view, 'calibNote', '顔が十分に映らなかったため、記録できませんでした。もう一度お試しください。');
  await view.bridge.emit('session', { type: 'calibrationDone', baseline: baseline({ drop: null }), weak: [] });
  await view.page.waitForFunction(() => /頭の高さと横向きも/.test(document.getElementById('calibNote').textContent));
  assert.equal((await readCare(view)).open, false);
  // A new calibration clears the failure text at once.
  await view.bridge.emit('session', { type: 'calibrationFailed' });
  await waitText(view, 'calibNote', '顔が十分に映らなかったため、記録できませんでした。もう一度お試しください。');
  await startCalibrating(view);
  assert.notEqual(await text(view, 'calibNote'), '顔が十分に映らなかったため、記録できませんでした。もう一度お試しください。');
  await view.close();
});

test('the calibration note says what is stored for this camera', async () => {
  const at = Date.UTC(2026, 2, 5, 7, 9);
  const cases = [
    // snapshot fields, note (null: the date form is checked)
    [{ baselineAt: at, baselineHasRange: true, baselineHasHead: true, baselineCount: 1 },
      'キャリブレーション済みです（{0}）。バーは、あなたの表情の幅に合わせてあります。姿勢は、このときの姿勢を「元の姿勢」として見ています。'],
    [{ baselineAt: at, baselineHasRange: true, baselineHasHead: false, baselineCount: 2 },
      'キャリブレーション済みです（{0}）。バーは、あなたの表情の幅に合わせてあります。もう一度キャリブレーションをすると、頭の高さと横向きも姿勢に含めます。'],
    [{ baselineAt: at, baselineHasRange: false, baselineHasHead: false, baselineCount: 1 },
      'ふだんの表情だけを記録してあります。キャリブレーションをすると、バーの幅をあなたの表情に合わせ、姿勢も測れるようになります。'],
    [{ baselineAt: null, baselineCount: 1 }, 'このカメラでは、まだキャリブレーションをしていません。カメラごとに記録します。'],
    [{ baselineAt: null, baselineCount: 0 },
      'まだキャリブレーションをしていません。ふだんの表情と姿勢、笑顔などの動かせる幅を測ると、あなたの顔に合わせて判定し、姿勢も測れるようになります。'],
  ];
  for (const [fields, note] of cases) {
    const view = await openMain(harness, { snapshot: runningSnapshot(fields) });
    const when = await view.page.evaluate((ms) => new Intl.DateTimeFormat('ja', { month: 'numeric', day: 'numeric', hour: '2-digit', minute: '2-digit' }).format(ms), at);
    await waitText(view, 'calibNote', note.replace('{0}', when));
    await view.close();
  }
});

test('the calibration reads naturally in every language', async () => {
  for (const locale of ['en', 'zh-Hans', 'zh-Hant', 'ko', 'es', 'fr', 'de']) {
    const view = await openStopped({ locale });
    await startCalibrating(view);
    await view.bridge.emit('session', calibrationProgress('furrow', 0.5, 7500));
    const step = await readCare(view);
    await view.bridge.emit('session', { type: 'calibrationDone', baseline: baseline(), weak: ['smile', 'furrow'] });
    const result = await readCare(view);
    for (const shown of [step, result]) {
      const all = [shown.eyebrow, shown.title, shown.hint, shown.remaining, shown.quit].join(' ');
      assert.ok(!hasKana(all), `${locale}: ${all}`);
    }
    assert.doesNotMatch(result.hint, /\{0\}/);
    assert.ok(!hasKana(await text(view, 'calibNote')), locale);
    await view.close();
  }
});
