// The page's analysis (torrenta.js and its .wasm, loaded in node) against
// torrenta on every specification file of the test cases and examples, each
// with every output switched on: the JSON results, the CSV, the tables, the
// SVG plot and the report (but for its date) byte for byte the same.  The
// two builds compute every double alike only when both evaluate the same
// elementary functions and the same constants: a last-bit difference
// anywhere in a fit shows here.
//
//   TORRENTA_WEB_DIST   the built page (default web/dist)
//   TORRENTA_BIN_DIR    the folder of torrenta (default build)
import {describe, test} from 'node:test';
import assert from 'node:assert/strict';
import {spawnSync} from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import {createRequire} from 'node:module';
import {fileURLToPath} from 'node:url';

const top = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const dist = path.resolve(process.env.TORRENTA_WEB_DIST || path.join(top, 'web/dist'));
const bin = path.resolve(process.env.TORRENTA_BIN_DIR || path.join(top, 'build'));
const OUTPUTS = {report: '.out', csv: '.csv', json: '.json', svg: '.svg', quantiles: '.quantiles.csv', peaks: '.peaks.csv'};
const undated = (text) => text.replace(/^ {30,}\w{3} \w{3} [ \d]\d \d\d:\d\d:\d\d \d{4} *$/m, '<date>');

function specFiles(dir) {
  return fs.readdirSync(dir, {withFileTypes: true}).flatMap((e) => {
    const p = path.join(dir, e.name);
    if (e.isDirectory()) return specFiles(p);
    return e.name.endsWith('.spc') ? [p] : [];
  });
}

// A case: its specification file with every output asked for, and its data file.
function caseTexts(specPath) {
  const spec = fs.readFileSync(specPath, 'latin1') + 'CSV YES\nPLOT YES\nJSON YES\nTABLES YES\n';
  const dataName = spec.match(/^I\s+(\S+)/m)[1];
  return {spec, dataName, data: fs.readFileSync(path.join(path.dirname(specPath), dataName), 'latin1')};
}

function nativeOutputs(c) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'torrenta-every-case-'));
  fs.writeFileSync(path.join(dir, 'case.spc'), c.spec, 'latin1');
  fs.writeFileSync(path.join(dir, c.dataName), c.data, 'latin1');
  const run = spawnSync(path.join(bin, 'torrenta'), ['case.spc'], {cwd: dir, encoding: 'latin1'});
  const out = {status: run.status};
  for (const [k, ext] of Object.entries(OUTPUTS)) {
    const f = path.join(dir, 'case' + ext);
    out[k] = fs.existsSync(f) ? fs.readFileSync(f, 'latin1') : null;
  }
  fs.rmSync(dir, {recursive: true, force: true});
  return out;
}

describe('the page computes what torrenta computes', async () => {
  const require = createRequire(import.meta.url);
  const createTorrenta = require(path.join(dist, 'torrenta.js'));
  const module = await createTorrenta({wasmBinary: fs.readFileSync(path.join(dist, 'torrenta.wasm'))});
  const cases = ['tests', 'examples'].flatMap((d) => specFiles(path.join(top, d))).sort();
  assert.ok(cases.length > 0);

  for (const specPath of cases) {
    test(path.relative(top, specPath), () => {
      const c = caseTexts(specPath);
      const native = nativeOutputs(c);
      const page = module.analyse(c.spec, c.data, 'case.spc');
      assert.equal(page.status, native.status, page.message);
      for (const [k, ext] of Object.entries(OUTPUTS)) {
        const text = Buffer.from(page[k]).toString('latin1');
        if (native[k] === null) continue;  // a stopped run writes what it has
        assert.equal(k === 'report' ? undated(text) : text, k === 'report' ? undated(native[k]) : native[k],
          `the ${ext} output differs`);
      }
    });
  }
});
