// The day's timeline chart of the main window: four small bar charts (smile, brow furrow,
// blinks, posture) over one local-time axis, a presence strip, tick labels, and a crosshair
// with a tooltip that follows the pointer. The same data is written as a table into a
// second host, for reading without the picture.
//
//   const chart = new TimelineChart(document.getElementById("chart"), document.getElementById("tableWrap"));
//   chart.update(reply.buckets);   // the `buckets` of a `views` reply, in time order
//
// The drawing is one SVG built as one markup string and set in one step; it holds only our
// own texts and numbers, each escaped. The tooltip and the table are built with elements
// and textContent. The page's language is fixed for its life (a new language reloads it).
import { DASH, clock, pct, t } from "./i18n.js";

// Layout, in CSS pixels.
const GUTTER_MIN = 84; // least width of the left gutter holding the row labels and scales
const GUTTER_GAP = 12; // space between the longest label and the plot
const MIN_PLOT_W = 120; // least plot width that a wide gutter may leave
const PAD_RIGHT = 8; // space right of the plot
const ROW_H = 44; // height of one row's bars
const ROW_GAP = 16; // space below each row
const PRESENCE_H = 4; // height of the presence strip
const AXIS_H = 22; // height of the tick label band
const ROW_TOP_PAD = 6; // the first row's grid line sits this far below the top
const MIN_WIDTH = 160; // narrower than this, the chart shows its empty text
const TICK_STEPS_MIN = Object.freeze([1, 2, 5, 10, 15, 30, 60, 120, 240]);
const TICK_MIN_SPACING = 72; // least room per tick label
const TICK_END_MARGIN = 20; // no tick label centred closer than this to the right edge
const TOOLTIP_OFFSET = 12; // between the crosshair and the tooltip
const TABLE_MAX_ROWS = 60;

const ROWS_H = 4 * (ROW_H + ROW_GAP); // 240
const PRESENCE_TOP = ROWS_H + 2; // 242
const SVG_H = PRESENCE_TOP + PRESENCE_H + AXIS_H; // 268
const AXIS_LINE_Y = PRESENCE_TOP + PRESENCE_H; // 246: ticks hang from here, the crosshair ends here
const TICK_Y = 261;

const measured = (v) => typeof v === "number" && Number.isFinite(v);
const perMin = (v) => t("{0} 回/分", Math.round(v));
const PCT_SCALE = `0–${pct(1)}`;
const PRESENCE_LABEL = t("在席");
const EMPTY_CHART = t("まだ記録がありません。カメラを開始すると、ここに表情の推移が出ます。");
const EMPTY_TABLE = t("記録がありません。");
const CHART_LABEL = t("笑顔・眉間・まばたきの推移");

// The rows from top to bottom. Colours go blue, orange, green, yellow, so the yellow
// posture row stays away from the orange furrow row.
export const ROWS = Object.freeze([
  { key: "smileRatio", label: t("笑顔"), scale: PCT_SCALE, color: "--series-smile", max: 1, format: pct },
  { key: "furrowRatio", label: t("眉間"), scale: PCT_SCALE, color: "--series-furrow", max: 1, format: pct },
  { key: "blinkPerMin", label: t("まばたき"), scale: t("0–30 回/分"), color: "--series-blink", max: 30, format: perMin },
  { key: "postureRatio", label: t("姿勢"), scale: PCT_SCALE, color: "--series-posture", max: 1, format: pct },
]);

const ESCAPES = { "&": "&amp;", "<": "&lt;", ">": "&gt;", '"': "&quot;" };
const esc = (text) => String(text).replace(/[&<>"]/g, (c) => ESCAPES[c]);

// Coordinates with two decimals keep the markup short; sub-pixel detail beyond that is lost anyway.
const num = (v) => String(Math.round(v * 100) / 100);

// Bars standing on a base line, `width` wide: square bottom corners, the two top corners
// rounded with r = min(4, width / 2, height). The corners and the top edge are relative
// moves, the same for every bar of a drawing with the same r, so they are written once.
function barShapes(width) {
  const tops = new Map();
  const top = (r) => {
    let path = tops.get(r);
    if (path === undefined) {
      path = `q0 ${num(-r)} ${num(r)} ${num(-r)}h${num(width - 2 * r)}q${num(r)} 0 ${num(r)} ${num(r)}`;
      tops.set(r, path);
    }
    return path;
  };
  // From (x, base) up to the start of the left corner, over the top, and down to the base.
  return (x, base, height) => {
    const r = Math.min(4, width / 2, height);
    return `M${num(x)} ${base}V${num(base - height + r)}${top(r)}V${base}Z`;
  };
}

// The tick spacing in minutes: the first that fits `maxTicks` labels into the span.
function tickSpacingMin(spanMs, maxTicks) {
  for (const m of TICK_STEPS_MIN) {
    if (spanMs / (m * 60000) <= maxTicks) return m;
  }
  return TICK_STEPS_MIN[TICK_STEPS_MIN.length - 1];
}

export class TimelineChart {
  constructor(container, tableHost) {
    this.container = container;
    this.tableHost = tableHost;
    this.buckets = [];
    this.hoverX = null;
    this.geometry = null;
    this.labelWidth = null;
    this.crosshair = null;

    this.plot = document.createElement("div");
    this.plot.className = "chart-plot";
    this.tooltip = this.#buildTooltip();
    this.tooltip.hidden = true;
    container.append(this.plot, this.tooltip);

    this.plot.addEventListener("pointermove", (event) => {
      this.hoverX = event.clientX - this.plot.getBoundingClientRect().left;
      this.#applyHover();
    });
    this.plot.addEventListener("pointerleave", () => {
      this.hoverX = null;
      this.#applyHover();
    });

    // A redraw changes the chart's own height, so only a change of width redraws, and
    // at most once per animation frame.
    this.lastWidth = container.clientWidth;
    this.redrawPending = false;
    if (typeof ResizeObserver === "function") {
      new ResizeObserver(() => {
        const width = this.container.clientWidth;
        if (width === this.lastWidth) return;
        this.lastWidth = width;
        if (this.redrawPending) return;
        this.redrawPending = true;
        requestAnimationFrame(() => {
          this.redrawPending = false;
          this.#draw();
        });
      }).observe(container);
    }
  }

  // Stores the buckets, redraws the chart and rebuilds the table.
  update(buckets) {
    this.buckets = Array.isArray(buckets) ? buckets : [];
    this.#draw();
    this.#buildTable();
  }

  // ---- Drawing ----

  #draw() {
    const width = this.container.clientWidth;
    const buckets = this.buckets;
    const n = buckets.length;
    this.lastWidth = width;
    if (width < MIN_WIDTH || !buckets.some((b) => b?.presentRatio > 0)) {
      this.#showEmpty();
      return;
    }

    const gutter = this.#gutter(width);
    const plotW = width - gutter - PAD_RIGHT;
    const step = plotW / n;
    const gap = step >= 6 ? 2 : step >= 3 ? 1 : 0;
    const barW = Math.max(1, step - gap);
    const right = width - PAD_RIGHT;
    const bar = barShapes(barW);

    const parts = [
      `<svg xmlns="http://www.w3.org/2000/svg" width="${num(width)}" height="${SVG_H}" role="img" aria-label="${esc(CHART_LABEL)}">`,
    ];
    ROWS.forEach((row, i) => {
      const top = i * (ROW_H + ROW_GAP) + ROW_TOP_PAD;
      const base = top + ROW_H;
      parts.push(
        `<text class="row-label" x="0" y="${top + 16}">${esc(row.label)}</text>`,
        `<text class="row-scale" x="0" y="${top + 32}">${esc(row.scale)}</text>`,
        `<line class="grid" x1="${num(gutter)}" x2="${num(right)}" y1="${top}" y2="${top}"/>`,
        `<line class="axis" x1="${num(gutter)}" x2="${num(right)}" y1="${base}" y2="${base}"/>`,
      );
      // All bars of a row are the subpaths of one path in the row's colour property: a
      // day of bins draws four elements instead of a thousand, which keeps a redraw short.
      let d = "";
      for (let k = 0; k < n; k++) {
        const value = buckets[k]?.[row.key];
        if (!measured(value) || value <= 0) continue;
        const h = Math.max(1.5, Math.min(1, value / row.max) * ROW_H);
        d += bar(gutter + k * step + gap / 2, base, h);
      }
      if (d) parts.push(`<path class="bars" data-row="${esc(row.key)}" d="${d}" style="fill:var(${row.color})"/>`);
    });

    // Presence marks of the same opacity (written with two decimals) share one path.
    parts.push(`<text class="row-scale" x="0" y="${PRESENCE_TOP + 5}">${esc(PRESENCE_LABEL)}</text>`);
    const marks = new Map();
    const mark = `h${num(barW)}v${PRESENCE_H}h${num(-barW)}Z`;
    for (let k = 0; k < n; k++) {
      const present = buckets[k]?.presentRatio;
      if (!measured(present) || present <= 0) continue;
      const opacity = num(Math.min(1, Math.max(0.25, present)));
      marks.set(opacity, `${marks.get(opacity) ?? ""}M${num(gutter + k * step + gap / 2)} ${PRESENCE_TOP}${mark}`);
    }
    for (const [opacity, d] of marks) parts.push(`<path class="presence" d="${d}" opacity="${opacity}"/>`);

    this.#ticks(parts, buckets, gutter, plotW, width);
    parts.push(`<line class="crosshair" x1="0" x2="0" y1="0" y2="${AXIS_LINE_Y}" hidden/>`);
    parts.push("</svg>");

    this.plot.innerHTML = parts.join("");
    this.crosshair = this.plot.querySelector("line.crosshair");
    this.geometry = { gutter, plotW, step, height: SVG_H, presenceTop: PRESENCE_TOP, width };
    this.#applyHover();
  }

  #showEmpty() {
    this.geometry = null;
    this.crosshair = null;
    const empty = document.createElement("p");
    empty.className = "chart-empty";
    empty.textContent = EMPTY_CHART;
    this.plot.replaceChildren(empty);
    this.tooltip.hidden = true;
  }

  // Tick labels at round local clock times, the zone's offset taken at the start.
  #ticks(parts, buckets, gutter, plotW, width) {
    const start = buckets[0]?.t;
    const span = buckets.length * buckets[0]?.stepMs;
    if (!measured(start) || !measured(span) || span <= 0) return;
    const maxTicks = Math.max(2, Math.floor(plotW / TICK_MIN_SPACING));
    const spacing = tickSpacingMin(span, maxTicks) * 60000;
    const offset = new Date(start).getTimezoneOffset() * 60000; // positive west of UTC
    for (let time = Math.ceil((start - offset) / spacing) * spacing + offset; time <= start + span; time += spacing) {
      const x = gutter + ((time - start) / span) * plotW;
      if (x > width - TICK_END_MARGIN) break;
      parts.push(`<text class="tick" x="${num(x)}" y="${TICK_Y}" text-anchor="middle">${esc(clock(time))}</text>`);
    }
  }

  // The left gutter: wide enough for the longest label, but never so wide that the plot
  // gets narrower than MIN_PLOT_W, and never narrower than GUTTER_MIN.
  #gutter(width) {
    if (this.labelWidth === null) {
      const measuredWidth = this.#measureLabels();
      if (measuredWidth > 0) this.labelWidth = measuredWidth;
    }
    const wanted = Math.max(GUTTER_MIN, Math.ceil(this.labelWidth ?? 0) + GUTTER_GAP);
    return Math.min(wanted, Math.max(GUTTER_MIN, width - PAD_RIGHT - MIN_PLOT_W));
  }

  // The rendered length of the longest row label, scale text or presence label, measured
  // in a zero-size SVG inside the plot so the chart's own text styles apply. A container
  // that is not laid out measures 0; then the next drawing measures again.
  #measureLabels() {
    const texts = [
      ...ROWS.map((row) => `<text class="row-label">${esc(row.label)}</text>`),
      ...ROWS.map((row) => `<text class="row-scale">${esc(row.scale)}</text>`),
      `<text class="row-scale">${esc(PRESENCE_LABEL)}</text>`,
    ];
    this.plot.innerHTML = `<svg xmlns="http://www.w3.org/2000/svg" width="0" height="0">${texts.join("")}</svg>`;
    let widest = 0;
    for (const text of this.plot.querySelectorAll("text")) widest = Math.max(widest, text.getComputedTextLength());
    this.plot.replaceChildren();
    return widest;
  }

  // ---- Hover ----

  #buildTooltip() {
    const tooltip = document.createElement("div");
    tooltip.className = "chart-tooltip";
    const time = document.createElement("div");
    time.className = "tt-time";
    tooltip.append(time);
    const line = (color, label) => {
      const row = document.createElement("div");
      row.className = "tt-row";
      const key = document.createElement("span");
      key.className = "tt-key";
      if (color) key.style.background = `var(${color})`;
      const name = document.createElement("span");
      name.textContent = label;
      const value = document.createElement("b");
      row.append(key, name, value);
      tooltip.append(row);
      return { row, value };
    };
    this.tipTime = time;
    this.tipValues = ROWS.map((row) => line(row.color, row.label).value);
    const presence = line(null, PRESENCE_LABEL);
    presence.row.classList.add("tt-muted");
    this.tipPresence = presence.value;
    return tooltip;
  }

  #applyHover() {
    const g = this.geometry;
    if (!g || !this.crosshair || this.hoverX === null || this.hoverX < g.gutter) {
      this.tooltip.hidden = true;
      this.crosshair?.setAttribute("hidden", "");
      return;
    }
    const n = this.buckets.length;
    const k = Math.min(n - 1, Math.max(0, Math.floor((this.hoverX - g.gutter) / g.step)));
    const x = g.gutter + (k + 0.5) * g.step;
    this.crosshair.setAttribute("x1", num(x));
    this.crosshair.setAttribute("x2", num(x));
    this.crosshair.removeAttribute("hidden");

    const bucket = this.buckets[k] ?? {};
    const withSeconds = bucket.stepMs < 60000;
    this.tipTime.textContent = `${clock(bucket.t, withSeconds)}–${clock(bucket.t + bucket.stepMs, withSeconds)}`;
    ROWS.forEach((row, i) => {
      const value = bucket[row.key];
      this.tipValues[i].textContent = measured(value) ? row.format(value) : DASH;
    });
    this.tipPresence.textContent = measured(bucket.presentRatio) ? pct(bucket.presentRatio) : DASH;

    this.tooltip.hidden = false;
    const tipW = this.tooltip.offsetWidth;
    let left = x + TOOLTIP_OFFSET;
    if (left + tipW > this.container.clientWidth) left = x - TOOLTIP_OFFSET - tipW;
    this.tooltip.style.left = `${Math.max(0, left)}px`;
  }

  // ---- Table ----

  // The table keeps its rows and cells from one update to the next and only rewrites their
  // texts, adding or removing rows as the count changes: a reply every second would
  // otherwise rebuild hundreds of cells each time.
  #buildTable() {
    const rows = this.buckets.filter((b) => b?.presentRatio > 0).slice(-TABLE_MAX_ROWS);
    if (rows.length === 0) {
      const empty = document.createElement("p");
      empty.className = "chart-empty";
      empty.textContent = EMPTY_TABLE;
      this.tableHost.replaceChildren(empty);
      this.table = null;
      return;
    }
    if (!this.table) {
      this.table = this.#emptyTable();
      this.tableHost.replaceChildren(this.table.element);
    }
    const body = this.table.body;
    while (body.rows.length > rows.length) body.lastElementChild.remove();
    while (body.rows.length < rows.length) body.append(this.#tableRow());
    const withSeconds = rows[0].stepMs < 60000;
    rows.forEach((bucket, i) => {
      const cells = body.rows[i].cells;
      setText(cells[0], clock(bucket.t, withSeconds));
      setText(cells[1], pct(bucket.presentRatio));
      ROWS.forEach((row, j) => {
        const value = bucket[row.key];
        setText(cells[j + 2], measured(value) ? row.format(value) : DASH);
      });
    });
  }

  #emptyTable() {
    const element = document.createElement("table");
    const head = element.createTHead().insertRow();
    for (const label of [t("開始"), PRESENCE_LABEL, ...ROWS.map((row) => row.label)]) {
      const th = document.createElement("th");
      th.scope = "col";
      th.textContent = label;
      head.append(th);
    }
    return { element, body: element.createTBody() };
  }

  #tableRow() {
    const tr = document.createElement("tr");
    const th = document.createElement("th");
    th.scope = "row";
    tr.append(th);
    for (let i = 0; i < ROWS.length + 1; i++) tr.append(document.createElement("td"));
    for (const cell of tr.cells) cell.append(document.createTextNode(""));
    return tr;
  }
}

// Changes a cell's one text node in place, and only when its text differs.
function setText(cell, text) {
  const node = cell.firstChild;
  if (node.data !== text) node.data = text;
}
