// A loopback server that serves ui/ the way the shell serves its page table: the same
// paths ("/" is index.html, keys are case-sensitive), the same content types and the same
// policy header on HTML pages, all read from app/config/page-serving.json, the one
// description of serving that the C++ build reads too.
import { createServer } from 'node:http';
import { readFileSync } from 'node:fs';
import { readFile } from 'node:fs/promises';
import { dirname, join, extname, sep } from 'node:path';
import { fileURLToPath } from 'node:url';

export const REPO_ROOT = join(dirname(fileURLToPath(import.meta.url)), '..', '..', '..');

export function readServingConfig() {
  return JSON.parse(readFileSync(join(REPO_ROOT, 'app', 'config', 'page-serving.json'), 'utf8'));
}

// The policy an HTML page is served with: the configured policy plus its script-src.
export function pagePolicy(config = readServingConfig()) {
  return `${config.policy}; script-src ${config.scriptSrc}`;
}

// Maps a request path to a file of the frontend folder, or null when the shell would have
// no entry for it (excluded folders, dot segments, anything outside the folder).
export function resolvePagePath(config, requestPath) {
  let key;
  try {
    key = decodeURIComponent(requestPath.split('?')[0].split('#')[0]);
  } catch {
    return null;
  }
  key = key.replace(/^\/+/, '');
  if (key === '') key = 'index.html';
  const segments = key.split('/');
  if (segments.some((s) => s === '' || s === '.' || s === '..' || s.includes('\\') || s.includes('\0'))) return null;
  if (config.excluded.some((prefix) => key.startsWith(prefix))) return null;
  return { key, file: join(REPO_ROOT, config.frontendFolder, ...segments) };
}

function resolveTestPage(requestPath) {
  const name = requestPath.split('?')[0].slice('/tests/pages/'.length);
  if (!/^[A-Za-z0-9_.-]+$/.test(name) || name.startsWith('.')) return null;
  return { key: `tests/pages/${name}`, file: join(REPO_ROOT, 'ui', 'tests', 'pages', name) };
}

// Starts the server on 127.0.0.1 with a free port. Resolves to { origin, close(), requests }:
// `requests` lists every path asked for, in order, so a test can check what a page loaded.
// Test-only pages (ui/tests/pages/) are served under /tests/pages/ when `testPages` is
// true; the shell never has them (tests/ is excluded from the page table).
export async function startPageServer({ testPages = true } = {}) {
  const config = readServingConfig();
  const policy = pagePolicy(config);
  const requests = [];
  const server = createServer(async (req, res) => {
    requests.push(req.url);
    const resolved = testPages && req.url.startsWith('/tests/pages/')
      ? resolveTestPage(req.url)
      : resolvePagePath(config, req.url);
    const type = resolved && config.contentTypes[extname(resolved.key)];
    let body = null;
    if (resolved && type) {
      try {
        body = await readFile(resolved.file);
      } catch {
        body = null;
      }
    }
    if (body === null || (resolved && resolved.file.includes(`${sep}.`))) {
      res.writeHead(404, { 'Content-Type': 'text/plain; charset=utf-8' });
      res.end('not found');
      return;
    }
    const headers = { 'Content-Type': type, 'Cache-Control': 'no-store' };
    if (extname(resolved.key) === '.html') headers['Content-Security-Policy'] = policy;
    res.writeHead(200, headers);
    res.end(body);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address();
  return {
    origin: `http://127.0.0.1:${port}`,
    requests,
    close: () => new Promise((resolve) => {
      server.closeAllConnections?.();
      server.close(() => resolve());
    }),
  };
}
