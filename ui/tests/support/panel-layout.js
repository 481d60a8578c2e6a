// The page half of the coach panel's layout check: what overlaps, leaves the panel or sits
// unbalanced in it, as a list of texts (empty when all is well). It reads what is drawn: the
// guide figure's ring with its stroke (the face, its shoulders and the breathing swell lie
// inside it), the line boxes of every text, the buttons, the step dots and the life bar.
//
// This file is the source of a function that runs in the page (the page tests pass it to
// page.evaluate; the app's journey sends its text through the test control): it may use only
// what a page has, and it must not import anything.
export function panelLayoutFaults() {
  const faults = [];
  const round = (n) => Math.round(n * 10) / 10;
  const describe = (r) => `[${round(r.left)}, ${round(r.top)}, ${round(r.right)}, ${round(r.bottom)}]`;
  const rect = (left, top, right, bottom) => ({ left, top, right, bottom });
  const union = (rects) => rect(Math.min(...rects.map((r) => r.left)), Math.min(...rects.map((r) => r.top)),
    Math.max(...rects.map((r) => r.right)), Math.max(...rects.map((r) => r.bottom)));
  const drawn = (el) => el && !el.closest('[hidden]') && el.getClientRects().length > 0 &&
    getComputedStyle(el).visibility !== 'hidden';
  // The text's own line boxes, not the element's box (a paragraph may be taller than its lines).
  const textBox = (el) => {
    const range = document.createRange();
    range.selectNodeContents(el);
    const lines = [...range.getClientRects()].filter((r) => r.width > 0 && r.height > 0);
    return lines.length ? union(lines) : null;
  };

  const card = document.getElementById('card');
  const player = document.getElementById('player');
  const guideBox = player.querySelector('.pl-guide');
  const track = guideBox.querySelector('.g-ring-track');
  const ring = track.getBoundingClientRect();
  // The track's circle is 184 units across in the figure's 200; its stroke is 7 units wide.
  const halfStroke = (3.5 * ring.width) / 184;
  const figure = rect(ring.left - halfStroke, ring.top - halfStroke, ring.right + halfStroke, ring.bottom + halfStroke);
  const box = guideBox.getBoundingClientRect();
  if (figure.left < box.left - 0.5 || figure.top < box.top - 0.5 || figure.right > box.right + 0.5 ||
      figure.bottom > box.bottom + 0.5) {
    faults.push(`the figure ${describe(figure)} leaves its box ${describe(box)}`);
  }

  const parts = [['the figure', figure]];
  const texts = ['.mark', '.pl-eyebrow', '.pl-title', '.pl-hint', '.pl-remaining', '.whisper'];
  for (const selector of texts) {
    const el = document.querySelector(selector);
    const lines = drawn(el) ? textBox(el) : null;
    if (lines) parts.push([selector, lines]);
  }
  for (const selector of ['#closeBtn', '#startBtn', '#laterBtn', '#quitBtn', '.pl-dots', '.life']) {
    const el = document.querySelector(selector);
    if (drawn(el)) parts.push([selector, el.getBoundingClientRect()]);
  }

  for (const [name, r] of parts) {
    if (r.left < -0.5 || r.top < -0.5 || r.right > innerWidth + 0.5 || r.bottom > innerHeight + 0.5) {
      faults.push(`${name} ${describe(r)} leaves the panel`);
    }
  }
  for (let i = 0; i < parts.length; i += 1) {
    for (let j = i + 1; j < parts.length; j += 1) {
      const [a, ra] = parts[i];
      const [b, rb] = parts[j];
      const across = Math.min(ra.right, rb.right) - Math.max(ra.left, rb.left);
      const down = Math.min(ra.bottom, rb.bottom) - Math.max(ra.top, rb.top);
      if (across > 0.5 && down > 0.5) faults.push(`${a} ${describe(ra)} overlaps ${b} ${describe(rb)}`);
    }
  }
  // Scrolled content would be hidden: the player scrolls only when even the smallest figure
  // leaves too little room, which no text of ours needs.
  if (player.scrollHeight > player.clientHeight + 1) faults.push(`the player scrolls (${player.scrollHeight} in ${player.clientHeight})`);

  // The end view has nothing under it: what it draws sits in the middle of the room between
  // the header and the card's inner bottom edge.
  if (card.dataset.mode === 'done') {
    const header = document.querySelector('.bar').getBoundingClientRect();
    const inner = card.getBoundingClientRect().bottom - parseFloat(getComputedStyle(card).paddingBottom);
    const shown = parts.filter(([name]) => name === 'the figure' || name.startsWith('.pl-')).map(([, r]) => r);
    const content = union(shown);
    const above = content.top - header.bottom;
    const below = inner - content.bottom;
    if (Math.abs(above - below) > 16) faults.push(`the end view is off centre: ${round(above)} above, ${round(below)} below`);
  }
  return faults;
}
