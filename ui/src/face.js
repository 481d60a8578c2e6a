// The small face glyph that names the measuring state in the main window's header.
// Pure drawing: faceSvg(state) returns SVG markup for one of the five states, built only
// from the fixed geometry below (no outside text goes into it), so callers may insert it
// as markup. The labels are translated once, when the module loads.
import { t } from "./i18n.js";

export const FACE_STATES = Object.freeze({
  idle: Object.freeze({ label: t("停止中"), color: "#898781" }),
  away: Object.freeze({ label: t("顔が見つかりません"), color: "#898781" }),
  neutral: Object.freeze({ label: t("ふつう|表情の状態"), color: "#52514e" }),
  smile: Object.freeze({ label: t("笑顔|表情の状態"), color: "#30d158" }),
  tense: Object.freeze({ label: t("眉間に力"), color: "#eb6834" }),
});

const dot = (x, y) => `<circle cx="${x}" cy="${y}" r="1.2" fill="#fff"/>`;
const line = (x1, y1, x2, y2) => `<path d="M${x1} ${y1}L${x2} ${y2}"/>`;
const curve = (x1, y1, cx, cy, x2, y2) => `<path d="M${x1} ${y1}Q${cx} ${cy} ${x2} ${y2}"/>`;

// Eyes, mouth and brows per state, drawn in white over the base.
const FEATURES = {
  idle: [line(10, 13, 13, 13), line(19, 13, 22, 13), line(11, 21, 21, 21)],
  away: [],
  neutral: [dot(11.5, 13), dot(20.5, 13), line(11, 21, 21, 21)],
  smile: [curve(9.5, 13.5, 11.5, 10.9, 13.5, 13.5), curve(18.5, 13.5, 20.5, 10.9, 22.5, 13.5), curve(10, 18.5, 16, 25, 22, 18.5)],
  tense: [dot(11.5, 15), dot(20.5, 15), curve(11, 22, 16, 19.4, 21, 22), line(8.5, 10.5, 13, 12.5), line(23.5, 10.5, 19, 12.5)],
};

// The glyph's markup; an unknown state draws like "idle".
export function faceSvg(state) {
  const name = Object.hasOwn(FACE_STATES, state) ? state : "idle";
  const color = FACE_STATES[name].color;
  const base =
    name === "away"
      ? `<circle cx="16" cy="16" r="13" fill="none" stroke="${color}" stroke-width="2" stroke-dasharray="4 4"/>`
      : `<circle cx="16" cy="16" r="14" fill="${color}"/>`;
  const features = `<g fill="none" stroke="#fff" stroke-width="2" stroke-linecap="round">${FEATURES[name].join("")}</g>`;
  return `<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 32 32" aria-hidden="true">${base}${features}</svg>`;
}

export function faceDataUrl(state) {
  return "data:image/svg+xml," + encodeURIComponent(faceSvg(state));
}
