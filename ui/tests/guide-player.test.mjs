// The guide figure and the exercise player on a small page of their own
// (pages/guide-player.html), in chromium, against the stub bridge.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startHarness } from './support/harness.js';

let harness;
before(async () => { harness = await startHarness(); });
after(async () => { await harness?.close(); });

const views = new Map();
async function fresh(locale = 'ja', media = {}) {
  const view = await harness.open('tests/pages/guide-player.html', { locale, ...media });
  await view.page.waitForFunction(() => window.testParts !== undefined);
  views.set(view.page, view);
  return view.page;
}
async function done(page) {
  const view = views.get(page);
  view.assertClean();
  await view.close();
}

// Waits until every running transition of the figure has ended (endless animations are left
// alone), so computed styles read the resting look.
async function settle(page, selector) {
  await page.evaluate(async (sel) => {
    const root = document.querySelector(sel);
    const finite = root.getAnimations({ subtree: true })
      .filter((a) => a.effect?.getComputedTiming().endTime !== Infinity);
    await Promise.all(finite.map((a) => a.finished.catch(() => {})));
  }, selector);
}

test('figures on one page never share a clip id, and a ringless figure crops its margin', async () => {
  const page = await fresh();
  const figures = await page.evaluate(() => {
    const { createGuide } = window.testParts;
    const extra = document.createElement('div');
    document.body.append(extra);
    createGuide(extra);
    return [...document.querySelectorAll('svg.guide')].map((svg) => ({
      clip: svg.querySelector('clipPath').id,
      ref: svg.querySelector('.g-body').getAttribute('clip-path'),
      viewBox: svg.getAttribute('viewBox'),
      noRing: svg.classList.contains('no-ring'),
      role: svg.getAttribute('role'),
      hiddenToAT: svg.getAttribute('aria-hidden'),
    }));
  });
  // Made in this order: the big figure, the small one, the player's, then the extra one.
  assert.deepEqual(figures.map((f) => f.clip), ['guide-clip-1', 'guide-clip-2', 'guide-clip-3', 'guide-clip-4']);
  assert.deepEqual(figures.map((f) => f.ref), figures.map((f) => `url(#${f.clip})`));
  assert.equal(new Set(figures.map((f) => f.clip)).size, figures.length);
  assert.deepEqual(figures.map((f) => [f.viewBox, f.noRing]),
    [['0 0 200 200', false], ['14 14 172 172', true], ['0 0 200 200', false], ['0 0 200 200', false]]);
  assert.ok(figures.every((f) => f.role === 'img' && f.hiddenToAT === 'true'));
  await done(page);
});

test('setProgress draws the share of the ring and hides it near zero', async () => {
  const page = await fresh();
  const cases = [
    // value, dash offset, ring visible
    [0, '100', false],
    [-0.3, '100', false],
    [0.004, '99.6', false],
    [0.005, '99.5', true],
    [0.5, '50', true],
    [1, '0', true],
    [1.7, '0', true],
  ];
  for (const [value, offset, visible] of cases) {
    const got = await page.evaluate((v) => {
      window.testParts.bigGuide.setProgress(v);
      const ring = document.querySelector('#bigGuide .g-ring');
      return { offset: ring.style.strokeDashoffset, visible: getComputedStyle(ring).visibility === 'visible' };
    }, value);
    assert.equal(Number(got.offset).toFixed(3), Number(offset).toFixed(3), `offset for ${value}`);
    assert.equal(got.visible, visible, `visibility for ${value}`);
  }
  await done(page);
});

test('setOnTarget colours ring, track and aura; null returns to neutral', async () => {
  const page = await fresh();
  const tokens = await page.evaluate(() => {
    const s = getComputedStyle(document.documentElement);
    const v = (n) => s.getPropertyValue(n).trim();
    return { ring: v('--g-ring'), on: v('--g-ring-on'), off: v('--g-ring-off'), track: v('--g-ring-track'),
      trackOn: v('--g-track-on'), trackOff: v('--g-track-off'), auraA: v('--g-aura-a'), auraB: v('--g-aura-b') };
  });
  // Resolves a token to the colour form that computed styles use.
  const resolve = (token) => page.evaluate((c) => {
    const probe = document.createElement('div');
    probe.style.color = c;
    document.body.append(probe);
    const out = getComputedStyle(probe).color;
    probe.remove();
    return out;
  }, token);
  const cases = [
    [true, ['on'], tokens.on, tokens.trackOn, tokens.auraB],
    [false, ['off'], tokens.off, tokens.trackOff, tokens.auraA],
    [null, [], tokens.ring, tokens.track, tokens.auraA],
    [true, ['on'], tokens.on, tokens.trackOn, tokens.auraB],
    [null, [], tokens.ring, tokens.track, tokens.auraA],
  ];
  for (const [on, classes, ring, track, aura] of cases) {
    await page.evaluate((v) => window.testParts.bigGuide.setOnTarget(v), on);
    await settle(page, '#bigGuide');
    const got = await page.evaluate(() => {
      const svg = document.querySelector('#bigGuide svg');
      const c = (sel, prop) => getComputedStyle(svg.querySelector(sel))[prop];
      return { classes: ['on', 'off'].filter((k) => svg.classList.contains(k)),
        ring: c('.g-ring', 'stroke'), track: c('.g-ring-track', 'stroke'), aura: c('.g-aura', 'fill') };
    });
    assert.deepEqual(got.classes, classes, `classes for ${on}`);
    assert.equal(got.ring, await resolve(ring), `ring for ${on}`);
    assert.equal(got.track, await resolve(track), `track for ${on}`);
    assert.equal(got.aura, await resolve(aura), `aura for ${on}`);
  }
  await done(page);
});

test('a ringless figure shows no ring or track whatever it is given, but its aura still turns', async () => {
  const page = await fresh();
  const got = await page.evaluate(() => {
    const g = window.testParts.smallGuide;
    g.setProgress(0.8);
    g.setOnTarget(true);
    const svg = document.querySelector('#smallGuide svg');
    return {
      ring: getComputedStyle(svg.querySelector('.g-ring')).display,
      track: getComputedStyle(svg.querySelector('.g-ring-track')).display,
    };
  });
  await settle(page, '#smallGuide');
  const aura = await page.evaluate(() => getComputedStyle(document.querySelector('#smallGuide .g-aura')).fill);
  const auraB = await page.evaluate(() => {
    const p = document.createElement('div');
    p.style.color = 'var(--g-aura-b)';
    document.body.append(p);
    return getComputedStyle(p).color;
  });
  assert.deepEqual(got, { ring: 'none', track: 'none' });
  assert.equal(aura, auraB);
  await done(page);
});

// The resting look of the figure's parts in one pose, as numbers a test can compare.
async function look(page, pose) {
  await page.evaluate((p) => window.testParts.bigGuide.setPose(p), pose);
  await settle(page, '#bigGuide');
  return page.evaluate(() => {
    const svg = document.querySelector('#bigGuide svg');
    const all = (sel) => [...svg.querySelectorAll(sel)];
    const opacity = (sel) => all(sel).map((e) => Number(getComputedStyle(e).opacity));
    const matrix = (sel) => all(sel).map((e) => {
      const m = new DOMMatrix(getComputedStyle(e).transform === 'none' ? undefined : getComputedStyle(e).transform);
      return [m.a, m.b, m.c, m.d, m.e, m.f].map((x) => Math.round(x * 1000) / 1000);
    });
    return {
      neutral: opacity('.g-mouth-neutral')[0], smile: opacity('.g-mouth-smile')[0],
      frown: opacity('.g-mouth-frown')[0], mouthA: opacity('.g-mouth-a')[0],
      mouthI: opacity('.g-mouth-i')[0], mouthU: opacity('.g-mouth-u')[0],
      eyesOpen: opacity('.g-eye-open'), eyesClosed: opacity('.g-eye-closed'),
      eyesSqueeze: opacity('.g-eye-squeeze'), eyesHappy: opacity('.g-eye-happy'),
      cheeks: opacity('.g-cheek'),
      mouthAMatrix: matrix('.g-mouth-a')[0], eyeMatrix: matrix('.g-eye-open')[0],
      head: matrix('.g-head')[0], brows: matrix('.g-brows')[0], features: matrix('.g-features')[0],
      browL: matrix('.g-brow-l')[0], browR: matrix('.g-brow-r')[0],
    };
  });
}

const rot = (deg) => {
  const r = (deg * Math.PI) / 180;
  return [Math.cos(r), Math.sin(r), -Math.sin(r), Math.cos(r), 0, 0].map((x) => Math.round(x * 1000) / 1000);
};
const ID = [1, 0, 0, 1, 0, 0];

test('each pose changes exactly its parts of the figure', async () => {
  const page = await fresh('ja', { reducedMotion: 'reduce' });
  const base = await look(page, null);
  assert.equal(base.neutral, 1);
  assert.deepEqual(base.eyesOpen, [1, 1]);
  assert.deepEqual([base.smile, base.frown, base.mouthA, base.mouthI, base.mouthU], [0, 0, 0, 0, 0]);
  assert.deepEqual(base.cheeks, [0.35, 0.35]);
  assert.deepEqual(base.mouthAMatrix, [0.5, 0, 0, 0.5, base.mouthAMatrix[4], base.mouthAMatrix[5]]);
  const cases = [
    ['smile', { neutral: 0, smile: 1, cheeks: [0.75, 0.75] }, (l) => assert.equal(l.eyeMatrix[3], 0.78)],
    ['browUp', { brows: [1, 0, 0, 1, 0, -9] }, (l) => assert.equal(l.eyeMatrix[0], 1.12)],
    ['jawOpen', { neutral: 0, mouthA: 1 }, (l) => assert.equal(l.mouthAMatrix[0], 1.12)],
    ['vowelA', { neutral: 0, mouthA: 1 }, (l) => assert.equal(l.mouthAMatrix[0], 1)],
    ['vowelI', { neutral: 0, mouthI: 1, cheeks: [0.6, 0.6] }],
    ['vowelU', { neutral: 0, mouthU: 1 }],
    ['eyesClosed', { eyesOpen: [0, 0], eyesClosed: [1, 1] }],
    ['eyesSqueeze', { eyesOpen: [0, 0], eyesSqueeze: [1, 1], cheeks: [0.7, 0.7], brows: [1, 0, 0, 1, 0, 7] }],
    ['tiltSide', { head: rot(-17) }],
    ['tiltOther', { head: rot(17) }],
    ['sitTall', { head: [1, 0, 0, 1, 0, -6] }],
    ['turnSide', { cheeks: [0, 0.35] }, (l) => assert.equal(l.features[0], 0.86)],
    ['turnOther', { cheeks: [0.35, 0] }, (l) => assert.equal(l.features[0], 0.86)],
    ['squint', { cheeks: [0.6, 0.6], brows: [1, 0, 0, 1, 0, 4] }, (l) => assert.equal(l.eyeMatrix[3], 0.38)],
    ['frown', { neutral: 0, frown: 1 }],
    ['furrow', {}, (l) => { assert.equal(l.eyeMatrix[3], 0.8); assert.deepEqual(l.browL.slice(0, 4), rot(16).slice(0, 4)); }],
    ['done', { neutral: 0, smile: 1, eyesOpen: [0, 0], eyesHappy: [1, 1], cheeks: [0.75, 0.75] }],
    ['noSuchPose', {}],
    ['sweep', { head: rot(-16) }],
    ['sweepBack', { head: rot(16) }],
  ];
  for (const [pose, changes, extra] of cases) {
    const got = await look(page, pose);
    const want = { ...base, ...changes };
    for (const key of ['neutral', 'smile', 'frown', 'mouthA', 'mouthI', 'mouthU', 'eyesOpen', 'eyesClosed',
      'eyesSqueeze', 'eyesHappy', 'cheeks', 'head', 'brows']) {
      assert.deepEqual(got[key], want[key], `${pose}: ${key}`);
    }
    extra?.(got);
  }
  // turnSide moves the features left, turnOther right.
  assert.ok((await look(page, 'turnSide')).features[4] < 0);
  assert.ok((await look(page, 'turnOther')).features[4] > 0);
  await done(page);
});

test('setting the same pose again never restarts its animation', async () => {
  const page = await fresh();
  const got = await page.evaluate(() => {
    const g = window.testParts.bigGuide;
    const svg = document.querySelector('#bigGuide svg');
    const eye = svg.querySelector('.g-eye-open');
    const sparkles = svg.querySelector('.g-sparkles');
    const named = (el, name) => el.getAnimations().find((a) => a.animationName === name) ?? null;
    g.setPose('idle');
    const blink = named(eye, 'g-blink');
    g.setPose('idle');
    const blinkAgain = named(eye, 'g-blink');
    g.setPose('done');
    const burst = named(sparkles, 'g-sparkle');
    g.setPose('done');
    const burstAgain = named(sparkles, 'g-sparkle');
    g.setPose(null);
    getComputedStyle(sparkles).opacity; // the browser sees the figure without a pose
    g.setPose('done');
    const burstAfterNone = named(sparkles, 'g-sparkle');
    return {
      blink: blink !== null, sameBlink: blink === blinkAgain,
      burst: burst !== null, sameBurst: burst === burstAgain,
      newBurst: burstAfterNone !== null && burstAfterNone !== burst,
      classes: [...svg.classList].filter((c) => c.startsWith('pose-')),
    };
  });
  assert.deepEqual(got, { blink: true, sameBlink: true, burst: true, sameBurst: true, newBurst: true, classes: ['pose-done'] });
  await done(page);
});

test('the breath swells and settles in a few dozen held steps a cycle, not a redraw per display frame', async () => {
  const page = await fresh();
  const got = await page.evaluate(() => {
    const aura = document.querySelector('#bigGuide .g-aura');
    const breath = aura.getAnimations().find((a) => a.animationName === 'g-breathe');
    breath.pause();
    const cycle = breath.effect.getComputedTiming().duration;
    const scales = [];
    for (let ms = 0; ms < cycle; ms += 5) {
      breath.currentTime = ms;
      scales.push(new DOMMatrix(getComputedStyle(aura).transform).a);
    }
    const moves = scales.slice(1).map((s, i) => Math.sign(s - scales[i])).filter((m) => m !== 0);
    const changes = moves.length;
    const turns = moves.slice(1).filter((m, i) => m !== moves[i]).length;
    return { cycle, changes, turns, least: Math.min(...scales), most: Math.max(...scales),
      widestStep: Math.max(...scales.slice(1).map((s, i) => Math.abs(s - scales[i]))) };
  });
  assert.equal(got.cycle, 5500);
  // Every change of the scale is one redraw of the page.
  assert.ok(got.changes >= 20 && got.changes <= 32, `${got.changes} changes a cycle`);
  assert.equal(got.turns, 1, 'one swell: up, then down');
  assert.ok(Math.abs(got.least - 0.94) < 1e-3 && Math.abs(got.most - 1.03) < 1e-3, JSON.stringify(got));
  // Under a pixel on the player's figure: 81 units of radius at 176 px for 200 units.
  assert.ok(got.widestStep * 81 * (176 / 200) < 1, `widest step ${got.widestStep}`);
  await done(page);
});

test('under reduced motion nothing loops or bursts, and the sweep holds its start', async () => {
  const cases = [
    // media, animations expected on aura / idle eyes / sweeping head / done sparkles
    [{}, true],
    [{ reducedMotion: 'reduce' }, false],
  ];
  for (const [media, animated] of cases) {
    const page = await fresh('ja', media);
    const got = await page.evaluate(() => {
      const g = window.testParts.bigGuide;
      const svg = document.querySelector('#bigGuide svg');
      const running = (sel) => svg.querySelector(sel).getAnimations().some((a) => a.animationName);
      const out = { aura: running('.g-aura') };
      g.setPose('idle'); out.blink = running('.g-eye-open');
      g.setPose('sweep'); out.sweep = running('.g-head'); out.sweepFace = running('.g-features');
      g.setPose('done'); out.sparkles = running('.g-sparkles');
      return out;
    });
    assert.deepEqual(got, { aura: animated, blink: animated, sweep: animated, sweepFace: animated, sparkles: animated },
      JSON.stringify(media));
    await done(page);
  }
});

test('the face-group glides are cut short under reduced motion, the small parts keep theirs', async () => {
  const page = await fresh('ja', { reducedMotion: 'reduce' });
  const got = await page.evaluate(() => {
    const svg = document.querySelector('#bigGuide svg');
    const d = (sel) => getComputedStyle(svg.querySelector(sel)).transitionDuration;
    return { head: d('.g-head'), brows: d('.g-brows'), brow: d('.g-brow'), eye: d('.g-eye-open'), cheek: d('.g-cheek') };
  });
  assert.deepEqual(got, { head: '0.01s', brows: '0.01s', brow: '0.6s', eye: '0.35s, 0.25s', cheek: '0.5s' });
  await done(page);
});

// What the player shows, read back from its markup.
function readPlayer(page) {
  return page.evaluate(() => {
    const host = document.getElementById('player');
    const q = (sel) => host.querySelector(sel);
    const svg = q('.pl-guide svg');
    return {
      eyebrow: q('.pl-eyebrow').textContent, title: q('.pl-title').textContent,
      hint: q('.pl-hint').textContent, remaining: q('.pl-remaining').textContent,
      big: host.dataset.big, progressHidden: q('.pl-progress').hidden,
      pose: [...svg.classList].find((c) => c.startsWith('pose-')) ?? null,
      ring: svg.classList.contains('on') ? 'on' : svg.classList.contains('off') ? 'off' : 'neutral',
      offset: Number(q('.g-ring').style.strokeDashoffset),
      dots: [...q('.pl-dots').children].map((d) => d.className || '-').join(' '),
    };
  });
}

const STEP = { pose: 'browUp', title: '眉を大きく上げる', hint: '眉を上げて保ちます。', holdMs: 3000 };
const STATE = { routineTitle: '表情ほぐし', index: 2, total: 5, step: STEP, progress: 0.25, onTarget: true, remainingSec: 7 };

test('showExercise writes the routine, the step position, the hint and the time left', async () => {
  const cases = [
    // locale, state, present, expected
    ['ja', STATE, true, { eyebrow: '表情ほぐし ・ 3 / 5', title: '眉を大きく上げる', hint: '眉を上げて保ちます。',
      remaining: 'あと 7 秒', big: 'false', pose: 'pose-browUp', ring: 'on', offset: 75, dots: 'done done now - -' }],
    ['ja', { ...STATE, remainingSec: 1, onTarget: false }, true, { remaining: 'あと 1 秒', ring: 'off' }],
    ['ja', { ...STATE, remainingSec: 0 }, true, { remaining: 'もうすこし' }],
    ['ja', { ...STATE, onTarget: false }, false,
      { hint: '顔が見つかりません。カメラの正面へどうぞ。', title: '眉を大きく上げる', pose: 'pose-browUp', ring: 'off', offset: 75 }],
    ['ja', { ...STATE, index: 0, step: { ...STEP, pose: 'vowelI', title: 'い' } }, true,
      { big: 'true', title: 'い', pose: 'pose-vowelI', eyebrow: '表情ほぐし ・ 1 / 5', dots: 'now - - - -' }],
    ['ja', { ...STATE, index: 5 }, true, { dots: 'done done done done done', eyebrow: '表情ほぐし ・ 6 / 5' }],
    ['en', STATE, true, { eyebrow: '表情ほぐし · 3 / 5', remaining: '7 s left' }],
    ['en', { ...STATE, remainingSec: 0 }, false, { remaining: 'Almost there', hint: null }],
  ];
  const pages = { ja: await fresh('ja'), en: await fresh('en') };
  const base = await readPlayer(pages.ja);
  for (const [locale, state, present, want] of cases) {
    const page = pages[locale];
    await page.evaluate(([s, p]) => window.testParts.player.showExercise(s, p), [state, present]);
    const got = await readPlayer(page);
    for (const [key, value] of Object.entries(want)) {
      if (value === null) continue;
      assert.equal(got[key], value, `${locale} ${JSON.stringify(state).slice(0, 60)}: ${key}`);
    }
    assert.equal(got.progressHidden, false);
  }
  assert.equal(base.progressHidden, false);
  const enHint = await readPlayer(pages.en);
  assert.notEqual(enHint.hint, '顔が見つかりません。カメラの正面へどうぞ。', 'the no-face hint is translated');
  for (const page of Object.values(pages)) await done(page);
});

test('a state without a step changes nothing, and later texts reset the big title', async () => {
  const page = await fresh();
  await page.evaluate((s) => window.testParts.player.showExercise(s), { ...STATE, step: { ...STEP, pose: 'vowelA', title: 'あ' } });
  const before = await readPlayer(page);
  await page.evaluate((s) => window.testParts.player.showExercise(s), { ...STATE, step: null, index: 4 });
  assert.deepEqual(await readPlayer(page), before);
  assert.equal(before.big, 'true');
  await page.evaluate(() => window.testParts.player.setText({ title: 'x' }));
  assert.equal((await readPlayer(page)).big, 'false');
  await page.evaluate(() => window.testParts.player.setText({}));
  const cleared = await readPlayer(page);
  assert.deepEqual([cleared.eyebrow, cleared.title, cleared.hint, cleared.big], ['', '', '', 'false']);
  // Texts go in as text, never as markup.
  await page.evaluate(() => window.testParts.player.setText({ title: '<b>x</b>' }));
  assert.equal(await page.evaluate(() => document.querySelector('#player .pl-title').children.length), 0);
  await done(page);
});

test('the dots are kept while the step count stays, and rebuilt when it changes', async () => {
  const page = await fresh();
  const got = await page.evaluate((s) => {
    const { player } = window.testParts;
    const dots = () => [...document.querySelectorAll('#player .pl-dots > span')];
    player.showExercise({ ...s, index: 0, total: 3 });
    const first = dots();
    player.showExercise({ ...s, index: 1, total: 3 });
    const second = dots();
    player.showExercise({ ...s, index: 1, total: 4 });
    const third = dots();
    return {
      kept: first.length === 3 && first.every((d, i) => d === second[i]),
      rebuilt: third.length === 4 && !third.some((d) => first.includes(d)),
      classes: third.map((d) => d.className || '-').join(' '),
    };
  }, STATE);
  assert.deepEqual(got, { kept: true, rebuilt: true, classes: 'done now - -' });
  await done(page);
});

test('showDone rounds the time, counts today and adds the streak from two days', async () => {
  const cases = [
    // locale, done event, eyebrow, hint
    ['ja', { elapsedMs: 1499, today: 1, streak: 1 }, '1 秒', '今日 1 回目'],
    ['ja', { elapsedMs: 1500, today: 3, streak: 2 }, '2 秒', '今日 3 回目 ・ 2 日つづいています'],
    ['ja', { elapsedMs: 16400, today: 2, streak: 0 }, '16 秒', '今日 2 回目'],
    ['en', { elapsedMs: 15000, today: 1, streak: 4 }, null, null],
  ];
  const pages = { ja: await fresh('ja'), en: await fresh('en') };
  for (const [locale, done, eyebrow, hint] of cases) {
    const page = pages[locale];
    await page.evaluate((s) => window.testParts.player.showExercise(s), STATE);
    await page.evaluate((d) => window.testParts.player.showDone(d), done);
    const got = await readPlayer(page);
    if (eyebrow) assert.equal(got.eyebrow, eyebrow);
    if (hint) assert.equal(got.hint, hint);
    assert.equal(got.title, locale === 'ja' ? 'おつかれさまでした' : got.title);
    assert.deepEqual([got.pose, got.ring, got.offset, got.progressHidden, got.big], ['pose-done', 'on', 0, true, 'false']);
    if (locale === 'en') {
      assert.match(got.eyebrow, /15/);
      assert.match(got.hint, /1.*·.*4/);
      assert.doesNotMatch(got.title + got.hint + got.eyebrow, /[\u3040-\u30ff]/, 'no Japanese left in English');
    }
  }
  for (const page of Object.values(pages)) await done(page);
});

test('in a short host the figure shrinks first and the texts stay whole', async () => {
  const page = await fresh('de');
  const got = await page.evaluate((s) => {
    const host = document.getElementById('player');
    host.style.height = '300px';
    window.testParts.player.showExercise({ ...s, step: { ...s.step, hint: 'Ein sehr langer Hinweis, der in mehreren Zeilen umbricht und viel Platz braucht. '.repeat(2) } });
    const box = (sel) => host.querySelector(sel).getBoundingClientRect();
    // What is drawn, not the drawing's element: the ring keeps its circle inside the box.
    const figure = box('.pl-guide .g-ring-track');
    const guide = box('.pl-guide');
    return {
      guide: guide.height,
      figureSquare: Math.abs(figure.width - figure.height) < 1 && figure.height <= guide.height &&
        figure.top >= guide.top && figure.bottom <= guide.bottom,
      textFits: box('.pl-text').height >= host.querySelector('.pl-text').scrollHeight - 1,
      progressInside: box('.pl-progress').bottom <= host.getBoundingClientRect().bottom + 1,
    };
  }, STATE);
  assert.ok(got.guide < 176 && got.guide >= 72, `guide box ${got.guide}`);
  assert.deepEqual([got.figureSquare, got.textFits, got.progressInside], [true, true, true]);
  await done(page);
});
