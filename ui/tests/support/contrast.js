// Text contrast as a reader meets it: every visible text of a page (or of its open modal
// dialog) against what is painted behind it, by the WCAG 2 formula.
//
//   const failures = await lowContrastTexts(view.page);   // [] when every text passes
//
// What counts as a text: an element with a text node of its own (not only white space), a
// select (its chosen option), and SVG <text> (its fill is its colour). Not counted: texts
// that are not rendered (display, visibility, a closed disclosure, zero size), the page
// under an open modal dialog (the backdrop dims it on purpose), and disabled controls (WCAG
// exempts inactive components).
//
// What is behind a text: its ancestors' backgrounds, from the text up to the first opaque
// one, composited in paint order. A gradient counts as each of its colour stops, so the
// worst stop decides (between two stops the colour is a mix of them, never worse than both).
// A decorative blob (class "blob": a blurred disc under the content) whose box meets the
// text's box counts at its full opacity over each of those, which is the colour at its
// centre; the blur only lightens that towards the edge. The text's own colour is
// composited over each background with its alpha and its ancestors' opacity. The worst
// ratio is the text's ratio.
//
// Required: 4.5:1, or 3:1 for large text (at least 24 px, or 18.66 px and bold).
export function lowContrastTexts(page) {
  return page.evaluate(() => {
    const parse = (text) => {
      if (!text || text === 'transparent' || text === 'none') return [0, 0, 0, 0];
      let m = text.match(/rgba?\(\s*([\d.]+)[,\s]+([\d.]+)[,\s]+([\d.]+)(?:\s*[,/]\s*([\d.]+%?))?\s*\)/);
      if (m) {
        const alpha = m[4] === undefined ? 1 : m[4].endsWith('%') ? parseFloat(m[4]) / 100 : Number(m[4]);
        return [Number(m[1]), Number(m[2]), Number(m[3]), alpha];
      }
      m = text.match(/color\(srgb\s+([\d.]+)\s+([\d.]+)\s+([\d.]+)(?:\s*\/\s*([\d.]+))?\s*\)/);
      if (m) return [m[1] * 255, m[2] * 255, m[3] * 255, m[4] === undefined ? 1 : Number(m[4])];
      throw new Error(`a colour the contrast check cannot read: ${text}`);
    };
    const stops = (image) => (image.match(/(rgba?|color)\([^)]*\)/g) ?? []).map(parse);
    const over = (top, bottom, alpha = top[3]) => [0, 1, 2].map((i) => top[i] * alpha + bottom[i] * (1 - alpha)).concat(1);
    const luminance = (c) => {
      const [r, g, b] = c.slice(0, 3).map((v) => {
        const s = v / 255;
        return s <= 0.04045 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4;
      });
      return 0.2126 * r + 0.7152 * g + 0.0722 * b;
    };
    const ratio = (a, b) => {
      const [hi, lo] = [luminance(a), luminance(b)].sort((x, y) => y - x);
      return (hi + 0.05) / (lo + 0.05);
    };
    const hex = (c) => `#${c.slice(0, 3).map((v) => Math.round(v).toString(16).padStart(2, '0')).join('')}`;
    const meets = (a, b) => a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
    const dark = matchMedia('(prefers-color-scheme: dark)').matches;
    // The canvas behind a page that paints nothing (Chromium's defaults).
    const canvas = dark ? [18, 18, 18, 1] : [255, 255, 255, 1];

    // Backgrounds behind `element`, as a list of opaque colours.
    function backgroundsOf(element, box) {
      const chain = [];
      for (let node = element; node; node = node.parentElement) {
        chain.push(node);
        const style = getComputedStyle(node);
        const colour = parse(style.backgroundColor);
        const gradient = stops(style.backgroundImage);
        if (colour[3] === 1 || (gradient.length && gradient.every((c) => c[3] === 1))) break;
      }
      let behind = [canvas];
      for (const node of chain.reverse()) {
        const style = getComputedStyle(node);
        const colour = parse(style.backgroundColor);
        if (colour[3] > 0) behind = behind.map((b) => over(colour, b));
        const gradient = stops(style.backgroundImage);
        if (gradient.length) behind = gradient.flatMap((stop) => behind.map((b) => over(stop, b)));
        for (const blob of node.querySelectorAll(':scope > .blob')) {
          if (!chain.includes(blob) && meets(blob.getBoundingClientRect(), box)) {
            const blobStyle = getComputedStyle(blob);
            const fill = parse(blobStyle.backgroundColor);
            const alpha = fill[3] * Number(blobStyle.opacity);
            behind = behind.concat(behind.map((b) => over(fill, b, alpha)));
          }
        }
      }
      return behind;
    }

    function opacityOf(element) {
      let product = 1;
      for (let node = element; node; node = node.parentElement) product *= Number(getComputedStyle(node).opacity);
      return product;
    }

    const ownText = (element) => [...element.childNodes]
      .filter((n) => n.nodeType === Node.TEXT_NODE)
      .map((n) => n.textContent)
      .join('')
      .trim();

    const scope = document.querySelector('dialog:modal') ?? document.body;
    const failures = [];
    for (const element of [scope, ...scope.querySelectorAll('*')]) {
      const svgText = element instanceof SVGTextElement;
      const text = element.tagName === 'SELECT' ? (element.selectedOptions[0]?.textContent ?? '').trim() : ownText(element);
      if (!text || element.tagName === 'OPTION' || element.tagName === 'SCRIPT' || element.tagName === 'STYLE') continue;
      if (element.closest(':disabled')) continue;
      if (!element.checkVisibility({ checkOpacity: true, checkVisibilityCSS: true })) continue;
      const box = element.getBoundingClientRect();
      if (box.width === 0 || box.height === 0) continue;
      const style = getComputedStyle(element);
      const ink = parse(svgText ? style.fill : style.color);
      const inkAlpha = ink[3] * (svgText ? Number(style.fillOpacity) : 1) * opacityOf(element);
      const size = parseFloat(style.fontSize);
      const large = size >= 24 || (size >= 18.66 && Number(style.fontWeight) >= 700);
      const need = large ? 3 : 4.5;
      let worst = null;
      for (const back of backgroundsOf(element, box)) {
        const fore = over(ink, back, inkAlpha);
        const r = ratio(fore, back);
        if (!worst || r < worst.ratio) worst = { ratio: r, fore, back };
      }
      if (worst.ratio < need) {
        const name = `${element.tagName.toLowerCase()}${element.id ? `#${element.id}` : ''}${
          typeof element.className === 'string' && element.className ? `.${element.className.trim().split(/\s+/).join('.')}` : ''}`;
        failures.push(`${name} "${text.slice(0, 40)}": ${hex(worst.fore)} on ${hex(worst.back)} is ${worst.ratio.toFixed(2)}:1, needs ${need}:1`);
      }
    }
    return failures;
  });
}
