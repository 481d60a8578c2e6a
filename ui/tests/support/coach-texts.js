// What the back end sends to the coach panel (coach-texts.json): every invitation and every
// routine step, as Japanese keys, and the longest of them in a language.
import { readFileSync } from 'node:fs';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';

const texts = JSON.parse(readFileSync(join(dirname(fileURLToPath(import.meta.url)), 'coach-texts.json'), 'utf8'));

// As the back end sends them: the routine they lead to does not change how they look.
export const INVITATIONS = Object.freeze(texts.invitations.map(([title, body]) => Object.freeze({
  title, body, routine: 'face', nudge: null,
})));

export const STEPS = Object.freeze(texts.steps.map(([routine, pose, title, hint]) => Object.freeze({
  routine, pose, title, hint,
})));

// The longest key of `keys` once translated with `dictionary` (the Japanese key for ja).
function longest(keys, dictionary) {
  const shown = (key) => dictionary[key] ?? key;
  return keys.reduce((best, key) => (shown(key).length > shown(best).length ? key : best));
}

// An invitation of the longest title and the longest body that the language has, which no
// single invitation may pair, but the panel must hold.
export function longestInvitation(dictionary) {
  return {
    title: longest(INVITATIONS.map((i) => i.title), dictionary),
    body: longest(INVITATIONS.map((i) => i.body), dictionary),
    routine: 'face',
    nudge: null,
  };
}

// Likewise the longest step title with the longest hint, on the figure's widest pose.
export function longestStep(dictionary) {
  return {
    pose: 'tiltSide',
    title: longest(STEPS.map((s) => s.title), dictionary),
    hint: longest(STEPS.map((s) => s.hint), dictionary),
  };
}
