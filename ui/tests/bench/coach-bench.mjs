#!/usr/bin/env node
// Benchmark of the coach panel in Debian's chromium: the work per "live" session event while
// an invitation is shown (smile progress and the guide's ring), and what the life bar costs
// while nothing else happens (its ticks should cause no layout). Prints figures; asserts nothing.
//
//   node ui/tests/bench/coach-bench.mjs [--seconds 20] [--rate 30]
import { commandLine, stats, ms } from '../support/bench.js';
import { startHarness } from '../support/harness.js';
import { habit } from '../support/fixtures.js';

const USAGE = `usage: node ui/tests/bench/coach-bench.mjs [options]

Opens the coach panel (320 × 420) on an invitation through the stub bridge, then:
  idle       for the given seconds, only the life bar runs (one tick every 200 ms): prints the
             layouts and style recalculations the page did per second (the bar changes only a
             transform; with the guide figure's idle animations running, each tick's style
             recalculation also lays out the figure, so --reduced-motion shows the bar alone)
  dispatch   for the given seconds, "live" session events arrive at the given rate, smiling and
             not in turns of a second: prints the time to handle one event (median, p99, max),
             and the layouts per second meanwhile
  long tasks tasks over 50 ms reported by the browser during both spans

options:
  --seconds N   length of each span (default 20)
  --rate N      live events per second (default 30)
  --reduced-motion  open the panel with a reduced-motion preference (no figure animations)
  --help        this text`;

const option = commandLine(USAGE);
const seconds = option('--seconds', 20);
const rate = option('--rate', 30);
const reducedMotion = process.argv.includes('--reduced-motion') ? 'reduce' : 'no-preference';

const INVITE = { title: '表情をほぐしませんか', body: '5 秒の笑顔のあと、眉と口を動かします。15 秒ほどです。', routine: 'face', nudge: null };

const harness = await startHarness();
try {
  const view = await harness.open('coach.html', {
    viewport: { width: 320, height: 420 },
    waitReady: false,
    reducedMotion,
    handlers: {
      coach_state: () => ({ invite: INVITE, exercise: null, habit: habit(), smileWanted: 0.35 }),
      coach_close: () => null,
    },
  });
  await view.page.waitForFunction(() => document.getElementById('card').dataset.mode === 'invite');
  await view.page.evaluate(() => {
    window.__longTasks = [];
    new PerformanceObserver((list) => {
      for (const entry of list.getEntries()) window.__longTasks.push(entry.duration);
    }).observe({ type: 'longtask', buffered: true });
  });
  const cdp = await view.page.context().newCDPSession(view.page);
  await cdp.send('Performance.enable');
  const metrics = async () => {
    const { metrics: list } = await cdp.send('Performance.getMetrics');
    return Object.fromEntries(list.map((m) => [m.name, m.value]));
  };
  const perSecond = (before, after, name) => ((after[name] - before[name]) / seconds).toFixed(2);

  // Only the life bar: restart the invitation so the bar runs for the whole span.
  await view.bridge.emit('session', { type: 'invite', invite: INVITE });
  let before = await metrics();
  await view.page.evaluate((s) => new Promise((done) => setTimeout(done, s * 1000)), seconds);
  let after = await metrics();
  console.log(`idle       layouts/s ${perSecond(before, after, 'LayoutCount')}  style recalcs/s ${perSecond(before, after, 'RecalcStyleCount')}  (life bar ticks: ${(seconds * 5).toFixed(0)})`);

  // Live events at the given rate, delivered inside the page like the shell's event calls.
  await view.bridge.emit('session', { type: 'invite', invite: INVITE });
  before = await metrics();
  const times = await view.page.evaluate(([s, r]) => new Promise((done) => {
    const taken = [];
    const started = performance.now();
    let n = 0;
    const timer = setInterval(() => {
      const smiling = Math.floor(n / r) % 2 === 0;
      const event = {
        type: 'live', present: true,
        rel: { smile: smiling ? 0.6 : 0.1, furrow: 0, squint: 0, frown: 0, browUp: 0, jawOpen: 0, blink: 0 },
      };
      const t0 = performance.now();
      window.__zuvoStub.deliver('session', event);
      taken.push(performance.now() - t0);
      n += 1;
      if (performance.now() - started >= s * 1000) {
        clearInterval(timer);
        done(taken);
      }
    }, 1000 / r);
  }), [seconds, rate]);
  after = await metrics();
  const s = stats(times);
  console.log(`dispatch   n=${String(s.n).padStart(5)}  median ${ms(s.median)}  p99 ${ms(s.p99)}  max ${ms(s.max)}  layouts/s ${perSecond(before, after, 'LayoutCount')}`);
  const longTasks = await view.page.evaluate(() => window.__longTasks);
  console.log(`long tasks ${longTasks.length}${longTasks.length ? ` (max ${Math.max(...longTasks).toFixed(1)} ms)` : ''}`);
  await view.close();
} finally {
  await harness.close();
}
