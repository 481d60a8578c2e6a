// The research notes of the main window against the stub bridge: grouped by level in level
// order, lines without text left out, sources opened through open_source with their
// position, and the routines' evidence links that open, scroll to and highlight a note.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startHarness } from './support/harness.js';
import { hasKana } from './support/dictionaries.js';
import { openMain, READY_REPORT } from './support/main-page.js';
import { evidenceFixture, runningSnapshot } from './support/care.js';
import { ROUTINES } from './support/fixtures.js';

let harness;
before(async () => { harness = await startHarness(); });
after(async () => { await harness?.close(); });

function openNotes(options = {}) {
  return openMain(harness, {
    snapshot: runningSnapshot(), evidence: evidenceFixture(), ...options,
    handlers: { open_source: () => true, ...options.handlers },
  });
}

const readNotes = (view) => view.page.evaluate(() => ({
  caveat: document.getElementById('evidenceCaveat').textContent,
  groups: [...document.querySelectorAll('#evidenceList > section.evidence-group')].map((group) => ({
    classes: group.className,
    label: group.querySelector(':scope > h3').textContent,
    items: [...group.querySelectorAll(':scope > article.evidence-item')].map((item) => ({
      id: item.id,
      topic: item.querySelector('h4').textContent,
      paragraphs: [...item.querySelectorAll(':scope > p')].map((p) => (p.classList.contains('evidence-line')
        ? `${p.querySelector('b').textContent}|${p.textContent.slice(p.querySelector('b').textContent.length)}` : p.textContent)),
      sources: [...item.querySelectorAll('.evidence-sources > button.source')].map((b) => `${b.textContent} <${b.title}>`),
    })),
  })),
}));

test('the notes are grouped by level in level order, with empty lines left out', async () => {
  const view = await openNotes();
  const notes = await readNotes(view);
  assert.equal(notes.caveat, '医療の代わりにはなりません。');
  assert.deepEqual(notes.groups.map((g) => [g.classes, g.label, g.items.map((i) => i.id)]), [
    ['evidence-group level-supported', '大きな研究や、公的な手引きがあること', ['ev-smile-mood', 'ev-smile-muscles']],
    ['evidence-group level-limited', '小さな研究があること', ['ev-blink-exercise', 'ev-facial-exercise']],
    ['evidence-group level-unproven', '確かめられていないこと', ['ev-neck-circles']],
  ]);
  const items = Object.fromEntries(notes.groups.flatMap((g) => g.items).map((i) => [i.id, i]));
  assert.deepEqual(items['ev-smile-mood'].paragraphs,
    ['わかっていること smile-mood', 'このアプリでは|使い方 smile-mood', '限界|限界 smile-mood']);
  assert.deepEqual(items['ev-smile-muscles'].paragraphs, ['わかっていること smile-muscles', 'このアプリでは|使い方 smile-muscles']);
  assert.deepEqual(items['ev-blink-exercise'].paragraphs, ['わかっていること blink-exercise', '限界|限界 blink-exercise']);
  assert.deepEqual(items['ev-neck-circles'].sources, [1, 2, 3].map((n) =>
    `著者 neck-circles ${n} <https://doi.org/10.1000/neck-circles.${n - 1}>`));
  assert.equal(items['ev-smile-muscles'].topic, '話題 smile-muscles');
  assert.equal(await view.page.locator('#ev-mystery').count(), 0, 'a note of an unknown level is not shown');
  await view.close();
});

test('a source button opens that source by its note and 0-based position', async () => {
  const view = await openNotes();
  await view.page.click('#evidence > summary');
  const clicks = [['facial-exercise', 0], ['facial-exercise', 2], ['neck-circles', 1], ['smile-mood', 0]];
  for (const [finding, index] of clicks) {
    await view.page.locator(`#ev-${finding} .evidence-sources > button.source`).nth(index).click();
  }
  await view.bridge.waitForInvocations('open_source', clicks.length);
  assert.deepEqual(view.bridge.invocations('open_source').map((c) => c.args), clicks.map(([finding, index]) => ({ finding, index })));
  await view.close();
});

test('an evidence link opens the notes, scrolls to the routine\'s first note and highlights it, every time', async () => {
  const view = await openNotes({ viewport: { width: 900, height: 500 } });
  await view.page.click('#care > summary');
  const flashes = () => view.page.evaluate(() => window.__flashes);
  await view.page.evaluate(() => {
    window.__flashes = [];
    document.addEventListener('animationstart', (e) => {
      if (e.animationName === 'ev-flash') window.__flashes.push(e.target.id);
    });
  });
  // The face routine's first note is smile-mood.
  const link = view.page.locator('.routine', { has: view.page.locator('[data-routine="face"]') }).locator('.routine-why button.link');
  await link.click();
  await view.page.waitForFunction(() => window.__flashes.length === 1);
  assert.equal(await view.page.evaluate(() => document.getElementById('evidence').open), true);
  await view.page.waitForFunction(() => {
    const top = document.getElementById('ev-smile-mood').getBoundingClientRect().top;
    return Math.abs(top - 16) < 2;
  }, null, { timeout: 60000 });
  await view.page.evaluate(() => window.scrollTo(0, 0));
  await link.click();
  await view.page.waitForFunction(() => window.__flashes.length === 2);
  assert.deepEqual(await flashes(), ['ev-smile-mood', 'ev-smile-mood']);
  await view.close();
});

test('a routine whose first note is missing opens the notes without scrolling or highlighting', async () => {
  const routines = [{ ...ROUTINES[0], findings: [] }, { ...ROUTINES[1], findings: ['no-such-note'] }];
  for (const routine of routines) {
    const view = await openNotes({ snapshot: runningSnapshot({ routines: [routine] }) });
    await view.page.click('#care > summary');
    const before = await view.page.evaluate(() => {
      document.querySelector('.routine-why button.link').scrollIntoView();
      return window.scrollY;
    });
    await view.page.evaluate(() => document.querySelector('.routine-why button.link').click());
    await view.page.waitForFunction(() => document.getElementById('evidence').open);
    const after = await view.page.evaluate(() => ({ y: window.scrollY, flashed: document.querySelectorAll('.flash').length }));
    assert.deepEqual(after, { y: before, flashed: 0 }, JSON.stringify(routine.findings));
    assert.deepEqual([...view.errors, ...view.bridge.reports.filter((r) => !READY_REPORT.test(r))], []);
    await view.close();
  }
});

test('notes from the back end go in as text, never as markup', async () => {
  const evidence = evidenceFixture();
  evidence.findings[0].topic = '<img src=x onerror="window.__owned=1">';
  evidence.findings[0].sources[0].cite = '<b>bold</b>';
  const view = await openNotes({ evidence });
  const got = await view.page.evaluate(() => ({
    owned: window.__owned ?? 0, topic: document.querySelector('#ev-smile-mood h4').textContent,
    images: document.querySelectorAll('#evidenceList img, #evidenceList .source b').length,
  }));
  assert.deepEqual(got, { owned: 0, topic: '<img src=x onerror="window.__owned=1">', images: 0 });
  await view.close();
});

test('the notes\' own labels are translated', async () => {
  for (const locale of ['en', 'zh-Hans', 'ko', 'de']) {
    const view = await openNotes({ locale, evidence: { ...evidenceFixture(), findings: evidenceFixture().findings.map((f) => ({ ...f, topic: 'T', known: 'K', usage: 'U', caveat: 'C' })) } });
    const labels = await view.page.evaluate(() => [...document.querySelectorAll('.evidence-line b, .routine-why button.link')].map((b) => b.textContent).join(' '));
    assert.ok(labels.length > 0 && !hasKana(labels), `${locale}: ${labels}`);
    await view.close();
  }
});
