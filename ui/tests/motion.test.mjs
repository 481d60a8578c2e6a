// Decorative motion runs only while someone can see it: the routine cards' figures, the care
// dialog's drifting backdrop, the first-run guide's figure and the coach panel's backdrop
// hold still (their animations paused, not removed) while off the screen, inside a closed
// section or dialog, or while the document is hidden, and go on when seen again.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startHarness, WAIT_MS } from './support/harness.js';
import { makeSnapshot, habit } from './support/fixtures.js';
import { openMain, setHidden } from './support/main-page.js';

let harness;
before(async () => { harness = await startHarness(); });
after(async () => { await harness?.close(); });


// Waits until every endless animation of the elements matched by `selector` (and of their
// descendants) is in `state` ("running" or "paused") and there is at least one; "still"
// means none runs (a closed dialog is not rendered, so its elements have none at all).
async function waitMotion(view, selector, state, what) {
  await view.page
    .waitForFunction(
      ([sel, want]) => {
        const animations = [...document.querySelectorAll(sel)].flatMap((el) => el.getAnimations({ subtree: true }))
          .filter((a) => a.effect?.getTiming().iterations === Infinity);
        if (want === 'still') return animations.every((a) => a.playState !== 'running');
        return animations.length > 0 && animations.every((a) => a.playState === want);
      },
      [selector, state],
      { timeout: WAIT_MS },
    )
    .catch(async (error) => {
      const states = await view.page.evaluate((sel) => [...document.querySelectorAll(sel)].flatMap((el) => el.getAnimations({ subtree: true }))
        .map((a) => `${a.animationName}:${a.playState}`), selector);
      throw new Error(`${what}: wanted every animation ${state}, found ${JSON.stringify(states)} (${error.message})`);
    });
}

test('the routine cards breathe only while the care section is open, on the screen and the window shown', async () => {
  // A short window, so the section can be scrolled wholly out of sight.
  const view = await openMain(harness, { viewport: { width: 1080, height: 400 } });
  try {
    const figures = '#routines .guide';
    await waitMotion(view, figures, 'paused', 'the section folded');
    await view.page.evaluate(() => {
      const care = document.getElementById('care');
      care.open = true;
      care.scrollIntoView({ block: 'start' });
    });
    await waitMotion(view, figures, 'running', 'the section open and in view');

    const steps = [
      ['scrolled away', () => view.page.evaluate(() => window.scrollTo(0, document.documentElement.scrollHeight)), 'paused'],
      ['scrolled back', () => view.page.evaluate(() => document.getElementById('routines').scrollIntoView({ block: 'start' })), 'running'],
      ['the window hidden', () => setHidden(view, true), 'paused'],
      ['the window shown again', () => setHidden(view, false), 'running'],
      ['the section folded again', () => view.page.evaluate(() => { document.getElementById('care').open = false; }), 'paused'],
    ];
    for (const [what, act, state] of steps) {
      await act();
      await waitMotion(view, figures, state, what);
    }
  } finally {
    await view.close();
  }
});

test('the first-run guide moves only while shown; the care dialog drifts only while open and shown', async () => {
  const guide = await openMain(harness, { snapshot: makeSnapshot({ settings: { onboarded: false } }) });
  try {
    await guide.page.waitForFunction(() => document.getElementById('onboard').open, null, { timeout: WAIT_MS });
    await waitMotion(guide, '#obGuide .guide', 'running', 'the guide open');
    await setHidden(guide, true);
    await waitMotion(guide, '#obGuide .guide', 'paused', 'the window hidden');
    await setHidden(guide, false);
    await waitMotion(guide, '#obGuide .guide', 'running', 'the window shown again');
  } finally {
    await guide.close();
  }

  const view = await openMain(harness);
  try {
    const steps = [
      ['the care dialog closed', null, 'still'],
      ['the care dialog open', () => view.page.evaluate(() => document.getElementById('careDlg').showModal()), 'running'],
      ['the window hidden', () => setHidden(view, true), 'paused'],
      ['the window shown again', () => setHidden(view, false), 'running'],
      ['the care dialog closed again', () => view.page.evaluate(() => document.getElementById('careDlg').close()), 'still'],
    ];
    for (const [what, act, state] of steps) {
      if (act) await act();
      await waitMotion(view, '#careDlg .blob, #carePlayer .guide', state, what);
    }
  } finally {
    await view.close();
  }
});

test('the coach panel drifts while shown and holds still while hidden', async () => {
  const view = await harness.open('coach.html', {
    viewport: { width: 360, height: 420 },
    waitReady: false,
    handlers: {
      coach_state: () => ({ invite: { title: '表情をほぐしませんか', body: '', routine: 'face', nudge: null }, exercise: null, habit: habit(), smileWanted: 0.35 }),
      invite_snooze: () => null,
      coach_close: () => null,
    },
  });
  try {
    await waitMotion(view, '.blob', 'running', 'the panel shown');
    await setHidden(view, true);
    await waitMotion(view, '.blob', 'paused', 'the panel hidden');
    await setHidden(view, false);
    await waitMotion(view, '.blob', 'running', 'the panel shown again');
  } finally {
    await view.close();
  }
});
