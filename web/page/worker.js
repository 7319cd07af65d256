// The analysis, away from the page: torrenta.js and its .wasm, one request
// at a time.  {id, kind: "import", bytes, name} imports a peak file;
// {id, kind: "analyse", spec, data, specName} analyses a pair of texts.
importScripts('torrenta.js');

const ready = createTorrenta();

self.onmessage = async (event) => {
  const m = await ready;
  const q = event.data;
  const start = performance.now();
  let result;
  if (q.kind === 'import') {
    const r = m.importPeakFile(q.bytes, q.name, {useYearLastPk: false});
    const sites = [];
    for (let i = 0; i < r.sites.length; ++i) sites.push(r.sites[i]);
    const warnings = [];
    for (let i = 0; i < r.warnings.length; ++i) warnings.push(r.warnings[i]);
    result = {error: r.error, warnings, sites};
  } else if (q.kind === 'analyse') {
    result = m.analyse(q.spec, q.data, q.specName);
  } else {
    result = {};
  }
  self.postMessage({id: q.id, result, ms: performance.now() - start});
};

ready.then(() => self.postMessage({id: 0, ready: true}));
