// The page-test harness itself: pages are served like the shell serves them, and the stub
// bridge keeps the shell's contract (a frozen window.zuvo, plain-text rejections, events in
// order, drag regions through the bridge). Other page tests lean on both.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startHarness, WAIT_MS } from './support/harness.js';
import { startPageServer, readServingConfig, pagePolicy, resolvePagePath } from './support/server.js';
import { deferred } from './support/bridge.js';

let harness;
before(async () => {
  harness = await startHarness();
});
after(async () => {
  await harness?.close();
});

test('the server answers like the page table: types, policy on HTML only, exact keys', async () => {
  const config = readServingConfig();
  const server = await startPageServer({ testPages: false });
  try {
    const cases = [
      // [path, status, content type, has policy]
      ['/styles.css', 200, config.contentTypes['.css'], false],
      ['/src/i18n.js', 200, config.contentTypes['.js'], false],
      ['/Styles.css', 404, null, false], // keys are case-sensitive
      ['/tests/pages/i18n-probe.html', 404, null, false], // tests/ is never served by the shell
      ['/tests/package.json', 404, null, false],
      ['/src/../styles.css', 200, config.contentTypes['.css'], false], // the client resolves dot segments
      ['/nothing.html', 404, null, false],
    ];
    for (const [path, status, type, policy] of cases) {
      const response = await fetch(`${server.origin}${path}`);
      assert.equal(response.status, status, path);
      if (type) assert.equal(response.headers.get('content-type'), type, path);
      assert.equal(response.headers.has('content-security-policy'), policy, path);
    }
  } finally {
    await server.close();
  }
  assert.match(pagePolicy(config), /; script-src 'self'$/);
  // Paths a client did not normalise never leave the frontend folder.
  for (const path of ['/src/%2e%2e/%2e%2e/CMakeLists.txt', '/..%2fCMakeLists.txt', '/src//i18n.js', '/tests/x', '/node_modules/a.js']) {
    assert.equal(resolvePagePath(config, path), null, path);
  }
  assert.equal(resolvePagePath(config, '/').key, 'index.html');
});

test('an HTML page carries the policy, which blocks inline scripts and foreign fetches', async () => {
  const view = await harness.open('tests/pages/i18n-probe.html', { waitReady: false });
  const response = await fetch(`${harness.server.origin}/tests/pages/i18n-probe.html`);
  assert.equal(response.headers.get('content-security-policy'), pagePolicy());
  const outcome = await view.page.evaluate(async () => {
    const script = document.createElement('script');
    script.textContent = 'window.inlineRan = true;';
    document.body.append(script);
    let fetched;
    try {
      await fetch('https://example.invalid/');
      fetched = 'fetched';
    } catch {
      fetched = 'refused';
    }
    return { inlineRan: window.inlineRan === true, fetched };
  });
  assert.deepEqual(outcome, { inlineRan: false, fetched: 'refused' });
  await view.close();
});

test('window.zuvo is frozen and offers exactly invoke, listen and schemeUrl', async () => {
  const view = await harness.open('tests/pages/i18n-probe.html', { waitReady: false });
  const shape = await view.page.evaluate(() => {
    const before = window.zuvo;
    try { window.zuvo = {}; } catch { /* strict mode would throw */ }
    try { window.zuvo.invoke = null; } catch { /* frozen */ }
    return {
      keys: Object.keys(window.zuvo).sort(),
      frozen: Object.isFrozen(window.zuvo),
      same: window.zuvo === before,
      invokeIntact: typeof window.zuvo.invoke === 'function',
      url: window.zuvo.schemeUrl('latest', 'zozodived'),
    };
  });
  assert.deepEqual(shape, {
    keys: ['invoke', 'listen', 'schemeUrl'],
    frozen: true,
    same: true,
    invokeIntact: true,
    url: 'zozodived://localhost/latest',
  });
  await view.close();
});

test('commands resolve from handlers, reject with the plain text, and are all recorded', async () => {
  const view = await harness.open('tests/pages/i18n-probe.html', {
    waitReady: false,
    handlers: {
      export_day: () => 'zuvo-2026-03-04.json',
      notices: () => { throw 'ライセンスの表記を読み込めませんでした。'; },
    },
  });
  const outcome = await view.page.evaluate(async () => {
    const settle = (p) => p.then((value) => ({ value }), (reason) => ({ reason, isString: typeof reason === 'string' }));
    return {
      exported: await settle(window.zuvo.invoke('export_day')),
      notices: await settle(window.zuvo.invoke('notices')),
      unknown: await settle(window.zuvo.invoke('format_disk')),
      badArgs: await settle(window.zuvo.invoke('views', 'day')),
      unanswered: await settle(window.zuvo.invoke('calibrate')),
    };
  });
  assert.deepEqual(outcome.exported, { value: 'zuvo-2026-03-04.json' });
  assert.deepEqual(outcome.notices, { reason: 'ライセンスの表記を読み込めませんでした。', isString: true });
  assert.equal(outcome.unknown.isString, true);
  assert.equal(outcome.badArgs.isString, true);
  assert.equal(outcome.unanswered.isString, true);
  const invoked = view.bridge.invocations().map((c) => [c.command, c.args]);
  assert.deepEqual(invoked, [
    ['i18n', {}], ['export_day', {}], ['notices', {}], ['format_disk', {}], ['views', 'day'], ['calibrate', {}],
  ]);
  await view.close();
});

test('events reach listeners in the order sent, translated, while a reply is held', async () => {
  const held = deferred();
  const view = await harness.open('tests/pages/i18n-probe.html', {
    waitReady: false,
    locale: 'en',
    handlers: { set_settings: () => held.promise },
  });
  await view.page.evaluate(async () => {
    window.seen = [];
    await window.zuvo.listen('session', (e) => window.seen.push([e.event, e.payload]));
    const unlisten = await window.zuvo.listen('perf', (e) => window.seen.push([e.event, e.payload]));
    window.unlistenPerf = unlisten;
    window.reply = window.zuvo.invoke('set_settings', { settings: {} }).then((v) => window.seen.push(['reply', v]));
  });
  await view.bridge.waitForInvocations('set_settings');
  await view.bridge.emit('session', { type: 'nudge', title: 'まばたきが減っています' });
  await view.bridge.emit('perf', { inferMs: 12.5, fps: 15 });
  await view.page.evaluate(() => window.unlistenPerf());
  await view.bridge.emit('perf', { inferMs: 1, fps: 1 });
  held.resolve({ ok: 1 });
  await view.page.waitForFunction(() => window.seen.length === 3, null, { timeout: WAIT_MS });
  const seen = await view.page.evaluate(() => window.seen);
  assert.deepEqual(seen, [
    ['session', { type: 'nudge', title: "You're blinking less" }],
    ['perf', { inferMs: 12.5, fps: 15 }],
    ['reply', { ok: 1 }],
  ]);
  assert.ok(view.bridge.calls.some((c) => c.kind === 'unlisten' && c.event === 'perf'));
  await view.close();
});

test('a press on a drag region asks for a drag, a double press for maximise', async () => {
  const view = await harness.open('tests/pages/i18n-probe.html', { waitReady: false });
  await view.page.evaluate(() => {
    const bar = document.createElement('header');
    bar.id = 'bar';
    bar.dataset.zuvoDragRegion = '';
    bar.style.cssText = 'position:fixed;top:0;left:0;width:200px;height:40px;visibility:visible';
    bar.append(Object.assign(document.createElement('b'), { id: 'mark', textContent: 'Zuvo' }));
    document.documentElement.append(bar);
  });
  await view.page.mouse.click(150, 20);
  await view.bridge.waitFor((b) => b.calls.some((c) => c.kind === 'drag'), { what: 'a drag' });
  await view.page.mouse.click(150, 20, { button: 'right' });
  await view.page.mouse.dblclick(150, 20);
  await view.bridge.waitFor((b) => b.calls.some((c) => c.kind === 'maximise'), { what: 'a maximise' });
  await view.page.mouse.click(300, 300);
  const kinds = view.bridge.calls.filter((c) => ['drag', 'maximise'].includes(c.kind)).map((c) => c.kind);
  // The first press of a double press is a press of its own.
  assert.deepEqual(kinds, ['drag', 'drag', 'maximise']);
  await view.close();
});

test('a fetch of the preview scheme is answered by the test with X-Seq', async () => {
  const view = await harness.open('tests/pages/i18n-probe.html', { waitReady: false });
  view.bridge.preview = (url) => (url.endsWith('n=2') ? { status: 200, seq: 42, body: Buffer.from([0xff, 0xd8, 0xff, 0xd9]) } : null);
  const got = await view.page.evaluate(async () => {
    const url = window.zuvo.schemeUrl('latest', 'zozodived');
    const none = await fetch(`${url}?n=1`, { cache: 'no-store' });
    const frame = await fetch(`${url}?n=2`, { cache: 'no-store' });
    return [none.status, frame.status, frame.headers.get('X-Seq'), (await frame.arrayBuffer()).byteLength];
  });
  assert.deepEqual(got, [204, 200, '42', 4]);
  await view.close();
});
