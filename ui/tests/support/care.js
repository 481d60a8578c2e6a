// Builders for the care dialog's tests: the six routines' steps as the back end runs them,
// the exercise states and session events it sends, research notes, and a reader of what the
// care dialog shows.
import { habit, makeSnapshot } from './fixtures.js';
import { sourceInfo } from './main-page.js';

// Step titles, poses and hold times of the six routines, in their fixed order.
export const ROUTINE_STEPS = Object.freeze({
  face: [['にっこり笑顔', 'smile', 5000], ['眉を大きく上げる', 'browUp', 3000], ['口を大きく開ける', 'jawOpen', 3000]],
  eyes: [['目を閉じる', 'eyesClosed', 2000], ['ぎゅっと閉じる', 'eyesSqueeze', 2000], ['ゆっくり開く', 'eyesOpen', 2000],
    ['もう一度、閉じる', 'eyesClosed', 2000], ['ぎゅっと閉じる', 'eyesSqueeze', 2000], ['ゆっくり開く', 'eyesOpen', 2000]],
  neck: [['首を横に傾ける', 'tiltSide', 10000], ['反対側に傾ける', 'tiltOther', 10000]],
  posture: [['元の姿勢に戻る', 'sitTall', 5000], ['顔を横へ向ける', 'turnSide', 5000], ['反対側へ向ける', 'turnOther', 5000]],
  circle: [['前で半円をえがく', 'sweep', 4000], ['同じ道を戻る', 'sweepBack', 4000], ['もう一度、半円', 'sweep', 4000],
    ['同じ道を戻る', 'sweepBack', 4000]],
  voice: [['あ', 'vowelA', 1200], ['い', 'vowelI', 1200], ['う', 'vowelU', 1200], ['あ', 'vowelA', 1200],
    ['い', 'vowelI', 1200], ['う', 'vowelU', 1200], ['最後に、にっこり', 'smile', 2500]],
});

export const ROUTINE_TITLES = Object.freeze({
  face: '表情ほぐし', eyes: '目もとリセット', neck: '首すじストレッチ', posture: '姿勢リセット', circle: '首まわし', voice: '口まわり・発声',
});

// The routine's state at step `index`, `progress` of the way through it.
export function exerciseState(routine, index = 0, progress = 0, overrides = {}) {
  const steps = ROUTINE_STEPS[routine];
  const step = index < steps.length ? steps[index] : null;
  const later = steps.slice(index).reduce((sum, [, , holdMs]) => sum + holdMs, 0);
  const remainingMs = step ? later - progress * step[2] : 0;
  return {
    routine,
    routineTitle: ROUTINE_TITLES[routine],
    index,
    total: steps.length,
    step: step && { pose: step[1], title: step[0], hint: `${step[0]}、そのまま保ちます。`, holdMs: step[2] },
    progress: step ? progress : 1,
    onTarget: true,
    remainingSec: Math.ceil(remainingMs / 1000),
    done: !step,
    overall: 0,
    closeness: 1,
    elapsedMs: 0,
    ...overrides,
  };
}

export function exerciseEvent(routine, index, progress, overrides = {}) {
  return { type: 'exercise', ...exerciseState(routine, index, progress, overrides) };
}

export function calibrationProgress(phase, progress, totalRemainingMs) {
  const phases = ['neutral', 'smile', 'furrow', 'squint', 'frown'];
  const index = phases.indexOf(phase);
  const phaseMs = index === 0 ? 5000 : 3000;
  return { type: 'calibrationProgress', phase, index, total: 5, progress, remainingMs: phaseMs * (1 - progress), totalRemainingMs };
}

export function baseline(overrides = {}) {
  return {
    signals: { smile: 0.1, furrow: 0.1, squint: 0.1, frown: 0.1, browUp: 0.1, jawOpen: 0.1, blink: 0.1 },
    distance: 60, pitch: 0, roll: 0, yaw: 0, drop: 0, frames: 120, at: Date.UTC(2026, 11, 17, 4, 30),
    range: { smile: 0.5, furrow: 0.4, squint: 0.3, frown: 0.3 },
    ...overrides,
  };
}

export function runningSnapshot(overrides = {}) {
  return makeSnapshot({ running: true, source: sourceInfo(), ...overrides });
}

// Research notes in the shape of evidence_list: two notes per level except "unproven", one
// note whose level is unknown, empty usage and caveat where the real list has them.
export function evidenceFixture() {
  const finding = (id, level, sources, extra = {}) => ({
    id, level, topic: `話題 ${id}`, known: `わかっていること ${id}`, usage: `使い方 ${id}`, caveat: `限界 ${id}`,
    sources: Array.from({ length: sources }, (_, i) => ({ cite: `著者 ${id} ${i + 1}`, url: `https://doi.org/10.1000/${id}.${i}` })),
    ...extra,
  });
  return {
    caveat: '医療の代わりにはなりません。',
    levels: [
      { id: 'supported', label: '大きな研究や、公的な手引きがあること' },
      { id: 'limited', label: '小さな研究があること' },
      { id: 'unproven', label: '確かめられていないこと' },
    ],
    findings: [
      finding('smile-mood', 'supported', 1),
      finding('neck-circles', 'unproven', 3),
      finding('smile-muscles', 'supported', 2, { caveat: '' }),
      finding('blink-exercise', 'limited', 2, { usage: '' }),
      finding('mystery', 'rumoured', 1),
      finding('facial-exercise', 'limited', 3),
    ],
  };
}

// What the care dialog shows, read from the page.
export function readCare(view) {
  return view.page.evaluate(() => {
    const dialog = document.getElementById('careDlg');
    const host = document.getElementById('carePlayer');
    const q = (sel) => host.querySelector(sel);
    const svg = q('.pl-guide svg');
    const ring = q('.g-ring');
    return {
      open: dialog.open,
      eyebrow: q('.pl-eyebrow')?.textContent, title: q('.pl-title')?.textContent,
      hint: q('.pl-hint')?.textContent, remaining: q('.pl-remaining')?.textContent,
      progressShown: q('.pl-progress') ? !q('.pl-progress').hidden : null,
      big: host.dataset.big,
      pose: svg ? ([...svg.classList].find((c) => c.startsWith('pose-'))?.slice(5) ?? null) : null,
      ring: svg?.classList.contains('on') ? 'on' : svg?.classList.contains('off') ? 'off' : 'neutral',
      filled: ring ? Math.round(100 - Number(ring.style.strokeDashoffset)) : null,
      ringShown: ring ? ring.style.visibility !== 'hidden' : null,
      dots: q('.pl-dots') ? [...q('.pl-dots').children].map((d) => d.className || '-').join(' ') : null,
      quit: document.getElementById('careQuit').textContent,
    };
  });
}

// Waits until the care dialog shows what `want` names (a subset of readCare's fields).
export async function waitCare(view, want, timeout = 60000) {
  try {
    await view.page.waitForFunction((expected) => {
      const dialog = document.getElementById('careDlg');
      const host = document.getElementById('carePlayer');
      const q = (sel) => host.querySelector(sel);
      const svg = q('.pl-guide svg');
      const now = {
        open: dialog.open, title: q('.pl-title')?.textContent, eyebrow: q('.pl-eyebrow')?.textContent,
        hint: q('.pl-hint')?.textContent, remaining: q('.pl-remaining')?.textContent,
        pose: svg ? ([...svg.classList].find((c) => c.startsWith('pose-'))?.slice(5) ?? null) : null,
        quit: document.getElementById('careQuit').textContent,
      };
      return Object.entries(expected).every(([k, v]) => now[k] === v);
    }, want, { timeout });
  } catch (error) {
    throw new Error(`the care dialog never showed ${JSON.stringify(want)}; it shows ${JSON.stringify(await readCare(view))}`);
  }
}

// Counts the care dialog's close events from now on. The page's own close handler was bound
// first, so once a close event is counted, whatever that handler sends has been sent.
export function watchCloses(view) {
  return view.page.evaluate(() => {
    window.__careCloses = 0;
    document.getElementById('careDlg').addEventListener('close', () => { window.__careCloses += 1; });
  });
}

export async function waitClosed(view, count = 1) {
  await view.page.waitForFunction((n) => window.__careCloses >= n && !document.getElementById('careDlg').open, count, { timeout: 60000 });
}

// The coach panel's commands for a face-routine invitation that "はじめる" turns into its first step.
export function invitationHandlers() {
  return {
    coach_state: () => ({
      invite: { title: '表情をほぐしませんか', body: '5 秒の笑顔のあと、眉と口を動かします。15 秒ほどです。', routine: 'face', nudge: null },
      exercise: null, habit: habit(), smileWanted: 0.35,
    }),
    invite_accept: () => exerciseState('face', 0, 0),
    invite_snooze: () => null,
    exercise_cancel: () => null,
    coach_close: () => null,
  };
}
