// The page: reads the files given, keeps the settings form, asks the worker
// for the analysis whenever a setting changes, and shows the results.
'use strict';

const $ = (id) => document.getElementById(id);

// --- Texts as bytes ---------------------------------------------------------
// The files are kept as byte strings (one character per byte), so that a
// specification file written back differs from the one read only in the
// lines the form changed.
function byteString(bytes) {
  let s = '';
  for (let i = 0; i < bytes.length; i += 8192) s += String.fromCharCode.apply(null, bytes.subarray(i, i + 8192));
  return s;
}
function stringBytes(s) {
  const b = new Uint8Array(s.length);
  for (let i = 0; i < s.length; ++i) b[i] = s.charCodeAt(i) & 0xff;
  return b;
}
const utf8 = new TextDecoder('utf-8');

// --- The worker -------------------------------------------------------------
const worker = new Worker('worker.js');
const waiting = new Map();
let nextId = 1;
const workerReady = new Promise((resolve) => waiting.set(0, resolve));
worker.onmessage = (event) => {
  const done = waiting.get(event.data.id);
  waiting.delete(event.data.id);
  if (done) done(event.data);
};
function ask(request) {
  return new Promise((resolve) => {
    const id = nextId++;
    waiting.set(id, resolve);
    worker.postMessage(Object.assign({id}, request));
  });
}

// Timings, for the page's tests: worker ready, first results, each run.
const timings = {ready: null, firstResult: null, runs: []};
window.torrentaTimings = timings;
workerReady.then(() => { timings.ready = performance.now(); });

// --- State ------------------------------------------------------------------
// record: {specName, spec (byte string), dataName, data (byte string)} as read
// or imported; hint: the historical rows an import left commented out.
const state = {record: null, peakFile: null, result: null, specText: '', pending: false, running: false};

function showError(text) {
  const box = $('error');
  box.textContent = text;
  box.hidden = !text;
  if (text) {
    $('results').classList.add('stale');
    box.scrollIntoView({block: 'center'});
  }
}
function setStatus(text) { $('status').textContent = text; }

// --- Reading the files ------------------------------------------------------
function readBytes(file) {
  return file.arrayBuffer().then((b) => new Uint8Array(b));
}

function isPeakFile(name, text) {
  return /\.rdb$/i.test(name) || /^agency_cd\t/m.test(text);
}

// The keyword of a line of the specification file, upper case ("" for none).
function keywordOf(line) {
  const m = /^[ \t]*([^ \t,]+)/.exec(line);
  return m ? m[1].toUpperCase() : '';
}
function wordsOf(line) { return line.trim().split(/[ \t,]+/); }
function isSpecText(text) {
  return text.split('\n').some((l) => ['BEGYEAR', 'ENDYEAR', 'THRESHOLD', 'I', 'SKEWOPT'].includes(keywordOf(l)));
}
// The data file named by the I line, without quotes.
function dataNameOf(specText) {
  for (const line of specText.split('\n')) {
    if (keywordOf(line) !== 'I') continue;
    const rest = line.trim().slice(1).trim();
    const q = rest[0];
    if (q === '"' || q === '\'') return rest.slice(1, rest.indexOf(q, 1) > 0 ? rest.indexOf(q, 1) : undefined);
    return rest.split(/[ \t]/)[0].replace(/\r$/, '');
  }
  return '';
}

async function openFiles(fileList) {
  const files = Array.from(fileList);
  if (files.length === 0) return;
  showError('');
  const read = await Promise.all(files.map(async (f) => ({name: f.name, bytes: await readBytes(f)})));
  for (const f of read) f.text = byteString(f.bytes);
  const peak = read.find((f) => isPeakFile(f.name, f.text));
  if (peak) return openPeakFile(peak);
  const spec = read.find((f) => isSpecText(f.text));
  if (!spec) {
    showError(read.length === 1
      ? `${read[0].name}: neither an annual peak-flow (RDB) file nor a specification file`
      : 'None of these files is an annual peak-flow (RDB) file or a specification file');
    return;
  }
  const wanted = dataNameOf(spec.text);
  const others = read.filter((f) => f !== spec);
  const base = wanted.split('/').pop();
  const data = others.find((f) => f.name === base) || (others.length === 1 ? others[0] : null);
  if (!data) {
    showError(`Open the data file ${wanted || '(no I line)'} together with ${spec.name}`);
    return;
  }
  state.peakFile = null;
  $('site-row').hidden = true;
  $('source').textContent = `${spec.name} with the data file ${data.name}` +
    (wanted && base !== data.name ? ` (its I line names ${wanted})` : '');
  useRecord({specName: spec.name, spec: spec.text, dataName: wanted || data.name, data: data.text});
}

async function openPeakFile(file) {
  setStatus('Reading the peak file…');
  const answer = await ask({kind: 'import', bytes: file.bytes, name: file.name});
  const r = answer.result;
  if (r.error) {
    setStatus('');
    showError(r.error);
    return;
  }
  state.peakFile = {name: file.name, sites: r.sites, warnings: r.warnings};
  const select = $('site');
  select.textContent = '';
  r.sites.forEach((s, i) => {
    const o = document.createElement('option');
    o.value = String(i);
    o.textContent = s.error ? `${s.site} (cannot be imported)` : (s.station || s.site);
    select.appendChild(o);
  });
  $('site-row').hidden = r.sites.length < 2;
  chooseSite(0);
}

function chooseSite(i) {
  const s = state.peakFile.sites[i];
  $('site').value = String(i);
  if (s.error) {
    showError(s.error);
    return;
  }
  showError('');
  $('source').textContent = `${state.peakFile.name}: site ${s.site}` + (s.station ? `, ${s.station}` : '') +
    ` (imported as ${s.specName} and ${s.dataName})` +
    state.peakFile.warnings.map((w) => `\n${w}`).join('');
  useRecord({specName: s.specName, spec: byteString(s.spec), dataName: s.dataName, data: byteString(s.data)});
}

// --- The settings form ------------------------------------------------------
// The keywords the form writes; every other line of the file stays as it is.
const FORM_KEYWORDS = new Set(['BEGYEAR', 'ENDYEAR', 'THRESHOLD', 'GENSKEW', 'SKEWSD', 'SKEWMSE', 'SKEWOPT',
  'LOTYPE', 'LOTHRESH']);

function settingsOf(specText) {
  const s = {begyear: '', endyear: '', genskew: '', skewsd: '', skewopt: 'STATION', lotest: 'GB', lothresh: '',
    rows: [], hint: []};
  let lotype = 'GB';
  for (const raw of specText.split('\n')) {
    const line = raw.replace(/\r$/, '');
    const w = wordsOf(line);
    const key = keywordOf(line);
    if (key === 'BEGYEAR') s.begyear = w[1] || '';
    else if (key === 'ENDYEAR') s.endyear = w[1] || '';
    else if (key === 'THRESHOLD') s.rows.push(w.slice(1, 5));
    else if (key === 'GENSKEW') s.genskew = w[1] || '';
    else if (key === 'SKEWSD') s.skewsd = w[1] || '';
    else if (key === 'SKEWMSE') s.skewsd = String(Math.sqrt(Number(w[1])));
    else if (key === 'SKEWOPT') s.skewopt = (w[1] || '').toUpperCase();
    else if (key === 'LOTYPE') lotype = (w[1] || '').toUpperCase();
    else if (key === 'LOTHRESH') s.lothresh = w[1] || '';
    else {
      // Historical rows written commented out ("# THRESHOLD 1829 1900 190000 1e+99").
      const m = /^#\s*THRESHOLD\s+(\S+)\s+(\S+)\s+(\S+)\s+(\S+)/i.exec(line);
      if (m) s.hint.push([m[1], m[2], m[3], m[4]]);
    }
  }
  if (!['STATION', 'WEIGHTED', 'GENERALIZED'].includes(s.skewopt)) s.skewopt = 'WEIGHTED';
  s.lotest = s.lothresh ? 'THRESHOLD' : (lotype === 'MGBT' ? 'MGBT' : 'GB');
  return s;
}

function addThresholdRow(values) {
  const tbody = $('thresholds').tBodies[0];
  const tr = document.createElement('tr');
  const n = tbody.rows.length + 1;
  const names = ['First year', 'Last year', 'Lower threshold', 'Upper threshold'];
  names.forEach((label, k) => {
    const td = document.createElement('td');
    const input = document.createElement('input');
    input.value = values[k] || '';
    input.setAttribute('aria-label', `${label}, row ${n}`);
    input.inputMode = k < 2 ? 'numeric' : 'decimal';
    input.autocomplete = 'off';
    td.appendChild(input);
    tr.appendChild(td);
  });
  const td = document.createElement('td');
  const remove = document.createElement('button');
  remove.type = 'button';
  remove.textContent = 'Remove';
  remove.setAttribute('aria-label', `Remove row ${n}`);
  remove.addEventListener('click', () => {
    const next = tr.nextElementSibling || tr.previousElementSibling;
    tr.remove();
    relabelRows();
    (next ? next.querySelector('input') : $('add-row')).focus();
    settingsChanged();
  });
  td.appendChild(remove);
  tr.appendChild(td);
  tbody.appendChild(tr);
  return tr;
}

function relabelRows() {
  Array.from($('thresholds').tBodies[0].rows).forEach((tr, i) => {
    const inputs = tr.querySelectorAll('input');
    ['First year', 'Last year', 'Lower threshold', 'Upper threshold'].forEach((label, k) =>
      inputs[k].setAttribute('aria-label', `${label}, row ${i + 1}`));
    tr.querySelector('button').setAttribute('aria-label', `Remove row ${i + 1}`);
  });
}

function fillForm(s) {
  $('begyear').value = s.begyear;
  $('endyear').value = s.endyear;
  $('skewopt').value = s.skewopt;
  $('genskew').value = s.genskew;
  $('skewsd').value = s.skewsd;
  for (const r of document.querySelectorAll('input[name="lotest"]')) r.checked = r.value === s.lotest;
  $('lothresh').value = s.lothresh;
  $('thresholds').tBodies[0].textContent = '';
  for (const row of s.rows) addThresholdRow(row);
  $('hist-begin').value = '';
  $('hist-end').value = '';
  $('hist-threshold').value = '';
  const hint = $('hist-hint');
  hint.hidden = s.hint.length === 0;
  if (s.hint.length) {
    const years = s.hint.map((r) => (r[0] === r[1] ? r[0] : `${r[0]}–${r[1]}`)).join(', ');
    $('hist-use').textContent = `Add the historical rows the import found: ${years} above ${s.hint[0][2]}`;
    state.hint = s.hint;
  }
  updateLowOutlierField();
}

function updateLowOutlierField() {
  const own = document.querySelector('input[name="lotest"]:checked');
  $('lothresh').disabled = !own || own.value !== 'THRESHOLD';
}

function formLines() {
  const v = (id) => $(id).value.trim();
  const lines = [];
  let begin = v('begyear');
  const hb = v('hist-begin'), he = v('hist-end'), ht = v('hist-threshold');
  const historic = hb !== '' && ht !== '';
  if (historic && /^\d+$/.test(hb) && /^\d+$/.test(begin) && Number(hb) < Number(begin)) begin = hb;
  if (begin !== '') lines.push(`BEGYEAR ${begin}`);
  if (v('endyear') !== '') lines.push(`ENDYEAR ${v('endyear')}`);
  if (historic) {
    const end = he !== '' ? he : String(Number(v('begyear')) - 1);
    lines.push(`THRESHOLD ${hb} ${end} ${ht} 1e99`);
  }
  for (const tr of $('thresholds').tBodies[0].rows) {
    const cells = Array.from(tr.querySelectorAll('input')).map((i) => i.value.trim());
    if (cells.every((c) => c === '')) continue;
    lines.push(`THRESHOLD ${cells.map((c) => c || '?').join(' ')}`);
  }
  if (v('genskew') !== '') lines.push(`GENSKEW ${v('genskew')}`);
  if (v('skewsd') !== '') lines.push(`SKEWSD ${v('skewsd')}`);
  lines.push(`SKEWOPT ${$('skewopt').value}`);
  const test = (document.querySelector('input[name="lotest"]:checked') || {value: 'GB'}).value;
  if (test === 'THRESHOLD') lines.push(`LOTHRESH ${v('lothresh') || '?'}`);
  else lines.push(`LOTYPE ${test}`);
  return lines;
}

// The specification file of the form: the file's lines with those of the
// form's keywords replaced, where the first of them stood.
function specFromForm(text) {
  const lines = text.split('\n');
  const last = lines.length && lines[lines.length - 1] === '' ? lines.pop() : null;
  const out = [];
  let placed = false;
  for (const line of lines) {
    if (!FORM_KEYWORDS.has(keywordOf(line))) {
      out.push(line);
    } else if (!placed) {
      out.push(...formLines());
      placed = true;
    }
  }
  if (!placed) out.push(...formLines());
  if (last !== null) out.push(last);
  return out.join('\n');
}

function useRecord(record) {
  state.record = record;
  state.edited = false;
  fillForm(settingsOf(record.spec));
  $('settings').hidden = false;
  analyse();
}

let timer = null;
function settingsChanged() {
  state.edited = true;
  updateLowOutlierField();
  clearTimeout(timer);
  timer = setTimeout(analyse, 250);
}

// --- The analysis -----------------------------------------------------------
async function analyse() {
  if (!state.record) return;
  if (state.running) {
    state.pending = true;
    return;
  }
  state.running = true;
  const rec = state.record;
  const spec = state.edited ? specFromForm(rec.spec) : rec.spec;
  setStatus('Analysing…');
  const answer = await ask({kind: 'analyse', spec: stringBytes(spec), data: stringBytes(rec.data), specName: rec.specName});
  state.running = false;
  timings.runs.push(answer.ms);
  if (state.pending) {
    state.pending = false;
    analyse();
    return;
  }
  show(answer.result, spec, answer.ms);
}

function show(r, spec, ms) {
  const fitted = r.status === 0 || r.status === 6;
  if (!fitted) {
    showError(r.message || lastLine(r.console));
    setStatus('');
    return;
  }
  showError('');
  state.result = r;
  state.specText = spec;
  const d = JSON.parse(utf8.decode(r.json));
  renderResults(d, r);
  $('results').hidden = false;
  $('results').classList.remove('stale');
  setStatus(`Results of ${d.settings.station || d.settings.site || state.record.specName}: ${d.counts.observations} ` +
    `years of information, analysed in ${(ms / 1000).toFixed(2)} s` +
    (r.status === 6 ? '; some results could not be computed (see the warnings)' : ''));
  if (timings.firstResult === null) timings.firstResult = performance.now();
}

function lastLine(text) {
  const lines = (text || '').trim().split('\n');
  return lines[lines.length - 1].trim();
}

// --- Showing the results ----------------------------------------------------
const flowFormat = new Intl.NumberFormat('en-US', {maximumFractionDigits: 0});
function flow(v) {
  if (v === null || v === undefined) return '—';
  return Math.abs(v) >= 100 ? flowFormat.format(v) : String(Number(v.toPrecision(4)));
}
function num(v, digits) {
  return v === null || v === undefined ? '—' : Number(v).toFixed(digits);
}

function fillBody(table, rows) {
  const tbody = $(table).tBodies[0];
  tbody.textContent = '';
  for (const cells of rows) {
    const tr = document.createElement('tr');
    cells.forEach((c, k) => {
      const cell = document.createElement(k === 0 ? 'th' : 'td');
      if (k === 0) cell.scope = 'row';
      cell.textContent = c;
      tr.appendChild(cell);
    });
    tbody.appendChild(tr);
  }
}

let plotUrl = null;
function renderResults(d, r) {
  if (plotUrl) URL.revokeObjectURL(plotUrl);
  plotUrl = URL.createObjectURL(new Blob([r.svg], {type: 'image/svg+xml'}));
  $('plot').src = plotUrl;
  $('plot-caption').textContent = `Frequency plot of ${d.settings.station || d.settings.site || 'the gauge'}: ` +
    'the annual peaks at their plotting positions, the fitted curve and its confidence limits.';

  fillBody('frequency', d.estimates.map((e) => [String(e.aep), num(e.return_period, 2), flow(e.estimate),
    flow(e.at_site_estimate), flow(e.ci_low), flow(e.ci_high)]));
  const level = d.estimates.length ? d.estimates[0].confidence_level : null;
  $('frequency').caption.textContent = 'Flood quantiles' +
    (level ? ` with ${Math.round(level * 100)}-percent confidence limits` : '');

  const m = d.moments;
  fillBody('moments', [
    ['With the skew used', num(m.with_regional_skew.mean, 4), num(m.with_regional_skew.standard_deviation, 4),
      num(m.with_regional_skew.skew, 3)],
    ['At-site', num(m.at_site.mean, 4), num(m.at_site.standard_deviation, 4), num(m.at_site.skew, 3)]]);
  $('skew-mse').textContent = `Mean square error of the at-site skew: ${num(m.at_site_skew_mse, 4)}`;

  const labels = {first_retained_year: 'First year retained', period_years: 'Years in the period',
    observations: 'Years of information', years_without_information: 'Years without information',
    peaks: 'Peaks', peaks_not_used: 'Peaks not used', systematic_peaks: 'Systematic peaks',
    historic_peaks: 'Historic peaks'};
  const dl = $('counts');
  dl.textContent = '';
  for (const [k, v] of Object.entries(d.counts)) {
    const dt = document.createElement('dt');
    dt.textContent = labels[k] || k;
    const dd = document.createElement('dd');
    dd.textContent = v === null ? '—' : String(v);
    dl.append(dt, dd);
  }

  const lo = d.low_outliers;
  const method = lo.method ? lo.method[0].toUpperCase() + lo.method.slice(1) : 'Low-outlier test';
  $('low-summary').textContent = `${method}: ${lo.censored} of ${lo.tested_peaks} peaks below ` +
    `${flow(lo.threshold)} censored as low outliers.`;
  fillBody('low-outliers', (lo.ranks || []).map((k) => [String(k.rank), String(k.year), flow(k.flow), num(k.w, 3),
    k.p_value === null || k.p_value === undefined ? '—' : Number(k.p_value).toPrecision(3),
    k.low_flood ? 'yes' : 'no', k.censored ? 'yes' : 'no']));
  $('low-outliers').parentElement.hidden = !(lo.ranks && lo.ranks.length);

  const ul = $('warnings');
  ul.textContent = '';
  for (const w of d.warnings.length ? d.warnings : ['None.']) {
    const li = document.createElement('li');
    li.textContent = typeof w === 'string' ? w : (w.text || JSON.stringify(w));
    ul.appendChild(li);
  }
  renderDownloads(r);
}

function renderDownloads(r) {
  const rec = state.record;
  const base = rec.specName.replace(/\.[^.]*$/, '') || rec.specName;
  const items = [
    ['Report', `${base}.out`, r.report, 'text/plain'],
    ['CSV', `${base}.csv`, r.csv, 'text/csv'],
    ['JSON results', `${base}.json`, r.json, 'application/json'],
    ['Quantile table', `${base}.quantiles.csv`, r.quantiles, 'text/csv'],
    ['Table of the years', `${base}.peaks.csv`, r.peaks, 'text/csv'],
    ['Plot', `${base}.svg`, r.svg, 'image/svg+xml'],
    ['Specification file', rec.specName, stringBytes(state.specText), 'text/plain'],
    ['Data file', rec.dataName.split('/').pop(), stringBytes(rec.data), 'text/plain'],
  ];
  const ul = $('downloads');
  ul.textContent = '';
  for (const [label, name, bytes, type] of items) {
    const li = document.createElement('li');
    const button = document.createElement('button');
    button.type = 'button';
    button.textContent = `${label} (${name})`;
    button.dataset.name = name;
    button.addEventListener('click', () => download(name, bytes, type));
    li.appendChild(button);
    ul.appendChild(li);
  }
}

function download(name, bytes, type) {
  const url = URL.createObjectURL(new Blob([bytes], {type}));
  const a = document.createElement('a');
  a.href = url;
  a.download = name;
  document.body.appendChild(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(url), 1000);
}

// --- Wiring -----------------------------------------------------------------
$('files').addEventListener('change', (e) => { openFiles(e.target.files); e.target.value = ''; });
const drop = $('drop');
drop.addEventListener('dragover', (e) => { e.preventDefault(); drop.classList.add('over'); });
drop.addEventListener('dragleave', () => drop.classList.remove('over'));
drop.addEventListener('drop', (e) => {
  e.preventDefault();
  drop.classList.remove('over');
  openFiles(e.dataTransfer.files);
});
$('site').addEventListener('change', (e) => chooseSite(Number(e.target.value)));
$('settings').addEventListener('input', settingsChanged);
$('settings').addEventListener('change', settingsChanged);
$('settings').addEventListener('submit', (e) => e.preventDefault());
$('add-row').addEventListener('click', () => {
  const tr = addThresholdRow([]);
  tr.querySelector('input').focus();
});
$('hist-use').addEventListener('click', () => {
  let first = Number($('begyear').value);
  for (const row of state.hint) {
    addThresholdRow(row);
    first = Math.min(first, Number(row[0]));
  }
  if (Number.isFinite(first)) $('begyear').value = String(first);
  $('hist-hint').hidden = true;
  settingsChanged();
});
$('reset').addEventListener('click', () => { if (state.record) useRecord(state.record); });
