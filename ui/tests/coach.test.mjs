// The coach panel (coach.html): its opening order, the invitation with its life bar and
// smile progress, the ways an invitation ends, a routine guided to its end, the drag
// region, the reload on a language change, and how it looks in every language.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { startHarness } from './support/harness.js';
import { deferred } from './support/bridge.js';
import { habit } from './support/fixtures.js';
import { LANGUAGES, hasKana, loadDictionary } from './support/dictionaries.js';
import { REPO_ROOT } from './support/server.js';
import { ROUTINE_STEPS, exerciseEvent, exerciseState } from './support/care.js';
import { INVITATIONS, STEPS, longestInvitation, longestStep } from './support/coach-texts.js';
import { panelLayoutFaults } from './support/panel-layout.js';

const SHOTS = process.env.ZUVO_PAGE_SHOTS_DIR || join(REPO_ROOT, 'build', 'page-shots');
const PANEL = { width: 320, height: 420 };

// What the back end sends for the face routine's invitation on schedule.
const INVITE = Object.freeze({
  title: '表情をほぐしませんか', body: '5 秒の笑顔のあと、眉と口を動かします。15 秒ほどです。', routine: 'face', nudge: null,
});
// Every invitation the back end can send: on schedule per routine, and per nudge.
const ALL_INVITES = INVITATIONS;

const coachState = (overrides = {}) => ({ invite: null, exercise: null, habit: habit(), smileWanted: 0.35, ...overrides });
const live = (present, smile = 0) => ({
  type: 'live', present, rel: present ? { smile, furrow: 0, squint: 0, frown: 0, browUp: 0, jawOpen: 0, blink: 0 } : null,
});
const opened = (mode) => `パネルを表示（${mode}）`;

let harness;
before(async () => { harness = await startHarness(); });
after(async () => { await harness?.close(); });

// Opens the panel with what coach_state answers (a value, or a function of the call) and
// answers for the commands it may send; waits for its opening report. With the fake clock,
// the clock is paused before the panel decides what to show, so every timer of the panel
// runs only when the test moves the clock.
async function openPanel({ coach = coachState({ invite: INVITE }), handlers = {}, clock = true, ...options } = {}) {
  const gate = deferred();
  if (!clock) gate.resolve();
  const view = await harness.open('coach.html', {
    viewport: PANEL,
    waitReady: false,
    clock,
    handlers: {
      coach_state: (args, bridge) => gate.promise.then(() => (typeof coach === 'function' ? coach(args, bridge) : coach)),
      invite_accept: () => exerciseState('face', 0, 0),
      invite_snooze: () => null,
      exercise_cancel: () => null,
      coach_close: () => null,
      ...handlers,
    },
    ...options,
  });
  if (clock) {
    await view.bridge.waitForInvocations('coach_state');
    await view.pauseClock();
    gate.resolve();
  }
  await view.bridge.waitFor((b) => b.reports.some((r) => r.startsWith('パネルを表示')), { what: 'the opening report' });
  return view;
}

// What the panel shows, read from the page.
function readPanel(view) {
  return view.page.evaluate(() => {
    const card = document.getElementById('card');
    const host = document.getElementById('player');
    const q = (sel) => host.querySelector(sel);
    const svg = q('.pl-guide svg');
    const ring = q('.g-ring');
    const shown = (sel) => getComputedStyle(document.querySelector(sel)).display !== 'none';
    return {
      mode: card.dataset.mode,
      leaving: card.classList.contains('leaving'),
      eyebrow: q('.pl-eyebrow').textContent,
      title: q('.pl-title').textContent,
      hint: q('.pl-hint').textContent,
      remaining: q('.pl-remaining').textContent,
      progressShown: !q('.pl-progress').hidden,
      pose: [...svg.classList].find((c) => c.startsWith('pose-'))?.slice(5) ?? null,
      ring: svg.classList.contains('on') ? 'on' : svg.classList.contains('off') ? 'off' : 'neutral',
      // Share of the ring drawn, in percent, to two decimals.
      filled: Math.round((100 - Number(ring.style.strokeDashoffset)) * 100) / 100,
      ringShown: ring.style.visibility !== 'hidden',
      life: document.getElementById('life').style.transform,
      inviteFoot: shown('.foot-invite'),
      exerciseFoot: shown('.foot-exercise'),
    };
  });
}

// Lets the page's pending work (promise callbacks, bridge calls under way) come through;
// no timer, so it works under the paused fake clock.
const settle = async (view) => {
  for (let i = 0; i < 3; i += 1) await view.page.evaluate(() => Promise.resolve());
};

// The commands the panel sent, other than its opening calls and reports.
const actions = (view) => view.bridge.invocations()
  .map((c) => c.command)
  .filter((c) => !['i18n', 'coach_state', 'ui_report'].includes(c));

// Runs the fake clock past the fade-out and checks that coach_close comes LEAVE_MS after
// leaving began, and only once.
async function expectCloseAfterFade(view, what) {
  await view.page.clock.runFor(300);
  assert.equal(view.bridge.invocations('coach_close').length, 0, `${what}: not before the fade-out ends`);
  await view.page.clock.runFor(40);
  await view.bridge.waitForInvocations('coach_close', 1);
  await view.page.clock.runFor(5000);
  await settle(view);
  assert.equal(view.bridge.invocations('coach_close').length, 1, `${what}: coach_close once`);
}

test('the panel listens before it asks, stays invisible while loading and shows what coach_state holds', async () => {
  const held = deferred();
  const view = await harness.open('coach.html', {
    viewport: PANEL, waitReady: false, clock: true,
    handlers: { coach_state: () => held.promise },
  });
  await view.bridge.waitForInvocations('coach_state');
  const order = view.bridge.calls.filter((c) => c.kind === 'listen' || c.command === 'coach_state')
    .map((c) => c.event ?? c.command);
  assert.deepEqual(order, ['session', 'stopped', 'locale-changed', 'coach_state']);
  const loading = await view.page.evaluate(() => {
    const card = document.getElementById('card');
    return { mode: card.dataset.mode, opacity: getComputedStyle(card).opacity, lang: document.documentElement.lang };
  });
  assert.deepEqual(loading, { mode: 'loading', opacity: '0', lang: 'ja' });
  held.resolve(coachState({ invite: INVITE }));
  await view.page.waitForFunction(() => document.getElementById('card').dataset.mode === 'invite');
  const shown = await readPanel(view);
  assert.deepEqual(
    [shown.eyebrow, shown.title, shown.hint, shown.pose, shown.ring, shown.ringShown, shown.progressShown, shown.inviteFoot, shown.exerciseFoot],
    ['ひと息いれませんか', INVITE.title, INVITE.body, 'idle', 'neutral', false, false, true, false],
  );
  await view.close();

  const cases = [
    // what coach_state gives, the mode shown, whether the panel closes itself
    ['an invitation', () => coachState({ invite: INVITE }), 'invite', false],
    ['a routine and an invitation', () => coachState({ invite: INVITE, exercise: exerciseState('neck', 1, 0.4) }), 'exercise', false],
    ['neither', () => coachState(), 'loading', true],
    ['a routine already complete', () => coachState({ exercise: exerciseState('neck', 2, 1) }), 'loading', true],
    ['a failure', () => { throw 'コーチの状態を読めません'; }, 'loading', true],
  ];
  for (const [what, coach, mode, closes] of cases) {
    const panel = await openPanel({ coach });
    assert.equal(panel.bridge.reports.find((r) => r.startsWith('パネルを表示')), opened(mode), what);
    const state = await readPanel(panel);
    assert.equal(state.mode, mode, what);
    if (mode === 'exercise') {
      assert.deepEqual([state.title, state.eyebrow, state.exerciseFoot], ['反対側に傾ける', '首すじストレッチ ・ 2 / 2', true], what);
    }
    if (closes) {
      assert.equal(state.leaving, true, what);
      // The window shows only its background: the card never faded in.
      assert.equal(await panel.page.evaluate(() => getComputedStyle(document.getElementById('card')).opacity), '0', what);
      await expectCloseAfterFade(panel, what);
    } else {
      await panel.page.clock.runFor(30000);
      await settle(panel);
      assert.equal(panel.bridge.invocations('coach_close').length, 0, `${what}: the panel waits for the back end`);
    }
    assert.deepEqual(actions(panel).filter((c) => c !== 'coach_close'), [], `${what}: no command of its own`);
    if (what === 'a failure') {
      assert.ok(panel.bridge.reports.some((r) => r.includes('コーチの状態を読めません')), 'the failure reaches the diagnostics');
    } else {
      panel.assertClean([opened(mode)]);
    }
    await panel.close();
  }
});

test('the start button takes the invitation and shows its routine; a second press is no second accept', async () => {
  const reply = deferred();
  const view = await openPanel({ handlers: { invite_accept: () => reply.promise } });
  await view.page.click('#startBtn');
  await view.page.click('#startBtn');
  await view.bridge.waitForInvocations('invite_accept');
  reply.resolve(exerciseState('face', 0, 0.2));
  await view.page.waitForFunction(() => document.getElementById('card').dataset.mode === 'exercise');
  const shown = await readPanel(view);
  assert.deepEqual(
    [shown.eyebrow, shown.title, shown.pose, shown.progressShown, shown.inviteFoot, shown.exerciseFoot, shown.leaving],
    ['表情ほぐし ・ 1 / 3', 'にっこり笑顔', 'smile', true, false, true, false],
  );
  // The life bar has stopped.
  const life = shown.life;
  await view.page.clock.runFor(2000);
  assert.equal((await readPanel(view)).life, life);
  assert.deepEqual(actions(view), ['invite_accept']);
  view.assertClean([opened('invite')]);
  await view.close();

  // The invitation was gone when the button was pressed: the panel leaves.
  const late = await openPanel({ handlers: { invite_accept: () => null } });
  await late.page.click('#startBtn');
  await late.page.waitForFunction(() => document.getElementById('card').classList.contains('leaving'));
  await expectCloseAfterFade(late, 'invite_accept null');
  assert.deepEqual(actions(late), ['invite_accept', 'coach_close']);
  await late.close();

  // The same null reply while the back end's smile acceptance is under way keeps the panel.
  const raced = await openPanel({ handlers: { invite_accept: () => null } });
  await raced.bridge.emit('session', { type: 'inviteClosed', reason: 'accepted' });
  await raced.page.click('#startBtn');
  await raced.bridge.waitForInvocations('invite_accept');
  await settle(raced);
  assert.equal((await readPanel(raced)).leaving, false);
  await raced.bridge.emit('session', exerciseEvent('face', 0, 0.1));
  assert.equal((await readPanel(raced)).mode, 'exercise');
  await raced.close();
});

test('a held smile fills the ring with the back end\'s numbers, but only the back end accepts', async () => {
  const view = await openPanel({ coach: coachState({ invite: INVITE, smileWanted: 0.5 }) });
  const clock = view.page.clock;
  const step = async (ms, event) => {
    if (ms) await clock.runFor(ms);
    await view.bridge.emit('session', event);
    return readPanel(view);
  };
  const ring = (s) => [s.pose, s.ring, s.filled, s.ringShown];

  assert.deepEqual(ring(await step(0, live(true, 0.6))), ['smile', 'on', 0, false], 'the first event adds nothing');
  assert.deepEqual(ring(await step(90, live(true, 0.6))), ['smile', 'on', 10, true]);
  assert.deepEqual(ring(await step(2000, live(true, 0.5))), ['smile', 'on', 37.78, true],
    'a 2 s gap adds only 250 ms (340 ms in all); smileWanted itself counts as smiling');
  assert.deepEqual(ring(await step(100, live(true, 0.49))), ['idle', 'neutral', 0, false], 'below smileWanted: empty at once, never red');
  assert.deepEqual(ring(await step(100, live(true, 0.9))), ['smile', 'on', 11.11, true], 'the gap since the last event counts');
  assert.deepEqual(ring(await step(100, live(false))), ['idle', 'neutral', 0, false], 'no face: empty at once, never red');

  // Held past 900 ms the ring is full, and nothing else happens.
  await step(100, live(true, 0.7));
  for (let i = 0; i < 12; i += 1) await step(100, live(true, 0.7));
  let shown = await readPanel(view);
  assert.deepEqual([shown.mode, shown.filled, shown.ring, shown.leaving], ['invite', 100, 'on', false]);
  assert.deepEqual(actions(view), [], 'the panel never accepts by itself');

  // The back end accepts: "accepted" alone changes nothing; its routine's steps follow.
  shown = await step(100, { type: 'inviteClosed', reason: 'accepted' });
  assert.deepEqual([shown.mode, shown.leaving, shown.title], ['invite', false, INVITE.title]);
  shown = await step(100, exerciseEvent('face', 0, 0.1));
  assert.deepEqual([shown.mode, shown.title, shown.exerciseFoot], ['exercise', 'にっこり笑顔', true]);
  // Smiles during the routine are the player's business, not the invitation's ring.
  shown = await step(100, live(true, 0.9));
  assert.equal(shown.ring, 'on');
  await clock.runFor(5000);
  await settle(view);
  assert.deepEqual(actions(view), []);
  view.assertClean([opened('invite')]);
  await view.close();
});

test('the life bar empties over 25 s and the panel waits for the back end to end the invitation', async () => {
  const view = await openPanel();
  const clock = view.page.clock;
  const scale = async () => Number(/scaleX\(([^)]+)\)/.exec((await readPanel(view)).life)[1]);
  // Restart the invitation under the paused clock, so the bar starts full at a known time.
  await view.bridge.emit('session', { type: 'invite', invite: INVITE });
  assert.equal(await scale(), 1, 'full until the first tick');
  await clock.runFor(5000);
  assert.ok(Math.abs((await scale()) - 0.8) < 0.01, 'a fifth gone after 5 s');
  await clock.runFor(10000);
  assert.ok(Math.abs((await scale()) - 0.4) < 0.01);
  // A new invitation starts the bar again.
  await view.bridge.emit('session', { type: 'invite', invite: ALL_INVITES[2] });
  await clock.runFor(200);
  assert.ok(Math.abs((await scale()) - (1 - 200 / 25000)) < 0.001);
  assert.equal((await readPanel(view)).title, ALL_INVITES[2].title);
  await clock.runFor(25000);
  assert.equal(await scale(), 0);
  await clock.runFor(10000);
  const waiting = await readPanel(view);
  assert.deepEqual([waiting.mode, waiting.leaving, await scale()], ['invite', false, 0], 'at 0 the panel stays');
  assert.deepEqual(actions(view), []);
  await view.bridge.emit('session', { type: 'inviteClosed', reason: 'expired' });
  assert.equal((await readPanel(view)).leaving, true);
  await expectCloseAfterFade(view, 'expired');
  await view.close();
});

test('an invitation is put off, dismissed or ended by the back end: the panel leaves once', async () => {
  const cases = [
    // how, the commands it sends before coach_close
    ['the later button', (v) => v.page.click('#laterBtn'), ['invite_snooze']],
    ['the close button', (v) => v.page.click('#closeBtn'), ['invite_snooze']],
    ['snoozed by the back end', (v) => v.bridge.emit('session', { type: 'inviteClosed', reason: 'snoozed' }), []],
    ['expired', (v) => v.bridge.emit('session', { type: 'inviteClosed', reason: 'expired' }), []],
    ['the run stopped', (v) => v.bridge.emit('stopped', { message: null }), []],
    ['the run failed', (v) => v.bridge.emit('stopped', { message: 'カメラが見つかりません。' }), []],
  ];
  for (const [how, act, sends] of cases) {
    const view = await openPanel();
    await act(view);
    await view.page.waitForFunction(() => document.getElementById('card').classList.contains('leaving'));
    // While leaving, nothing more happens: no event is followed, no button acts.
    await view.bridge.emit('session', { type: 'invite', invite: ALL_INVITES[3] });
    await view.bridge.emit('session', exerciseEvent('face', 0, 0.5));
    await view.bridge.emit('stopped', { message: null });
    await view.page.click('#laterBtn', { force: true });
    await view.page.click('#closeBtn', { force: true });
    const shown = await readPanel(view);
    assert.deepEqual([shown.mode, shown.title], ['invite', INVITE.title], how);
    await expectCloseAfterFade(view, how);
    assert.deepEqual(actions(view), [...sends, 'coach_close'], how);
    view.assertClean([opened('invite')]);
    await view.close();
  }
});

test('a routine begun from the invitation is guided to its end, then the panel closes', async () => {
  const view = await openPanel();
  const clock = view.page.clock;
  await view.page.click('#startBtn');
  await view.page.waitForFunction(() => document.getElementById('card').dataset.mode === 'exercise');
  const steps = ROUTINE_STEPS.face;
  for (let index = 0; index < steps.length; index += 1) {
    for (const progress of [0.25, 0.75]) {
      const event = exerciseEvent('face', index, progress, { onTarget: progress > 0.5 });
      const shown = await (async () => { await clock.runFor(100); await view.bridge.emit('session', event); return readPanel(view); })();
      const what = `step ${index + 1} at ${progress}`;
      assert.deepEqual(
        [shown.mode, shown.eyebrow, shown.title, shown.hint, shown.pose, shown.filled, shown.ring, shown.exerciseFoot, shown.inviteFoot],
        ['exercise', `表情ほぐし ・ ${index + 1} / 3`, steps[index][0], event.step.hint, steps[index][1], progress * 100, progress > 0.5 ? 'on' : 'off', true, false],
        what,
      );
      assert.equal(shown.remaining, `あと ${event.remainingSec} 秒`, what);
    }
  }
  // The face is lost: the next step drawing asks for it; it is back: the step's hint again.
  await view.bridge.emit('session', live(false));
  await view.bridge.emit('session', exerciseEvent('face', 2, 0.8));
  assert.equal((await readPanel(view)).hint, '顔が見つかりません。カメラの正面へどうぞ。');
  await view.bridge.emit('session', live(true, 0.1));
  await view.bridge.emit('session', exerciseEvent('face', 2, 0.9));
  assert.equal((await readPanel(view)).hint, exerciseEvent('face', 2, 0.9).step.hint);
  // A state without a step changes nothing.
  const before = await readPanel(view);
  await view.bridge.emit('session', exerciseEvent('face', 3, 1));
  assert.deepEqual(await readPanel(view), before, 'a state without a step is ignored');

  await view.bridge.emit('session', { type: 'exerciseDone', routine: 'face', elapsedMs: 11400, today: 3, streak: 2 });
  const done = await readPanel(view);
  assert.deepEqual(
    [done.mode, done.eyebrow, done.title, done.hint, done.pose, done.progressShown, done.inviteFoot, done.exerciseFoot],
    ['done', '11 秒', 'おつかれさまでした', '今日 3 回目 ・ 2 日つづいています', 'done', false, false, false],
  );
  // Events after the end do not hold the panel back.
  await clock.runFor(2700);
  await view.bridge.emit('session', live(true, 0.9));
  assert.equal((await readPanel(view)).leaving, false, 'the done view stays 2.8 s');
  await clock.runFor(100);
  assert.equal((await readPanel(view)).leaving, true);
  await expectCloseAfterFade(view, 'done');
  assert.deepEqual(actions(view), ['invite_accept', 'coach_close'], 'a finished routine is never cancelled');
  view.assertClean([opened('invite')]);
  await view.close();
});

test('the close button cancels a routine, puts off an invitation, and only closes the done view', async () => {
  const cases = [
    // where the panel is, what is pressed, the commands before coach_close
    ['exercise', '#quitBtn', ['exercise_cancel']],
    ['exercise', '#closeBtn', ['exercise_cancel']],
    ['invite', '#closeBtn', ['invite_snooze']],
    ['done', '#closeBtn', []],
    ['exercise', 'exerciseCancelled', []],
  ];
  for (const [mode, press, sends] of cases) {
    const view = await openPanel({ coach: coachState({ exercise: mode === 'invite' ? null : exerciseState('eyes', 2, 0.5), invite: INVITE }) });
    if (mode === 'done') await view.bridge.emit('session', { type: 'exerciseDone', routine: 'eyes', elapsedMs: 12000, today: 1, streak: 1 });
    assert.equal((await readPanel(view)).mode, mode);
    if (press.startsWith('#')) await view.page.click(press);
    else await view.bridge.emit('session', { type: press });
    assert.equal((await readPanel(view)).leaving, true, `${mode} ${press}: at once`);
    await expectCloseAfterFade(view, `${mode} ${press}`);
    assert.deepEqual(actions(view), [...sends, 'coach_close'], `${mode} ${press}`);
    await view.close();
  }
});

test('the header drags the window, and the close button inside it is only a button', async () => {
  const view = await openPanel({ clock: false });
  const drags = () => view.bridge.calls.filter((c) => c.kind === 'drag' || c.kind === 'maximise').map((c) => c.kind);
  const box = async (sel) => view.page.locator(sel).boundingBox();
  const bar = await box('.bar');
  const mark = await box('.mark');
  await view.page.mouse.click(mark.x + mark.width / 2, mark.y + mark.height / 2);
  await view.bridge.waitFor(() => drags().length === 1, { what: 'a drag from the mark' });
  await view.page.mouse.click(bar.x + bar.width / 2, bar.y + bar.height / 2);
  await view.bridge.waitFor(() => drags().length === 2, { what: 'a drag from the header' });
  await view.page.mouse.dblclick(bar.x + bar.width / 2, bar.y + bar.height / 2);
  await view.bridge.waitFor(() => drags().includes('maximise'), { what: 'a maximise' });
  const before = drags().length;
  await view.page.mouse.click(bar.x + bar.width / 2, bar.y + bar.height / 2, { button: 'right' });
  await view.page.click('#player');
  await view.page.click('#closeBtn');
  await view.bridge.waitForInvocations('coach_close');
  assert.equal(drags().length, before, 'no drag from a right press, the body or the close button');
  assert.deepEqual(await view.page.evaluate(() => ({
    bar: document.querySelector('.bar').hasAttribute('data-zuvo-drag-region'),
    mark: document.querySelector('.mark').hasAttribute('data-zuvo-drag-region'),
    close: document.getElementById('closeBtn').hasAttribute('data-zuvo-drag-region'),
  })), { bar: true, mark: true, close: false });
  assert.deepEqual(actions(view), ['invite_snooze', 'coach_close']);
  await view.close();
});

test('after locale-changed the panel reloads and shows the same invitation in the new language', async () => {
  const view = await openPanel({ clock: false });
  await view.changeLocale('en');
  await view.bridge.waitFor((b) => b.reports.filter((r) => r === opened('invite')).length === 2, { what: 'the second opening' });
  await view.page.waitForFunction(() => document.getElementById('card').dataset.mode === 'invite');
  const shown = await readPanel(view);
  const en = loadDictionary('en');
  assert.deepEqual([shown.eyebrow, shown.title, shown.hint], ['Time for a breather?', en[INVITE.title], en[INVITE.body]]);
  const texts = await view.page.evaluate(() => ({
    lang: document.documentElement.lang,
    start: document.getElementById('startBtn').textContent,
    later: document.getElementById('laterBtn').textContent,
    quit: document.getElementById('quitBtn').textContent,
    whisper: document.querySelector('.whisper').textContent,
    close: document.getElementById('closeBtn').getAttribute('aria-label'),
    all: document.body.innerText,
  }));
  assert.deepEqual([texts.lang, texts.start, texts.later, texts.quit, texts.whisper, texts.close],
    ['en', 'Start', 'Later', 'Stop', 'You can also start just by smiling', 'Close']);
  assert.equal(hasKana(texts.all), false, texts.all);
  assert.equal(hasKana(shown.title + shown.hint), false, 'the invitation arrives translated');
  assert.equal(view.bridge.invocations('coach_state').length, 2);
  view.assertClean([opened('invite')]);
  await view.close();
});

// What the panel draws, read from the page: the figure (its ring included), the texts and the
// buttons neither overlap nor leave the panel, the figure stays in its shrinking box, and the
// end view sits in the middle of the panel (support/panel-layout.js).
test('every invitation, step and end view fits the panel in every language, nothing overlapping', async () => {
  for (const locale of LANGUAGES) {
    const dictionary = loadDictionary(locale);
    const view = await openPanel({ locale, clock: false, colorScheme: 'dark' });
    const faults = () => view.page.evaluate(panelLayoutFaults);
    // The longest title with the longest body first: the case that needs the figure smallest.
    for (const invite of [longestInvitation(dictionary), ...ALL_INVITES]) {
      await view.bridge.emit('session', { type: 'invite', invite });
      assert.deepEqual(await faults(), [], `${locale}: ${dictionary[invite.title] ?? invite.title} / ${dictionary[invite.body] ?? invite.body}`);
    }
    if (locale !== 'ja') assert.equal(hasKana(await view.page.evaluate(() => document.body.innerText)), false, locale);
    const longest = longestStep(dictionary);
    const steps = [longest, ...STEPS].map((step, index) => exerciseEvent('circle', index % 4, 0.5, { step, routineTitle: '首まわし' }));
    for (const event of steps) {
      await view.bridge.emit('session', event);
      assert.deepEqual(await faults(), [], `${locale}: ${dictionary[event.step.title] ?? event.step.title} / ${dictionary[event.step.hint] ?? event.step.hint}`);
    }
    // Without a face in view the hint is the panel's own.
    await view.bridge.emit('session', { type: 'live', present: false, rel: null });
    await view.bridge.emit('session', steps[0]);
    assert.deepEqual(await faults(), [], `${locale}: the no-face hint`);
    if (locale !== 'ja') assert.equal(hasKana(await view.page.evaluate(() => document.body.innerText)), false, `${locale} steps`);
    await view.bridge.emit('session', { type: 'exerciseDone', routine: 'circle', elapsedMs: 16400, today: 12, streak: 30 });
    await view.page.waitForFunction(() => document.getElementById('card').dataset.mode === 'done');
    assert.deepEqual(await faults(), [], `${locale}: the end view`);
    view.assertClean([opened('invite')]);
    await view.close();
  }
});

// The face routine's first step as the back end sends it (its hint is a translation key).
const SMILE_STEP = Object.freeze({ pose: 'smile', title: 'にっこり笑顔', hint: '口角を斜め上へ。ほおも持ち上げて、5 秒。', holdMs: 5000 });

test('screenshots of the panel in Japanese and English, light and dark; reduced motion stills it', async () => {
  mkdirSync(SHOTS, { recursive: true });
  for (const locale of ['ja', 'en']) {
    for (const colorScheme of ['light', 'dark']) {
      const view = await openPanel({ locale, colorScheme, reducedMotion: 'reduce', clock: false });
      // Let the fade-in finish (0.01 s with reduced motion).
      await view.page.waitForFunction(() => getComputedStyle(document.getElementById('card')).opacity === '1');
      await view.page.screenshot({ path: join(SHOTS, `coach-invite-${locale}-${colorScheme}.png`), animations: 'disabled' });
      await view.page.click('#startBtn');
      await view.page.waitForFunction(() => document.getElementById('card').dataset.mode === 'exercise');
      await view.bridge.emit('session', exerciseEvent('face', 0, 0.6, { step: SMILE_STEP }));
      await view.page.screenshot({ path: join(SHOTS, `coach-exercise-${locale}-${colorScheme}.png`), animations: 'disabled' });
      if (locale === 'ja' && colorScheme === 'light') {
        await view.bridge.emit('session', { type: 'exerciseDone', routine: 'face', elapsedMs: 11400, today: 3, streak: 2 });
        await view.page.screenshot({ path: join(SHOTS, 'coach-done-ja-light.png'), animations: 'disabled' });
        const still = await view.page.evaluate(() => ({
          blob: getComputedStyle(document.querySelector('.blob-a')).animationName,
          card: getComputedStyle(document.getElementById('card')).transitionDuration,
          scheme: getComputedStyle(document.documentElement).colorScheme,
        }));
        assert.deepEqual(still, { blob: 'none', card: '0.01s', scheme: 'light' });
      }
      if (colorScheme === 'dark') {
        assert.equal(await view.page.evaluate(() => getComputedStyle(document.documentElement).colorScheme), 'dark');
      }
      view.assertClean([opened('invite')]);
      await view.close();
    }
  }
});
