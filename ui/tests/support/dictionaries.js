// The seven translation dictionaries of zuvo-core/translations, read the way the shell
// hands them to pages (`strings` of the `i18n` command; empty for Japanese).
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { REPO_ROOT } from './server.js';

export const LANGUAGES = Object.freeze(['ja', 'en', 'zh-Hans', 'zh-Hant', 'ko', 'es', 'fr', 'de']);

const cache = new Map();

export function loadDictionary(locale) {
  if (locale === 'ja') return {};
  if (!LANGUAGES.includes(locale)) throw new Error(`no dictionary for ${locale}`);
  if (!cache.has(locale)) {
    const file = join(REPO_ROOT, 'zuvo-core', 'translations', `${locale}.json`);
    cache.set(locale, Object.freeze(JSON.parse(readFileSync(file, 'utf8'))));
  }
  return cache.get(locale);
}

// The shell's rule for texts in results and event payloads: every string that is a whole
// key is replaced by its translation; everything else (ids, names, codes) stays.
export function translateTexts(value, dictionary) {
  if (typeof value === 'string') return Object.hasOwn(dictionary, value) ? dictionary[value] : value;
  if (Array.isArray(value)) return value.map((v) => translateTexts(v, dictionary));
  if (value && typeof value === 'object') {
    return Object.fromEntries(Object.entries(value).map(([k, v]) => [k, translateTexts(v, dictionary)]));
  }
  return value;
}

// True when a text holds hiragana, katakana or CJK ideographs used by Japanese (kana are
// what tell Japanese apart; ideographs alone may be Chinese, so only kana count here).
export function hasKana(text) {
  return /[\u3040-\u30ff]/.test(text);
}
