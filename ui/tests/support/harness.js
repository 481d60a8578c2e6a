// Opens the shipped pages in Debian's chromium, served like the shell serves them, with the
// stub bridge injected before any page script. One harness per test file:
//
//   const harness = await startHarness();
//   const view = await harness.open('settings.html', { locale: 'en', snapshot: makeSnapshot() });
//   await view.ready();                       // the page marked itself translated
//   await view.bridge.waitForInvocations('set_settings');
//   view.assertClean();                       // no script error, no ui_report of an error
//   await harness.close();
import { chromium } from 'playwright-core';
import { startPageServer } from './server.js';
import { StubBridge } from './bridge.js';
import { loadDictionary } from './dictionaries.js';
import { makeSnapshot } from './fixtures.js';
import { CHROMIUM } from './chromium.js';

export { CHROMIUM };

// Generous: CI runs on two cores beside other work.
export const WAIT_MS = 60000;

// Playwright gives every launch a fresh, temporary user-data folder of its own.
export async function startHarness() {
  const server = await startPageServer();
  const browser = await chromium.launch({
    executablePath: CHROMIUM,
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-background-networking'],
    timeout: WAIT_MS,
  });
  const contexts = new Set();

  // Opens `path` (e.g. "settings.html") in a fresh browser context.
  // options:
  //   locale        language code the stub's `i18n` answers with ("ja" by default)
  //   platform      the `platform` of `i18n` ("linux" by default; null sends null)
  //   dictionary    the `strings` to send (default: zuvo-core/translations/<locale>.json)
  //   snapshot      the `snapshot` answer (default: makeSnapshot())
  //   handlers      more command handlers (see StubBridge.answer)
  //   colorScheme   "light" | "dark"; reducedMotion "reduce" | "no-preference"
  //   viewport      { width, height } (default 600 × 720, the settings window)
  //   timezoneId    the page's time zone ("UTC" by default)
  //   clock         true, or { time }: install playwright's fake clock before the page loads
  //   waitReady     false to skip waiting for data-i18n="ready"
  async function open(path, options = {}) {
    const locale = options.locale ?? 'ja';
    const context = await browser.newContext({
      viewport: options.viewport ?? { width: 600, height: 720 },
      colorScheme: options.colorScheme ?? 'light',
      reducedMotion: options.reducedMotion ?? 'no-preference',
      deviceScaleFactor: 1,
      timezoneId: options.timezoneId ?? 'UTC',
    });
    context.setDefaultTimeout(WAIT_MS);
    contexts.add(context);
    const page = await context.newPage();
    const snapshot = options.snapshot ?? makeSnapshot();
    const bridge = new StubBridge({
      locale,
      dictionary: options.dictionary ?? loadDictionary(locale),
      platform: options.platform === undefined ? 'linux' : options.platform,
      handlers: { snapshot: () => snapshot, ...(options.handlers ?? {}) },
    });
    await bridge.attach(page);

    const errors = []; // uncaught script errors and console errors (CSP refusals among them)
    page.on('pageerror', (error) => errors.push(`pageerror: ${error.message}`));
    page.on('console', (msg) => {
      // Failed loads are counted once, by their response, below.
      if (msg.type() === 'error' && !msg.text().startsWith('Failed to load resource')) errors.push(`console: ${msg.text()}`);
    });
    page.on('response', (response) => {
      // The browser's own favicon probe is no page's doing (the pages name no icon).
      if (response.status() >= 400 && !response.url().endsWith('/favicon.ico')) {
        errors.push(`response ${response.status()}: ${response.url()}`);
      }
    });
    page.on('requestfailed', (request) => {
      errors.push(`request failed: ${request.url()} (${request.failure()?.errorText})`);
    });

    if (options.clock) {
      await page.clock.install(typeof options.clock === 'object' ? options.clock : {});
    }
    await page.goto(`${server.origin}/${path}`);

    const view = {
      page,
      bridge,
      errors,
      server,
      // Waits until the page has translated its markup and revealed itself.
      ready: () => page.waitForFunction(() => document.documentElement.dataset.i18n === 'ready', null, { timeout: WAIT_MS }),
      // Stops the fake clock (installed with the `clock` option), which otherwise keeps
      // flowing with real time; afterwards only page.clock.runFor moves it.
      async pauseClock() {
        // On a loaded machine more than the second may pass between reading the page's time
        // and pausing it ("Cannot fast-forward to the past"): read it again and retry.
        for (let attempt = 1; ; attempt += 1) {
          const now = await page.evaluate(() => Date.now());
          try {
            await page.clock.pauseAt(now + 1000);
            return;
          } catch (error) {
            if (attempt >= 10 || !String(error).includes('to the past')) throw error;
          }
        }
      },
      // Reloads through the page's own listener: sends "locale-changed" and waits for the
      // new document to be ready.
      async changeLocale(newLocale) {
        bridge.setLanguage(newLocale, loadDictionary(newLocale));
        const reloaded = page.waitForEvent('load', { timeout: WAIT_MS });
        await bridge.emit('locale-changed', newLocale);
        await reloaded;
        await view.ready();
      },
      // Throws when the page hit a script error or reported one with ui_report. Reports
      // that only say a page is ready are fine (pass them in `allowedReports`).
      assertClean(allowedReports = []) {
        const badReports = bridge.reports.filter((r) => !allowedReports.some((ok) => (ok instanceof RegExp ? ok.test(r) : ok === r)));
        if (errors.length || badReports.length) {
          throw new Error(`page was not clean:\n${[...errors, ...badReports.map((r) => `ui_report: ${r}`)].join('\n')}`);
        }
      },
      close: async () => {
        contexts.delete(context);
        await context.close();
      },
    };
    if (options.waitReady !== false) await view.ready();
    return view;
  }

  async function close() {
    for (const context of contexts) await context.close().catch(() => {});
    await browser.close().catch(() => {});
    await server.close();
  }

  return { browser, server, open, close };
}
