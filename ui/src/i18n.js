// Translation and formatting for every page, and the little else that every page shares.
// The Japanese text is its own key: the module fetches the current language's dictionary
// once, before any module that imports it runs (top-level await), and offers `t` for script
// texts, `translateDom` for the markup, the language and platform, and the locale formats
// the pages share. A new language means a new page load: every page reloads on
// "locale-changed". Since every page module imports it, it also holds what more than one
// page needs beside its texts: the error reporter, the routines' goal chips and the lowest
// frame rate that counts blinks.
const bridge = window.zuvo;

// If this fails, no module that imports this one runs: the page stays untranslated and
// inert, and the reveal rule of the style sheet still shows it after 2 s.
const payload = await bridge.invoke('i18n');

export const LOCALE = payload.locale;
export const PLATFORM = payload.platform ?? 'macos';
const dictionary = payload.strings ?? {};

// Attributes whose values are texts to translate, in this order.
export const ATTRIBUTES = Object.freeze(['title', 'aria-label', 'placeholder', 'alt']);

document.documentElement.lang = LOCALE;

const lookup = (key) => (Object.hasOwn(dictionary, key) ? dictionary[key] : undefined);

// Runs of white space (the ideographic space included) become one blank; ends trimmed.
export function normalize(text) {
  return text.replace(/[ \t\n\r\f\v\u3000]+/g, ' ').trim();
}

// The display text of a key. "|" starts a context suffix that is never shown; "{n}" is
// filled with argument n when there is one, and left as it is when not.
export function t(source, ...args) {
  const found = lookup(source);
  const text = found !== undefined ? found : source.split('|')[0];
  if (args.length === 0) return text;
  return text.replace(/\{(\d+)\}/g, (whole, digits) => {
    const n = Number(digits);
    return n < args.length ? String(args[n]) : whole;
  });
}

// The plural categories of the language ("one", "other", ...) for counts.
const PLURAL_RULES = new Intl.PluralRules(LOCALE);

// The display text of a key whose {0} is a count, in the count's plural form: the form of
// the count's category is stored under "<key>|one" (likewise "|two", "|few", "|many");
// "other", or a category the dictionary has no form for, takes the key's own form. More
// arguments fill {1}, {2}, ... as with `t`.
// Example, English: tCount('{0} 回', 1) -> "1 time", tCount('{0} 回', 3) -> "3 times".
export function tCount(source, count, ...more) {
  const category = PLURAL_RULES.select(count);
  const form = `${source}|${category}`;
  if (category !== 'other' && lookup(form) !== undefined) return t(form, count, ...more); // i18n-ignore
  return t(source, count, ...more); // i18n-ignore
}

// Whether a `data-os` word names the running platform: "mac", "windows", "linux", or
// "other" for every platform but macOS.
function namesPlatform(word) {
  if (word === 'mac') return PLATFORM === 'macos';
  if (word === 'other') return PLATFORM !== 'macos';
  return word === PLATFORM;
}

// Drops every element whose `data-os` (one or more words, space-separated) names another
// platform than the running one.
function keepPlatform(root) {
  for (const element of root.querySelectorAll('[data-os]')) {
    if (!element.dataset.os.split(/\s+/).some(namesPlatform)) element.remove();
  }
}

// Translates the markup under root in place: drops the other platform's variants (in every
// language), then replaces each whole text node and each of the four attributes found in
// the dictionary under its normalised form.
export function translateDom(root = document.body) {
  keepPlatform(root);
  if (LOCALE === 'ja') return;
  const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    const key = normalize(node.nodeValue);
    if (!key) continue;
    const found = lookup(key);
    if (found !== undefined) node.nodeValue = found;
  }
  const selector = ATTRIBUTES.map((name) => `[${name}]`).join(',');
  for (const element of root.querySelectorAll(selector)) {
    for (const name of ATTRIBUTES) {
      if (!element.hasAttribute(name)) continue;
      const found = lookup(normalize(element.getAttribute(name)));
      if (found !== undefined) element.setAttribute(name, found);
    }
  }
}

// ---- Locale formats, built once per page load and shared by every page module ----

// Stands for a value that is not measured.
export const DASH = '–';

export const DATE_TIME_FORMAT = new Intl.DateTimeFormat(LOCALE, { month: 'numeric', day: 'numeric', hour: '2-digit', minute: '2-digit' });
export const TIME_FORMAT = new Intl.DateTimeFormat(LOCALE, { hour: '2-digit', minute: '2-digit' });
export const TIME_SECONDS_FORMAT = new Intl.DateTimeFormat(LOCALE, { hour: '2-digit', minute: '2-digit', second: '2-digit' });
export const PERCENT_FORMAT = new Intl.NumberFormat(LOCALE, { style: 'percent', maximumFractionDigits: 0 });
export const ONE_DECIMAL_FORMAT = new Intl.NumberFormat(LOCALE, { minimumFractionDigits: 1, maximumFractionDigits: 1 });
export const NAME_LIST_FORMAT = new Intl.ListFormat(LOCALE, { style: 'narrow', type: 'unit' });

// A ratio rounded to a whole percent, halves upwards, so every language shows the same
// number whatever its format would do with the fraction.
export function roundRatio(v) {
  return Math.round(v * 100) / 100;
}

const measured = (v) => typeof v === 'number' && Number.isFinite(v);

// A ratio as a percent of the language, or "–" when it was not measured.
export function formatPct(v) {
  return measured(v) ? PERCENT_FORMAT.format(roundRatio(v)) : DASH;
}

// A ratio as a percent; the caller shows "–" for a missing value.
export function pct(v) {
  return PERCENT_FORMAT.format(roundRatio(v));
}

export function formatDateTime(wallMs) {
  return DATE_TIME_FORMAT.format(new Date(wallMs));
}

export function clock(wallMs, withSeconds = false) {
  return (withSeconds ? TIME_SECONDS_FORMAT : TIME_FORMAT).format(new Date(wallMs));
}

// Whole seconds as "59 s", "59 min", "1 h 0 min" in the language's words.
export function formatDuration(sec) {
  if (sec < 60) return t('{0} 秒', sec);
  const min = Math.floor(sec / 60);
  if (min < 60) return t('{0} 分', min);
  return t('{0} 時間 {1} 分', Math.floor(min / 60), min % 60);
}

// Minutes and seconds, "1:05"; the same in every language.
export function formatClock(sec) {
  return `${Math.floor(sec / 60)}:${String(sec % 60).padStart(2, '0')}`;
}

// Degrees with their sign: "+3°", "−3°" (U+2212), "0°". The caller rounds first.
export function signed(v) {
  const sign = v > 0 ? '+' : v < 0 ? '\u2212' : '';
  return `${sign}${Math.abs(v)}°`;
}

export const DOT = t('・');
export const SEP = ` ${DOT} `;

// A number and the unit after it: digits with their separators, a range's second number,
// then at most one blank and a short run of anything but blanks and digits ("18 min",
// "18–22/Min.", "7 分鐘", "30 fps", "42 %", "1:05").
const MEASURE = /\d+(?:[.,:]\d+)*(?:[–〜～~-]\d+(?:[.,:]\d+)*)?(?:[ \u00a0\u202f]?[^\s\d・]{1,6})?/gu;

// Sets an element's text so that no line breaks inside a number and its unit, in any
// language (CJK text may break between any two characters): each such run goes into a span
// of class "nobr", the rest stays plain text. An element that shows the text already is
// left as it is.
export function setMeasureText(element, text) {
  if (element.textContent === text) return;
  const parts = [];
  let at = 0;
  for (const match of text.matchAll(MEASURE)) {
    if (match.index > at) parts.push(text.slice(at, match.index));
    const run = document.createElement('span');
    run.className = 'nobr';
    run.textContent = match[0];
    parts.push(run);
    at = match.index + match[0].length;
  }
  if (at < text.length) parts.push(text.slice(at));
  element.replaceChildren(...parts);
}

// ---- Following the language ----

// Reloads the page whenever the language changes, from now on and for a change made before
// this call: a change between this page's dictionary and its listener sent "locale-changed"
// to nobody, so once listening the page asks for the language again, and reloads when it is
// no longer the one it shows.
export async function reloadOnLocaleChange() {
  await bridge.listen('locale-changed', () => location.reload());
  const now = await bridge.invoke('i18n');
  if (now.locale !== LOCALE) location.reload();
}

// ---- Diagnostics, the same on every page ----

let reporting = false;

// A diagnostic line for the back end's log; never translated. A report that fails is
// dropped, and so is one raised while a report is being sent: reporting either would raise
// another report, without end.
export function report(message) {
  if (reporting) return;
  reporting = true;
  try {
    bridge.invoke('ui_report', { message }).catch(() => {});
  } catch {
    // The bridge itself threw: there is nothing left to report it with.
  } finally {
    reporting = false;
  }
}

// Reports every script error, with its place, and every unhandled rejection of the page,
// each line starting with the page's own prefix: "<prefix>message（file:line）". A rejected
// command gives its plain failure text.
export function reportErrors(prefix) {
  window.addEventListener('error', (e) => {
    report(`${prefix}${e.message}（${e.filename}:${e.lineno}）`); // i18n-ignore
  });
  window.addEventListener('unhandledrejection', (e) => {
    const reason = e.reason;
    report(prefix + (reason && reason.message ? reason.message : String(reason)));
  });
}

// ---- What more than one page shows ----

// The lowest frame rate at which the back end counts blinks.
export const MIN_BLINK_FPS = 15;

// One goal chip per routine, in the given order, appended to host: a checkbox named `name`
// whose value is the routine's id, and the routine's goal as its text. `onChange` (optional)
// runs on every tick and untick.
export function buildGoalChips(host, routines, name, onChange) {
  for (const routine of routines) {
    const chip = document.createElement('label');
    chip.className = 'chip';
    const box = document.createElement('input');
    box.type = 'checkbox';
    box.name = name;
    box.value = routine.id;
    if (onChange) box.addEventListener('change', onChange);
    const goal = document.createElement('span');
    goal.textContent = routine.goal;
    chip.append(box, goal);
    host.append(chip);
  }
}

// The values of the ticked boxes under host, in document order.
export function checkedValues(host) {
  return [...host.querySelectorAll('input:checked')].map((input) => input.value);
}
