// What the timeline chart tests read and feed: fixture buckets, and readers of the drawn
// chart, its tooltip and its table. The readers work on any page that holds the chart in
// #chart and its table in #tableWrap (the main page and tests/pages/chart-probe.html).
//
//   const buckets = timelineBuckets(60, { fill: (k) => (k === 3 ? EMPTY_BIN : {}) });
//   const drawn = await readChart(view);     // { empty } or { width, gutter, bars, ticks, ... }

// 09:02:30 UTC on a December day: ten-second buckets start off the round minute.
export const T0 = Date.UTC(2026, 11, 17, 9, 2, 30);
export const RECENT_STEP = 10000;
export const DAY_STEP = 300000;

// A bin in which nobody sat: nothing measured.
export const EMPTY_BIN = Object.freeze({ presentRatio: 0, smileRatio: null, furrowRatio: null, blinkPerMin: null, postureRatio: null });

// `count` contiguous buckets from `start`, each `stepMs` long; fill(k) overrides bucket k.
export function timelineBuckets(count, { start = T0, stepMs = RECENT_STEP, fill = () => ({}) } = {}) {
  return Array.from({ length: count }, (_, k) => ({
    t: start + k * stepMs,
    stepMs,
    presentRatio: 1,
    smileRatio: 0.5,
    furrowRatio: 0.2,
    blinkPerMin: 15,
    postureRatio: 0.8,
    ...fill(k),
  }));
}

// A whole day of five-minute bins (288), with the rhythm of a working day: empty bins at
// night and at lunch, a few without posture or blinks.
export function wholeDay(start = Date.UTC(2026, 11, 17, 0, 0)) {
  return timelineBuckets(288, {
    start,
    stepMs: DAY_STEP,
    fill: (k) => {
      const hour = k / 12;
      if (hour < 7 || hour >= 20 || (hour >= 12 && hour < 13)) return EMPTY_BIN;
      const wave = (f) => 0.5 + 0.45 * Math.sin(k * f);
      return {
        presentRatio: wave(0.37),
        smileRatio: wave(0.21) * 0.6,
        furrowRatio: wave(0.13) * 0.4,
        blinkPerMin: k % 17 === 0 ? null : 6 + 20 * wave(0.09),
        postureRatio: k % 11 === 0 ? null : wave(0.05),
      };
    },
  });
}

// Today from 07:00 to 17:55 in five-minute bins (132), with a lunch break.
export function workingDay() {
  return wholeDay().slice(7 * 12, 18 * 12);
}

// Shows the day range of the main page with its table open and the tooltip of the middle
// of bin 40 of `bins` (the day's bins on show), the timeline's card scrolled into view.
// Resolves to { card, drawn }: the card's locator and the chart as readChart read it.
export async function showDayTimeline(view, bins) {
  await view.page.click('[data-range="day"]');
  await view.page.waitForFunction(() => document.querySelector('#chart svg') !== null);
  await view.page.evaluate(() => { document.getElementById('tableView').open = true; });
  const card = view.page.locator('.card', { has: view.page.locator('#chart') });
  await card.scrollIntoViewIfNeeded();
  const drawn = await readChart(view);
  await hoverAt(view, drawn.gutter + ((drawn.gridEnd - drawn.gutter) * 40.5) / bins.length);
  await view.page.waitForFunction(() => !document.querySelector('.chart-tooltip').hidden);
  return { card, drawn };
}

// The drawn chart: { empty: text } while the empty text shows, else the SVG read back.
// Bars are per row key: { x, base, top, height, width, radius } from the row's path, one
// subpath per bar, left to right.
export function readChart(view) {
  return view.page.evaluate(() => {
    const plot = document.querySelector('#chart .chart-plot');
    const svg = plot.querySelector('svg');
    if (!svg) return { empty: plot.querySelector('.chart-empty')?.textContent ?? null, children: plot.children.length };
    const num = (element, name) => Number(element.getAttribute(name));
    // Each bar is one subpath: M x base V top+r q0 -r r -r h w-2r q r 0 r r V base Z
    const bars = (path) => path.getAttribute('d').split('M').filter(Boolean).map((sub) => {
      const n = sub.match(/-?\d+(?:\.\d+)?/g).map(Number);
      const [x, base, topR, , , r, , straight] = n;
      return { x, base, top: topR - r, height: base - topR + r, width: straight + 2 * r, radius: r, closed: sub.endsWith('Z') && n.length === 13 && n[12] === base };
    });
    const crosshair = svg.querySelector('.crosshair');
    return {
      width: num(svg, 'width'),
      height: num(svg, 'height'),
      role: svg.getAttribute('role'),
      label: svg.getAttribute('aria-label'),
      labels: [...svg.querySelectorAll('.row-label')].map((e) => e.textContent),
      scales: [...svg.querySelectorAll('.row-scale')].map((e) => e.textContent),
      gutter: num(svg.querySelector('.grid'), 'x1'),
      gridEnd: num(svg.querySelector('.grid'), 'x2'),
      rows: [...svg.querySelectorAll('path.bars')].map((p) => ({ key: p.dataset.row, fill: p.style.fill })),
      bars: Object.fromEntries([...svg.querySelectorAll('path.bars')].map((p) => [p.dataset.row, bars(p)])),
      // Presence marks: subpaths "M x top h width v height h -width Z", one path per opacity.
      presence: [...svg.querySelectorAll('.presence')].flatMap((p) => p.getAttribute('d').split('M').filter(Boolean).map((sub) => {
        const [x, top, width, height] = sub.match(/-?\d+(?:\.\d+)?/g).map(Number);
        return { x, top, width, height, opacity: num(p, 'opacity') };
      })).sort((a, b) => a.x - b.x),
      ticks: [...svg.querySelectorAll('.tick')].map((e) => ({ x: num(e, 'x'), text: e.textContent })),
      crosshair: crosshair && { hidden: crosshair.hasAttribute('hidden') && getComputedStyle(crosshair).display === 'none', x: num(crosshair, 'x1') },
      markup: svg.outerHTML,
    };
  });
}

// The tooltip: null while hidden, else its lines and its left edge within the chart box.
export function readTooltip(view) {
  return view.page.evaluate(() => {
    const tip = document.querySelector('#chart .chart-tooltip');
    if (tip.hidden || getComputedStyle(tip).display === 'none') return null;
    return {
      time: tip.querySelector('.tt-time').textContent,
      rows: [...tip.querySelectorAll('.tt-row')].map((row) => ({
        name: row.children[1].textContent,
        value: row.children[2].textContent,
        swatch: row.children[0].style.background,
        muted: row.classList.contains('tt-muted'),
      })),
      left: tip.offsetLeft,
      width: tip.offsetWidth,
      chartWidth: document.getElementById('chart').clientWidth,
    };
  });
}

// The table: { empty: text } or { head: [...], rows: [[...], ...] }.
export function readTable(view) {
  return view.page.evaluate(() => {
    const host = document.getElementById('tableWrap');
    const table = host.querySelector('table');
    if (!table) return { empty: host.querySelector('.chart-empty')?.textContent ?? null };
    return {
      head: [...table.querySelectorAll('thead th')].map((th) => th.textContent),
      rows: [...table.querySelectorAll('tbody tr')].map((tr) => [...tr.children].map((c) => c.textContent)),
      rowHeaders: [...table.querySelectorAll('tbody th')].every((th) => th.getAttribute('scope') === 'row'),
    };
  });
}

// Moves the pointer to x (from the plot's left edge), a little below the plot's top.
export async function hoverAt(view, x, y = 30) {
  const box = await view.page.locator('#chart .chart-plot').boundingBox();
  await view.page.mouse.move(box.x + x, box.y + y);
}
