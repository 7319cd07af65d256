// The web page in Debian's headless chromium, against torrenta-import and
// torrenta run on the same files: the bundled Wabash peak file dropped on
// the page, settings changed in the form, downloads, a malformed file.
//
//   TORRENTA_WEB_DIST   the built page (default web/dist)
//   TORRENTA_BIN_DIR    the folder of torrenta and torrenta-import (default build)
//   TORRENTA_WEB_SHOTS  where the screenshots are kept (default build/web-screenshots)
//   CHROMIUM            the browser (default /usr/bin/chromium)
import {after, before, describe, test} from 'node:test';
import assert from 'node:assert/strict';
import {execFileSync, spawnSync} from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import {fileURLToPath} from 'node:url';
import {chromium} from 'playwright-core';
import {serve} from './server.mjs';

const top = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const dist = path.resolve(process.env.TORRENTA_WEB_DIST || path.join(top, 'web/dist'));
const bin = path.resolve(process.env.TORRENTA_BIN_DIR || path.join(top, 'build'));
const shots = path.resolve(process.env.TORRENTA_WEB_SHOTS || path.join(bin, 'web-screenshots'));
const wabash = path.join(top, 'examples/wabash_lafayette.rdb');
const CHROMIUM_FLAGS = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync'];

function tempDir(name) { return fs.mkdtempSync(path.join(os.tmpdir(), `torrenta-web-${name}-`)); }

// torrenta-import and torrenta in a folder of their own, on the file's own
// name: the outputs and the console lines (standard output) of each.
function importAndAnalyse(rdbPath, site) {
  const dir = tempDir('native');
  const name = path.basename(rdbPath);
  fs.copyFileSync(rdbPath, path.join(dir, name));
  const imp = spawnSync(path.join(bin, 'torrenta-import'), [name, '--csv', '--plot', '--json', '--tables'],
    {cwd: dir, encoding: 'utf8'});
  if (imp.status !== 0) return {dir, importStatus: imp.status, importErr: imp.stderr};
  const spec = site ? `${site}.spc` : fs.readdirSync(dir).find((f) => f.endsWith('.spc'));
  return Object.assign({importStatus: 0}, analyseNative(dir, spec));
}
function analyseNative(dir, spec) {
  const run = spawnSync(path.join(bin, 'torrenta'), [spec], {cwd: dir, encoding: 'utf8'});
  const base = spec.replace(/\.[^.]*$/, '');
  const read = (ext) => fs.existsSync(path.join(dir, base + ext)) ? fs.readFileSync(path.join(dir, base + ext)) : null;
  return {dir, status: run.status, stdout: run.stdout, stderr: run.stderr, report: read('.out'), csv: read('.csv'), json: read('.json'),
    svg: read('.svg'), quantiles: read('.quantiles.csv'), peaks: read('.peaks.csv')};
}

// The date of the report's heading (the time of the run) as a mark.
const undated = (text) => text.toString('latin1').replace(/^ {30,}\w{3} \w{3} [ \d]\d \d\d:\d\d:\d\d \d{4} *$/m, '<date>');

// Every output of the page byte for byte as torrenta writes it for the same
// files (the report but for the date and time of its run): the page's build
// computes the same doubles to the last bit.
function assertSameOutputs(pageOut, native, what) {
  assert.equal(native.status, 0, native.stdout);
  assert.equal(undated(pageOut.report), undated(native.report), `${what}: report`);
  for (const [k, name] of [['csv', 'CSV'], ['svg', 'SVG plot'], ['json', 'JSON results'],
    ['quantiles', 'quantile table'], ['peaks', 'table of the years']]) {
    assert.ok(pageOut[k].equals(native[k]), `${what}: ${name} not byte-identical`);
  }
}

function median(xs) {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
}

describe('the web page', () => {
  let server, url, context, page, userData;
  const errors = [];

  before(async () => {
    assert.ok(fs.existsSync(path.join(dist, 'torrenta.wasm')), `no built page in ${dist}`);
    fs.mkdirSync(shots, {recursive: true});
    ({server, url} = await serve(dist));
    userData = tempDir('profile');
    context = await chromium.launchPersistentContext(userData, {
      executablePath: process.env.CHROMIUM || '/usr/bin/chromium', headless: true, args: CHROMIUM_FLAGS,
      viewport: {width: 1280, height: 900}, acceptDownloads: true});
    page = context.pages()[0] || await context.newPage();
    page.on('pageerror', (e) => errors.push(e.message));
    // Nothing but the page's own server is asked for anything.
    await context.route((u) => !u.href.startsWith(url), (route) => {
      errors.push(`request outside the page: ${route.request().url()}`);
      return route.abort();
    });
  });

  after(async () => {
    if (context) await context.close();
    if (server) server.close();
    if (userData) fs.rmSync(userData, {recursive: true, force: true});
  });

  // The results of the analyses that the action starts, once no other one
  // follows: a field left by the action (its change event on blur) can start
  // one more after the page's 250 ms pause, whose results would replace the
  // download buttons under the test's clicks.
  async function resultsAfter(action) {
    const settled = () => page.evaluate(() => window.torrentaTimings.runs.length);
    const finished = (n) => page.waitForFunction((k) => window.torrentaTimings.runs.length > k &&
      !/Analysing/.test(document.getElementById('status').textContent), n, {timeout: 120000});
    const runs = await settled();
    await action();
    await finished(runs);
    for (let n = await settled(); ; n = await settled()) {
      await page.waitForTimeout(600);
      if (await settled() === n &&
          !/Analysing/.test(await page.textContent('#status'))) break;
      await finished(n);
    }
  }

  async function download(name) {
    const [d] = await Promise.all([page.waitForEvent('download'),
      page.click(`#downloads button[data-name="${name}"]`)]);
    assert.equal(d.suggestedFilename(), name);
    return fs.readFileSync(await d.path());
  }
  async function pageOutputs(base) {
    const out = {};
    for (const [k, ext] of [['report', '.out'], ['csv', '.csv'], ['json', '.json'], ['svg', '.svg'],
      ['quantiles', '.quantiles.csv'], ['peaks', '.peaks.csv']]) out[k] = await download(base + ext);
    return out;
  }

  async function dropFiles(files) {
    const payload = files.map((f) => ({name: path.basename(f), data: fs.readFileSync(f).toString('base64')}));
    await page.evaluate((items) => {
      const dt = new DataTransfer();
      for (const it of items) {
        const bytes = Uint8Array.from(atob(it.data), (c) => c.charCodeAt(0));
        dt.items.add(new File([bytes], it.name));
      }
      document.getElementById('drop').dispatchEvent(new DragEvent('drop', {dataTransfer: dt, bubbles: true, cancelable: true}));
    }, payload);
  }

  test('the Wabash peak file dropped on the page gives the results of torrenta-import and torrenta', async () => {
    const start = Date.now();
    await page.goto(url);
    await page.waitForFunction(() => window.torrentaTimings.ready !== null);
    const loaded = Date.now();
    await resultsAfter(() => dropFiles([wabash]));
    const shown = Date.now();
    const native = importAndAnalyse(wabash);
    assertSameOutputs(await pageOutputs('03335500'), native, 'Wabash as imported');
    assert.ok((await download('03335500.spc')).equals(fs.readFileSync(path.join(native.dir, '03335500.spc'))));
    assert.ok((await download('03335500.dat')).equals(fs.readFileSync(path.join(native.dir, '03335500.dat'))));
    assert.match(await page.textContent('#status'), /WABASH RIVER AT LAFAYETTE/);
    assert.equal(await page.locator('#frequency tbody tr').count(), 15);
    await page.screenshot({path: path.join(shots, 'wabash-wide.png'), fullPage: true});
    console.log(`# page load to worker ready ${loaded - start} ms, drop to first results ${shown - loaded} ms`);
  });

  test('a changed skew option and threshold row give the results of torrenta on the files the page writes', async () => {
    await page.fill('#genskew', '-0.1');
    await page.fill('#skewsd', '0.3');
    await resultsAfter(() => page.selectOption('#skewopt', 'WEIGHTED'));
    await resultsAfter(() => page.fill('#thresholds tbody tr:nth-child(3) td:nth-child(1) input', '1910'));
    const spec = (await download('03335500.spc')).toString('latin1');
    assert.match(spec, /^SKEWOPT WEIGHTED$/m);
    assert.match(spec, /^GENSKEW -0\.1$/m);
    assert.match(spec, /^THRESHOLD 1910 2019 0 1e\+99$/m);
    assert.match(spec, /^# Annual peaks of USGS 03335500/);  // the import's lines stay
    const dir = tempDir('rerun');
    fs.writeFileSync(path.join(dir, '03335500.spc'), spec, 'latin1');
    fs.writeFileSync(path.join(dir, '03335500.dat'), await download('03335500.dat'));
    const native = analyseNative(dir, '03335500.spc');
    assertSameOutputs(await pageOutputs('03335500'), native, 'Wabash, weighted skew');
    const json = JSON.parse(native.json.toString());
    assert.equal(json.settings.skew_option, 'WEIGHTED');
    assert.equal(json.thresholds[2].begin_year, 1910);
  });

  test('the GB test and the historical rows of the import', async () => {
    await resultsAfter(() => page.check('input[name="lotest"][value="GB"]'));
    await resultsAfter(() => page.click('#hist-use'));
    const spec = (await download('03335500.spc')).toString('latin1');
    assert.match(spec, /^BEGYEAR 1829$/m);
    assert.match(spec, /^THRESHOLD 1829 1900 190000 1e\+99$/m);
    assert.match(spec, /^LOTYPE GB$/m);
    const dir = tempDir('historic');
    fs.writeFileSync(path.join(dir, '03335500.spc'), spec, 'latin1');
    fs.writeFileSync(path.join(dir, '03335500.dat'), await download('03335500.dat'));
    const native = analyseNative(dir, '03335500.spc');
    assertSameOutputs(await pageOutputs('03335500'), native, 'Wabash, historical period');
    assert.equal(JSON.parse(native.json.toString()).settings.begin_year, 1829);
  });

  test('every control has a label, and the page fits a narrow window', async () => {
    const unnamed = await page.evaluate(() => Array.from(document.querySelectorAll('input, select, button'))
      .filter((el) => el.offsetParent !== null || el.id === 'files')
      .filter((el) => !(el.labels && el.labels.length) && !el.getAttribute('aria-label') && !el.textContent.trim())
      .map((el) => el.outerHTML));
    assert.deepEqual(unnamed, []);
    await page.setViewportSize({width: 380, height: 800});
    const overflow = await page.evaluate(() => document.documentElement.scrollWidth - window.innerWidth);
    assert.ok(overflow <= 0, `the page is ${overflow} px wider than the window`);
    await page.screenshot({path: path.join(shots, 'wabash-narrow.png'), fullPage: true});
    await page.setViewportSize({width: 1280, height: 900});
  });

  test('a peak file of three sites: the site chosen with the keyboard', async () => {
    const three = path.join(top, 'tests/import/data/three-sites.rdb');
    await resultsAfter(() => page.setInputFiles('#files', three));
    assert.equal(await page.isVisible('#site'), true);
    assert.equal(await page.locator('#site option').count(), 3);
    await page.focus('#site');
    await resultsAfter(() => page.keyboard.press('ArrowDown'));
    assert.match(await page.textContent('#status'), /BIRCH RUN AT MILLTOWN/);
    assertSameOutputs(await pageOutputs('01230002'), importAndAnalyse(three, '01230002'), 'three sites, the second');
  });

  test('a malformed file shows the message of the executable, and the page stays usable', async () => {
    const dir = tempDir('bad');
    const bad = path.join(dir, 'bad_peaks.rdb');
    fs.writeFileSync(bad, fs.readFileSync(wabash, 'latin1').replace(/\t190000\t/, '\t19O000\t'), 'latin1');
    const native = importAndAnalyse(bad);
    assert.equal(native.importStatus, 1);
    const message = native.importErr.trim().split('\n').pop();
    assert.match(message, /^torrenta-import: bad_peaks\.rdb, line \d+: /);
    await page.setInputFiles('#files', bad);
    await page.waitForFunction(() => !document.getElementById('error').hidden);
    assert.equal((await page.textContent('#error')).trim(), message);
    await page.screenshot({path: path.join(shots, 'malformed.png')});

    // A specification file that torrenta stops on: its message too.
    const spec = path.join(dir, 'broken.spc');
    fs.writeFileSync(spec, 'I broken.dat\nBEGYEAR 1901\nENDYEAR 20x9\nTHRESHOLD 1901 2019 0 1e99\n');
    fs.writeFileSync(path.join(dir, 'broken.dat'), 'Q 1901 30800\nQ 1902 32000\n');
    const stopped = analyseNative(dir, 'broken.spc');
    assert.equal(stopped.status, 1);
    await resultsAfter(() => page.setInputFiles('#files', [spec, path.join(dir, 'broken.dat')]));
    const shownText = (await page.textContent('#error')).trim();
    assert.ok(shownText.length > 0 && stopped.stderr.includes(shownText), `${shownText}\n---\n${stopped.stderr}`);

    await resultsAfter(() => page.setInputFiles('#files', wabash));
    assert.equal(await page.isHidden('#error'), true);
    assert.match(await page.textContent('#status'), /WABASH RIVER AT LAFAYETTE/);
  });

  test('timings: the analysis in the browser and in the executable', async () => {
    const runs = 7;
    // The page's own worker, on the record it holds: the same analysis again and again.
    const times = [];
    for (let i = 0; i < runs; ++i) {
      await resultsAfter(() => page.fill('#begyear', i % 2 ? '1901' : '1901 '));
      times.push(await page.evaluate(() => window.torrentaTimings.runs[window.torrentaTimings.runs.length - 1]));
    }
    const native = importAndAnalyse(wabash);
    const nativeTimes = [];
    for (let i = 0; i < runs; ++i) {
      fs.readdirSync(native.dir).filter((f) => !/\.(spc|dat|rdb)$/.test(f)).forEach((f) => fs.rmSync(path.join(native.dir, f)));
      const t0 = process.hrtime.bigint();
      execFileSync(path.join(bin, 'torrenta'), ['03335500.spc'], {cwd: native.dir, stdio: 'ignore'});
      nativeTimes.push(Number(process.hrtime.bigint() - t0) / 1e6);
    }
    const wasm = fs.statSync(path.join(dist, 'torrenta.wasm')).size;
    console.log(`# analysis of Wabash, median of ${runs}: browser ${median(times).toFixed(0)} ms, ` +
      `executable ${median(nativeTimes).toFixed(0)} ms; torrenta.wasm ${wasm} bytes`);
    assert.deepEqual(errors, []);
  });
});
