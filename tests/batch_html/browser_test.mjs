// The index page of torrenta-batch --html in the system's chromium, driven
// through its DevTools protocol: the page loads nothing from the network,
// shows every gauge of the region of make_region.sh, sorts by a text
// column and by a number column (by mouse and by keyboard, aria-sort on
// the sorted heading, empty cells last), filters by station, and its plot
// link opens the gauge's plot.  A screenshot of the page is kept.
//
// usage: node browser_test.mjs PAGE SCREENSHOT
import { chromium } from 'playwright-core';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { pathToFileURL } from 'node:url';

const [page_file, screenshot] = process.argv.slice(2);
const executablePath = process.env.CHROMIUM || '/usr/bin/chromium';
const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'torrenta-html-profile-'));

// The stations in the order of the summary (the order of the files).
const stations = ['Missing Creek', 'Fork <b> & "Co" Creek', 'Unused Creek', 'Warned Creek',
                  'Willow Fork near Alder Springs (synthetic example)'];

let failures = 0;
let passes = 0;
async function check(name, body) {
  try {
    await body();
    ++passes;
    console.log(`ok     ${name}`);
  } catch (e) {
    ++failures;
    console.log(`FAILED ${name}\n${e.stack || e}`);
  }
}

const context = await chromium.launchPersistentContext(profile, {
  executablePath,
  headless: true,
  args: ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
         '--disable-component-update', '--disable-sync'],
  viewport: { width: 1400, height: 900 },
});
try {
  const outside = [];
  await context.route('**/*', (route) => {
    const url = route.request().url();
    if (url.startsWith('file:')) return route.continue();
    outside.push(url);
    return route.abort();
  });
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  page.on('console', (m) => { if (m.type() === 'error') errors.push(m.text()); });
  await page.goto(pathToFileURL(path.resolve(page_file)).href);

  const column = (name) => page.$$eval(`#summary thead th`, (ths, name) => {
    const i = ths.findIndex((th) => th.dataset.col === name);
    return [...document.querySelectorAll('#summary tbody tr')].map((r) => r.cells[i].textContent);
  }, name);
  const sorted = () => page.$$eval('#summary thead th[aria-sort]', (ths) => ths.map((th) => [th.dataset.col,
                                                                                             th.getAttribute('aria-sort')]));

  await check('every gauge in the order of the summary, names as text', async () => {
    assert.deepEqual(await column('station'), stations);
    assert.equal(await page.locator('#summary b').count(), 0);
  });

  await check('warned and failed rows marked, flags as labels', async () => {
    const marks = await page.$$eval('#summary tbody tr', (rows) => rows.map((r) => r.className));
    assert.deepEqual(marks, ['failed', '', 'warned', 'warned', '']);
    assert.deepEqual(await page.locator('#summary .flag').allTextContents(), ['peaks_not_used', 'limits_adjusted', 'uncomputed', 'wide_limits']);
  });

  await check('a text column sorts as text, ascending then descending', async () => {
    await page.locator('th[data-col=station] button').click({timeout: 3000});
    assert.deepEqual(await column('station'), [...stations].sort((a, b) => a.localeCompare(b)));
    assert.deepEqual(await sorted(), [['station', 'ascending']]);
    await page.locator('th[data-col=station] button').click({timeout: 3000});
    assert.deepEqual(await column('station'), [...stations].sort((a, b) => b.localeCompare(a)));
    assert.deepEqual(await sorted(), [['station', 'descending']]);
  });

  // The skews: -0.1509 (Fork, Willow), -0.1680 (Unused), 7.61 (Warned),
  // none (Missing): as texts -0.15 would come before -0.16.
  await check('a number column sorts by value from the keyboard, empty last both ways', async () => {
    await page.getByRole('button', { name: 'skew', exact: true }).focus();
    await page.keyboard.press('Enter');
    assert.deepEqual(await sorted(), [['skew', 'ascending']]);
    assert.deepEqual(await column('station'), [stations[2], stations[1], stations[4], stations[3], stations[0]]);
    await page.keyboard.press('Space');
    assert.deepEqual(await sorted(), [['skew', 'descending']]);
    assert.deepEqual(await column('station'), [stations[3], stations[1], stations[4], stations[2], stations[0]]);
  });

  await check('the filter keeps the stations holding its text', async () => {
    await page.fill('#filter', 'creek');
    const shown = await page.$$eval('#summary tbody tr', (rows) => rows.filter((r) => !r.hidden).length);
    assert.equal(shown, 4);
    await page.fill('#filter', '');
  });

  await page.locator('th[data-col=station] button').click();
  await page.$eval('.wrap', (w) => { w.scrollLeft = 0; });
  await page.screenshot({ path: screenshot, fullPage: false });

  await check('the plot link of a gauge opens its plot', async () => {
    const row = page.locator('#summary tbody tr', { hasText: 'Unused Creek' });
    const link = row.getByRole('link', { name: 'plot', exact: true });
    assert.equal(await link.getAttribute('href'), '../region/unused.svg');
    await link.click();
    await page.waitForURL(/unused\.svg$/);
    assert.equal(await page.evaluate(() => document.documentElement.localName), 'svg');
    assert.ok(await page.evaluate(() => document.documentElement.getBBox().width > 0));
    await page.goBack();
  });

  await check('the report link of a gauge opens its report', async () => {
    const link = page.locator('#summary tbody tr', { hasText: 'Willow Fork' }).getByRole('link', { name: 'report' });
    assert.equal(await link.getAttribute('href'), '../region/willow_fork.out');
    await link.click();
    await page.waitForURL(/willow_fork\.out$/);
    assert.match(await page.evaluate(() => document.body.innerText), /Willow Fork near Alder Springs/);
    await page.goBack();
  });

  await check('nothing asked of the network, no script error', async () => {
    assert.deepEqual(outside, []);
    assert.deepEqual(errors, []);
  });
} finally {
  await context.close();
  fs.rmSync(profile, { recursive: true, force: true });
}
console.log(`${passes} passed, ${failures} failed`);
process.exit(failures === 0 ? 0 : 1);
