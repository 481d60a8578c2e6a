// Every Japanese text of the pages must be a key of all seven dictionaries, or the other
// languages would show Japanese: markup text runs and the four translated attributes (read
// with the browser's own parser, normalised like the translation module does), and every
// Japanese string literal of the scripts. Lines marked `i18n-ignore` hold diagnostics that
// are never translated. The first argument of `t` must be a literal, so keys can be found.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { join, relative } from 'node:path';
import { chromium } from 'playwright-core';
import { CHROMIUM } from './support/chromium.js';
import { REPO_ROOT, readServingConfig } from './support/server.js';
import { LANGUAGES, loadDictionary } from './support/dictionaries.js';

const JAPANESE = /[\u3040-\u30ff\u3400-\u9fff\uff01-\uff5e\u3000-\u303f]/;

function frontendFiles() {
  const config = readServingConfig();
  const root = join(REPO_ROOT, config.frontendFolder);
  const found = [];
  const walk = (dir) => {
    for (const name of readdirSync(dir)) {
      const path = join(dir, name);
      const rel = relative(root, path).split('\\').join('/');
      if (statSync(path).isDirectory()) {
        if (!config.excluded.includes(`${rel}/`)) walk(path);
      } else {
        found.push({ rel, path });
      }
    }
  };
  walk(root);
  return found;
}

// String literals (quotes and templates) of a script outside comments, with their line.
export function scriptLiterals(source) {
  const found = [];
  let i = 0;
  let line = 1;
  const lines = source.split('\n');
  while (i < source.length) {
    const c = source[i];
    if (c === '\n') { line++; i++; continue; }
    if (c === '/' && source[i + 1] === '/') {
      while (i < source.length && source[i] !== '\n') i++;
      continue;
    }
    if (c === '/' && source[i + 1] === '*') {
      const end = source.indexOf('*/', i + 2);
      const stop = end < 0 ? source.length : end + 2;
      line += (source.slice(i, stop).match(/\n/g) || []).length;
      i = stop;
      continue;
    }
    if (c === '"' || c === "'" || c === '`') {
      const startLine = line;
      let j = i + 1;
      let text = '';
      while (j < source.length && source[j] !== c) {
        if (source[j] === '\\') { text += source[j + 1]; j += 2; continue; }
        if (source[j] === '\n') line++;
        text += source[j];
        j++;
      }
      const before = source.slice(Math.max(0, i - 40), i);
      found.push({ text, quote: c, line: startLine, ignored: lines[startLine - 1].includes('i18n-ignore'), inT: /(?:^|[^\w.$])t\(\s*$/.test(before) });
      i = j + 1;
      continue;
    }
    i++;
  }
  return found;
}

let browser;
before(async () => {
  browser = await chromium.launch({ executablePath: CHROMIUM, args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-background-networking'] });
});
after(async () => {
  await browser?.close();
});

test('the seven dictionaries hold the same keys in the same order', () => {
  const orders = LANGUAGES.filter((l) => l !== 'ja').map((l) => [l, Object.keys(loadDictionary(l))]);
  const [, first] = orders[0];
  for (const [locale, keys] of orders) assert.deepEqual(keys, first, locale);
});

test('every Japanese text of the pages is a key of every dictionary', async () => {
  const files = frontendFiles();
  const page = await browser.newPage();
  const missing = [];
  let checked = 0;
  const dictionaries = LANGUAGES.filter((l) => l !== 'ja').map((l) => [l, loadDictionary(l)]);
  const check = (where, key) => {
    checked++;
    for (const [locale, dictionary] of dictionaries) {
      if (!Object.hasOwn(dictionary, key)) missing.push(`${where}: ${JSON.stringify(key)} (${locale})`);
      else if (dictionary[key].trim() === '') missing.push(`${where}: ${JSON.stringify(key)} is empty (${locale})`);
    }
  };
  for (const { rel, path } of files) {
    const source = readFileSync(path, 'utf8');
    if (rel.endsWith('.html')) {
      const texts = await page.evaluate((html) => {
        const doc = new DOMParser().parseFromString(html, 'text/html');
        const normalize = (s) => s.replace(/[ \t\n\r\f\v\u3000]+/g, ' ').trim();
        const out = [];
        const walker = doc.createTreeWalker(doc.body, NodeFilter.SHOW_TEXT);
        for (let n = walker.nextNode(); n; n = walker.nextNode()) out.push(normalize(n.nodeValue));
        for (const el of doc.body.querySelectorAll('[title],[aria-label],[placeholder],[alt]')) {
          for (const name of ['title', 'aria-label', 'placeholder', 'alt']) if (el.hasAttribute(name)) out.push(normalize(el.getAttribute(name)));
        }
        return out.filter(Boolean);
      }, source);
      for (const text of texts) if (JAPANESE.test(text)) check(rel, text);
    } else if (rel.endsWith('.js')) {
      for (const literal of scriptLiterals(source)) {
        if (literal.ignored || !JAPANESE.test(literal.text)) continue;
        if (literal.quote === '`' && literal.text.includes('${')) {
          missing.push(`${rel}:${literal.line}: a sentence built from pieces: ${literal.text}`);
          continue;
        }
        check(`${rel}:${literal.line}`, literal.text);
      }
      // The first argument of t and tCount is always a literal, so the keys can be gathered.
      source.split('\n').forEach((text, at) => {
        for (const m of text.matchAll(/(?:^|[^\w.$])(?<!function )(t|tCount)\(\s*([^'"`\s)])/g)) {
          if (!text.includes('i18n-ignore')) missing.push(`${rel}:${at + 1}: ${m[1]}() without a literal key (${m[2]}…)`);
        }
      });
    }
  }
  await page.close();
  assert.ok(checked > 0, 'no Japanese text found in ui/');
  assert.deepEqual(missing, []);
});

// Every count text shown through tCount, as `file:line key`.
function countKeys() {
  const found = [];
  for (const { rel, path } of frontendFiles()) {
    if (!rel.endsWith('.js')) continue;
    readFileSync(path, 'utf8').split('\n').forEach((text, at) => {
      for (const m of text.matchAll(/(?:^|[^\w.$])tCount\(\s*(['"])((?:(?!\1).)*)\1/g)) found.push({ where: `${rel}:${at + 1}`, key: m[2] });
    });
  }
  return found;
}

test('every count text has its singular form in every dictionary, and every form its count text', () => {
  const counts = countKeys();
  assert.ok(counts.length >= 3, 'no tCount call found in ui/');
  const problems = [];
  for (const locale of LANGUAGES.filter((l) => l !== 'ja')) {
    const dictionary = loadDictionary(locale);
    for (const { where, key } of counts) {
      if (!Object.hasOwn(dictionary, `${key}|one`)) problems.push(`${where}: ${JSON.stringify(key)} has no "|one" form (${locale})`);
    }
    // A plural form stands beside the key whose count it shows, with the same placeholders.
    for (const key of Object.keys(dictionary)) {
      const form = /^(.*)\|(zero|one|two|few|many)$/.exec(key);
      if (!form) continue;
      if (!Object.hasOwn(dictionary, form[1])) problems.push(`${JSON.stringify(key)} is a form of no key (${locale})`);
      const holes = (text) => [...text.matchAll(/\{\d+\}/g)].map((m) => m[0]).sort().join();
      if (holes(dictionary[key]) !== holes(dictionary[form[1]] ?? '')) problems.push(`${JSON.stringify(key)}: placeholders differ (${locale})`);
    }
  }
  assert.deepEqual(problems, []);
});

test('the literal finder skips comments and ignored lines', () => {
  const source = [
    "// 'コメント'",
    "const a = t('言語'); /* '無視' */",
    "report('設定のエラー: ' + x); // i18n-ignore",
    'const u = `zozodived://${x}`;',
  ].join('\n');
  const found = scriptLiterals(source).map((l) => [l.text, l.line, l.ignored, l.inT]);
  assert.deepEqual(found, [
    ['言語', 2, false, true],
    ['設定のエラー: ', 3, true, false],
    ['zozodived://${x}', 4, false, false],
  ]);
});
