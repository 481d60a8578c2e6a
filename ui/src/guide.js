// The pose guide figure: a head-and-shoulders character inside a progress ring that shows
// which movement to make. The figure is built once; afterwards only its classes and the
// ring's dash offset and visibility change. Every movement is a transition or keyframe
// animation of guide.css started by a class change, so this module runs no timers.
//
// createGuide(host, {ring}) replaces host's content with the figure and returns
// {setPose, setProgress, setOnTarget}. Used by the exercise player, the routine cards
// and the first-run guide. Its endless motions pause while the figure is out of sight
// (src/motion.js).

import { pauseWhenUnseen } from "./motion.js";

const SVG_NS = "http://www.w3.org/2000/svg";

// Shared by every figure of the page, so clip-path ids never collide.
let figureCount = 0;

function svg(tag, attrs = {}, children = []) {
  const el = document.createElementNS(SVG_NS, tag);
  for (const [name, value] of Object.entries(attrs)) el.setAttribute(name, String(value));
  for (const child of children) el.appendChild(child);
  return el;
}

function quad(cls, from, control, to) {
  return svg("path", { class: cls, d: `M${from} Q${control} ${to}` });
}

function buildFigure(clipId) {
  const face = svg("circle", { class: "g-face", cx: 100, cy: 96, r: 58 });
  const cheeks = [
    svg("ellipse", { class: "g-cheek", cx: 66, cy: 112, rx: 11, ry: 7 }),
    svg("ellipse", { class: "g-cheek", cx: 134, cy: 112, rx: 11, ry: 7 }),
  ];
  const brows = svg("g", { class: "g-brows" }, [
    quad("g-brow g-brow-l", "64 74", "75 67", "86 72"),
    quad("g-brow g-brow-r", "114 72", "125 67", "136 74"),
  ]);
  const eyes = svg("g", { class: "g-eyes" }, [
    svg("ellipse", { class: "g-eye g-eye-open", cx: 76, cy: 92, rx: 5.5, ry: 7 }),
    svg("ellipse", { class: "g-eye g-eye-open", cx: 124, cy: 92, rx: 5.5, ry: 7 }),
    quad("g-eye-closed", "67 93", "76 100", "85 93"),
    quad("g-eye-closed", "115 93", "124 100", "133 93"),
    svg("path", { class: "g-eye-squeeze", d: "M69 86 L82 93 L69 100" }),
    svg("path", { class: "g-eye-squeeze", d: "M131 86 L118 93 L131 100" }),
    quad("g-eye-happy", "67 95", "76 86", "85 95"),
    quad("g-eye-happy", "115 95", "124 86", "133 95"),
  ]);
  const mouths = svg("g", { class: "g-mouths" }, [
    quad("g-mouth g-mouth-neutral", "88 124", "100 129", "112 124"),
    quad("g-mouth g-mouth-smile", "78 118", "100 142", "122 118"),
    quad("g-mouth g-mouth-frown", "82 131", "100 116", "118 131"),
    svg("ellipse", { class: "g-mouth-fill g-mouth-a", cx: 100, cy: 126, rx: 13, ry: 17 }),
    svg("rect", { class: "g-mouth-fill g-mouth-i", x: 77, y: 118, width: 46, height: 13, rx: 6.5 }),
    svg("circle", { class: "g-mouth-fill g-mouth-u", cx: 100, cy: 125, r: 7.5 }),
  ]);
  const features = svg("g", { class: "g-features" }, [...cheeks, brows, eyes, mouths]);
  const head = svg("g", { class: "g-head" }, [face, features]);
  const body = svg("g", { class: "g-body", "clip-path": `url(#${clipId})` }, [
    svg("path", { class: "g-shoulders", d: "M46 200 Q50 160 100 160 T154 200 Z" }),
    svg("rect", { class: "g-neck", x: 86, y: 138, width: 28, height: 30, rx: 12 }),
    head,
  ]);
  const sparkleDots = [
    [100, 14, 3.5], [161, 39, 3], [186, 100, 3.5], [161, 161, 3],
    [39, 161, 3], [14, 100, 3.5], [39, 39, 3],
  ].map(([cx, cy, r]) => svg("circle", { cx, cy, r }));
  const ring = svg("circle", { class: "g-ring", cx: 100, cy: 100, r: 92, pathLength: 100 });
  const figure = svg("svg", {
    class: "guide", viewBox: "0 0 200 200", role: "img", "aria-hidden": "true",
  }, [
    svg("defs", {}, [svg("clipPath", { id: clipId }, [svg("circle", { cx: 100, cy: 100, r: 84 })])]),
    svg("circle", { class: "g-aura", cx: 100, cy: 100, r: 81 }),
    svg("circle", { class: "g-ring-track", cx: 100, cy: 100, r: 92 }),
    ring,
    body,
    svg("g", { class: "g-sparkles" }, sparkleDots),
  ]);
  return { figure, ring };
}

export function createGuide(host, options = {}) {
  const withRing = options.ring !== false;
  figureCount += 1;
  const { figure, ring } = buildFigure(`guide-clip-${figureCount}`);
  if (!withRing) {
    figure.classList.add("no-ring");
    figure.setAttribute("viewBox", "14 14 172 172");
  }
  host.replaceChildren(figure);
  pauseWhenUnseen(figure);

  let pose = null;
  ring.style.strokeDashoffset = "100";
  ring.style.visibility = "hidden";

  function setPose(name) {
    const next = name || null;
    if (next === pose) return;
    if (pose) figure.classList.remove(`pose-${pose}`);
    pose = next;
    if (pose) figure.classList.add(`pose-${pose}`);
  }

  function setProgress(value) {
    const number = Number(value);
    const v = Number.isFinite(number) ? Math.min(1, Math.max(0, number)) : 0;
    ring.style.strokeDashoffset = String(100 - 100 * v);
    // A round cap at zero length would show a lone dot at the top.
    ring.style.visibility = v < 0.005 ? "hidden" : "visible";
  }

  function setOnTarget(on) {
    figure.classList.toggle("on", on === true);
    figure.classList.toggle("off", on === false);
  }

  return { setPose, setProgress, setOnTarget };
}
