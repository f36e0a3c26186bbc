// The dashboard: polls zelweb's report endpoints and draws what they hold;
// the live view comes over a WebSocket. Everything from the gateway is put
// into the page as text, never as markup.
'use strict';

const HISTORY_SECONDS = 600;
const LIVE_ROWS = 200;
const LIVE_KEEP = 2000;

const PGN_NAMES = {
  59392: 'ISO Acknowledgement', 59904: 'ISO Request', 60160: 'ISO Transport Data', 60416: 'ISO Transport Control',
  60928: 'ISO Address Claim', 65240: 'ISO Commanded Address', 126208: 'Group Function', 126464: 'PGN List',
  126720: 'Proprietary (fast packet)', 126983: 'Alert', 126984: 'Alert Response', 126985: 'Alert Text',
  126992: 'System Time', 126993: 'Heartbeat', 126996: 'Product Information', 126998: 'Configuration Information',
  127233: 'Man Overboard', 127237: 'Heading/Track Control', 127245: 'Rudder', 127250: 'Vessel Heading',
  127251: 'Rate of Turn', 127257: 'Attitude', 127258: 'Magnetic Variation', 127488: 'Engine Parameters, Rapid',
  127489: 'Engine Parameters, Dynamic', 127493: 'Transmission Parameters', 127497: 'Trip Parameters, Engine',
  127498: 'Engine Parameters, Static', 127501: 'Binary Switch Bank Status', 127502: 'Switch Bank Control',
  127505: 'Fluid Level', 127506: 'DC Detailed Status', 127507: 'Charger Status', 127508: 'Battery Status',
  127513: 'Battery Configuration', 127751: 'DC Voltage/Current', 128259: 'Speed', 128267: 'Water Depth',
  128275: 'Distance Log', 128777: 'Anchor Windlass Status', 129025: 'Position, Rapid Update',
  129026: 'COG & SOG, Rapid Update', 129029: 'GNSS Position Data', 129033: 'Time & Date', 129038: 'AIS Class A Position',
  129039: 'AIS Class B Position', 129044: 'Datum', 129283: 'Cross Track Error', 129284: 'Navigation Data',
  129285: 'Route/WP Information', 129291: 'Set & Drift', 129539: 'GNSS DOPs', 129540: 'GNSS Satellites in View',
  129794: 'AIS Class A Static Data', 129809: 'AIS Class B Static Data A', 129810: 'AIS Class B Static Data B',
  130060: 'Label', 130306: 'Wind Data', 130310: 'Environmental Parameters', 130311: 'Environmental Parameters',
  130312: 'Temperature', 130313: 'Humidity', 130314: 'Actual Pressure', 130316: 'Temperature, Extended Range',
  130578: 'Vessel Speed Components', 65286: 'Proprietary', 65287: 'Proprietary', 130840: 'Proprietary',
};
const pgnName = (pgn) => PGN_NAMES[pgn] || '';

const $ = (id) => document.getElementById(id);

async function api(name) {
  try {
    const response = await fetch(`/api/${name}`, {cache: 'no-store'});
    if (!response.ok) return {available: false, reason: `zelweb answered ${response.status}`};
    return await response.json();
  } catch (e) {
    return {available: false, reason: 'zelweb cannot be reached'};
  }
}

// The first JSON document of a report, or undefined when the report is not available.
const firstDocument = (report) => (report.available && report.documents.length ? report.documents[0] : undefined);

function setNote(id, text) {
  const note = $(id);
  note.hidden = !text;
  note.textContent = text || '';
}

// ---- sortable tables ----

const sortState = new Map();  // table id -> {key, descending}
const tableRows = new Map();  // table id -> {rows, columns}

function compare(a, b) {
  const x = Number(a), y = Number(b);
  if (a !== '' && b !== '' && !Number.isNaN(x) && !Number.isNaN(y)) return x - y;
  return String(a).localeCompare(String(b));
}

// rows: objects; columns: [{key, text?(row)}]; empty: the text shown when there are no rows.
function fillTable(id, rows, columns, empty) {
  tableRows.set(id, {rows, columns, empty});
  const table = $(id);
  const sort = sortState.get(id);
  const shown = sort ? [...rows].sort((a, b) => compare(a[sort.key] ?? '', b[sort.key] ?? '') * (sort.descending ? -1 : 1)) : rows;
  const body = document.createElement('tbody');
  for (const row of shown) {
    const tr = body.insertRow();
    for (const column of columns) tr.insertCell().textContent = column.text ? column.text(row) : (row[column.key] ?? '');
  }
  if (!shown.length) {
    const cell = body.insertRow().insertCell();
    cell.colSpan = columns.length;
    cell.className = 'empty';
    cell.textContent = empty;
  }
  table.tBodies[0].replaceWith(body);
  for (const th of table.tHead.rows[0].cells) {
    th.classList.toggle('sorted-asc', !!sort && th.dataset.key === sort.key && !sort.descending);
    th.classList.toggle('sorted-desc', !!sort && th.dataset.key === sort.key && sort.descending);
  }
}

function makeSortable() {
  for (const table of document.querySelectorAll('table.sortable')) {
    table.tHead.addEventListener('click', (event) => {
      const key = event.target.closest('th')?.dataset.key;
      if (!key) return;
      const old = sortState.get(table.id);
      sortState.set(table.id, {key, descending: old?.key === key ? !old.descending : false});
      const data = tableRows.get(table.id);
      if (data) fillTable(table.id, data.rows, data.columns, data.empty);
    });
  }
}

// ---- plots ----

const history = [];  // {t, sides: [{load, fps}], live}
let statsAvailable = null;
let liveFramesThisSecond = 0;

function niceMax(value) {
  if (!(value > 0)) return 1;
  const step = 10 ** Math.floor(Math.log10(value));
  for (const m of [1, 2, 2.5, 5, 10]) if (m * step >= value) return m * step;
  return 10 * step;
}

function svgElement(name, attributes) {
  const element = document.createElementNS('http://www.w3.org/2000/svg', name);
  for (const [k, v] of Object.entries(attributes)) element.setAttribute(k, v);
  return element;
}

// series: [{cls, values: [[t, v]...]}]; a message instead of lines when there is nothing to draw.
function drawPlot(svg, series, now, message) {
  const W = 640, H = 200, left = 44, right = 8, top = 8, bottom = 24;
  svg.replaceChildren();
  const max = niceMax(Math.max(0, ...series.flatMap((s) => s.values.map((p) => p[1]))));
  for (let i = 0; i <= 4; i++) {
    const y = top + (H - top - bottom) * (1 - i / 4);
    svg.append(svgElement('line', {class: 'grid', x1: left, x2: W - right, y1: y, y2: y}));
    const label = svgElement('text', {class: 'axis-label', x: left - 4, y: y + 4, 'text-anchor': 'end'});
    label.textContent = +(max * i / 4).toFixed(2);
    svg.append(label);
  }
  for (let minutes = 0; minutes <= 10; minutes += 2) {
    const x = left + (W - left - right) * (1 - minutes / 10);
    svg.append(svgElement('line', {class: 'grid', x1: x, x2: x, y1: top, y2: H - bottom}));
    const label = svgElement('text', {class: 'axis-label', x, y: H - 6, 'text-anchor': 'middle'});
    label.textContent = minutes ? `−${minutes} min` : 'now';
    svg.append(label);
  }
  if (message) {
    const text = svgElement('text', {class: 'message', x: (W + left) / 2, y: H / 2, 'text-anchor': 'middle'});
    text.textContent = message;
    svg.append(text);
    return;
  }
  for (const s of series) {
    const points = s.values.map(([t, v]) => {
      const x = left + (W - left - right) * (1 - (now - t) / HISTORY_SECONDS);
      const y = top + (H - top - bottom) * (1 - v / max);
      return `${x.toFixed(1)},${y.toFixed(1)}`;
    });
    svg.append(svgElement('polyline', {class: `series ${s.cls}`, points: points.join(' ')}));
  }
}

function drawPlots() {
  const now = Date.now() / 1000;
  while (history.length && history[0].t < now - HISTORY_SECONDS) history.shift();
  const legend = $('legend');
  legend.replaceChildren();
  const addLegend = (cls, text) => {
    const span = document.createElement('span');
    span.className = cls;
    span.textContent = text;
    legend.append(span);
  };
  const withSides = history.filter((h) => h.sides);
  if (statsAvailable) {
    const names = withSides.length ? withSides[withSides.length - 1].names : [];
    const series = (what) => [0, 1].map((side) => ({
      cls: `side-${side}`,
      values: withSides.filter((h) => h.sides[side]).map((h) => [h.t, h.sides[side][what]]),
    }));
    drawPlot($('plot-load'), series('load'), now);
    drawPlot($('plot-fps'), series('fps'), now);
    $('fps-caption').textContent = 'Frames per second (received + sent)';
    names.forEach((name, side) => addLegend(`side-${side}`, name));
  } else {
    drawPlot($('plot-load'), [], now, statsAvailable === null ? 'waiting…' : 'not available');
    drawPlot($('plot-fps'), [{cls: 'side-live', values: history.map((h) => [h.t, h.live])}], now);
    $('fps-caption').textContent = 'Messages per second on the live feed';
    addLegend('side-live', 'live feed (published messages)');
  }
}

// ---- reports ----

const fixed = (v, digits = 1) => (typeof v === 'number' ? v.toFixed(digits) : '');

// A gateway without STATS prints a console line for each request: ask it again only now and then.
const STATS_RETRY_SECONDS = 10;
let statsAskedAt = 0;
let lastStatsReport = {available: false, reason: 'not asked yet'};

async function pollStats() {
  if (statsAvailable !== false || Date.now() / 1000 - statsAskedAt >= STATS_RETRY_SECONDS) {
    statsAskedAt = Date.now() / 1000;
    lastStatsReport = await api('stats');
  }
  const report = lastStatsReport;
  const stats = firstDocument(report);
  const t = Date.now() / 1000;
  const entry = {t, live: liveFramesThisSecond};
  liveFramesThisSecond = 0;
  if (stats && Array.isArray(stats.sides)) {
    statsAvailable = true;
    entry.sides = stats.sides.map((s) => ({load: s.load_1s ?? 0, fps: (s.rx_fps_1s ?? 0) + (s.tx_fps_1s ?? 0)}));
    entry.names = stats.sides.map((s) => `${s.side} (${s.port})`);
    setNote('stats-note', '');
    $('uptime').textContent = typeof stats.uptime_s === 'number' ? `up ${formatDuration(stats.uptime_s)}` : '';
    $('sides-table').hidden = false;
    fillTable('sides-table', stats.sides, [
      {key: 'side'}, {key: 'port'}, {key: 'rx_frames'}, {key: 'tx_frames'},
      {text: (s) => `${fixed(s.rx_fps_1s)} / ${fixed(s.rx_fps_60s)}`},
      {text: (s) => `${fixed(s.tx_fps_1s)} / ${fixed(s.tx_fps_60s)}`},
      {text: (s) => `${fixed(s.load_1s, 2)} / ${fixed(s.load_60s, 2)}`},
      {key: 'send_errors'}, {key: 'transfers_dropped'},
    ], '');
    const streams = stats.streams || {};
    $('streams-line').textContent =
        `Stream clients: ${streams.clients ?? '?'}, records dropped for slow clients: ${streams.dropped_records ?? '?'}. ` +
        'Load counts 67 + 8 × data bytes bits per frame (no stuff bits): a lower bound.';
    const sources = stats.sides.flatMap((s) => (s.sources || []).map((src) => ({...src, side: s.side})));
    fillTable('sources-table', sources, [
      {key: 'side'}, {key: 'source'}, {key: 'rx_frames'}, {key: 'fps_1s', text: (s) => fixed(s.fps_1s)},
      {key: 'fps_60s', text: (s) => fixed(s.fps_60s)},
      {key: 'pgns', text: (s) => (s.pgns || []).map((p) => (pgnName(p) ? `${p} ${pgnName(p)}` : p)).join(', ')},
    ], 'no source heard yet');
  } else {
    statsAvailable = false;
    setNote('stats-note', `Bus-health figures are not available (${report.reason || 'no figures'}); ` +
                          'the frame-rate plot counts the live feed instead.');
    $('sides-table').hidden = true;
    $('streams-line').textContent = '';
    fillTable('sources-table', [], [{key: 'side'}, {key: 'source'}, {key: 'rx_frames'}, {key: 'fps_1s'},
                                    {key: 'fps_60s'}, {key: 'pgns'}], 'not available');
  }
  history.push(entry);
  drawPlots();
}

function formatDuration(seconds) {
  const s = Math.floor(seconds);
  const h = Math.floor(s / 3600), m = Math.floor((s % 3600) / 60);
  return h ? `${h} h ${m} min` : m ? `${m} min ${s % 60} s` : `${s} s`;
}

const TUNNEL_TEXT = {'-1': 'this gateway', '-2': 'mirror of a remote device', '-3': 'tunnel proxy'};

async function pollDevices(side) {
  const report = await api(`devices/${side}`);
  const columns = [
    {key: 'source'}, {key: 'modelid'}, {key: 'unique'}, {key: 'sw'}, {key: 'mv'},
    {key: 'tunnel', text: (d) => TUNNEL_TEXT[String(d.tunnel)] ?? (d.tunnel === 0 || d.tunnel === undefined ? '' : `→ ${d.tunnel}`)},
  ];
  if (!report.available) {
    setNote(`devices-${side}-note`, `Not available (${report.reason}).`);
    fillTable(`devices-${side}`, [], columns, 'not available');
    return report;
  }
  setNote(`devices-${side}-note`, '');
  const devices = firstDocument(report);
  fillTable(`devices-${side}`, Array.isArray(devices) ? devices : [], columns, 'no devices');
  return report;
}

let pgnSide = 0;

async function pollPgns() {
  const side = pgnSide;
  const report = await api(`pgns/${side}`);
  const columns = [
    {key: 'pgn'}, {key: 'name'}, {key: 'source'}, {key: 'dest'},
    {key: 'interval', text: (r) => fixed(r.interval, 0)}, {key: 'rate', text: (r) => (r.rate ? r.rate.toFixed(2) : '')},
    {key: 'device'}, {key: 'fp'}, {key: 'data'},
  ];
  if (side !== pgnSide) return;  // the tab changed while waiting
  if (!report.available) {
    setNote('pgns-note', `Not available (${report.reason}).`);
    fillTable('pgns-table', [], columns, 'not available');
    return;
  }
  setNote('pgns-note', '');
  const records = firstDocument(report);
  const rows = (Array.isArray(records) ? records : []).map((r) => ({
    ...r, name: pgnName(Number(r.pgn)), rate: typeof r.interval === 'number' && r.interval > 0 ? 1000 / r.interval : 0,
  }));
  fillTable('pgns-table', rows, columns, 'no PGN seen on this side');
}

async function pollN0183(which) {
  const report = await api(`n0183/${which}`);
  const columns = [{key: 'sentence'}, {key: 'handled', text: (s) => (s.handled === 'T' ? 'yes' : 'no')},
                   {key: 'interval', text: (s) => String(s.interval ?? '').trim()}];
  if (!report.available) {
    setNote(`n0183-${which}-note`, `Not available (${report.reason}).`);
    fillTable(`n0183-${which}`, [], columns, 'not available');
    return;
  }
  setNote(`n0183-${which}-note`, '');
  const sentences = firstDocument(report);
  fillTable(`n0183-${which}`, Array.isArray(sentences) ? sentences : [], columns,
            which === 'in' ? 'no sentence seen' : 'no sentence sent');
}

async function pollSlots() {
  const report = await api('slots');
  const slots = firstDocument(report);
  const rows = slots && typeof slots === 'object' ? Object.entries(slots).map(([slot, s]) => ({slot, ...s})) : [];
  setNote('slots-note', report.available ? (rows.length ? '' : 'Not available: this gateway has no sensor slots.')
                                         : `Not available (${report.reason}).`);
  fillTable('slots-table', rows, [{key: 'slot'}, {key: 'reading'}, {key: 'value'}, {key: 'status'}],
            'not available');
}

async function pollOneNet() {
  const report = await api('onenet');
  const peers = firstDocument(report);
  const rows = Array.isArray(peers) ? peers : [];
  setNote('onenet-note', report.available ? (rows.length ? '' : 'Not available: no OneNet peers attached.')
                                          : `Not available (${report.reason}).`);
  fillTable('onenet-table', rows, [{key: 'address'}, {key: 'status', text: (p) => p.status || 'not connected'}],
            'not available');
}

function keyValueTable(pairs) {
  const table = document.createElement('table');
  table.className = 'data';
  for (const [key, value] of pairs) {
    const tr = table.insertRow();
    tr.insertCell().textContent = key;
    tr.insertCell().textContent = typeof value === 'object' ? JSON.stringify(value) : value;
  }
  return table;
}

async function pollEngines() {
  const report = await api('j1939');
  const body = $('engines-body');
  if (!report.available) {
    setNote('engines-note', 'Not available: this gateway runs no engine gateway.');
    body.replaceChildren();
    return;
  }
  setNote('engines-note', '');
  const parts = [keyValueTable(report.pairs)];
  for (const engine of [1, 2]) {
    const state = report.pairs.find(([key]) => key === `engine${engine}`)?.[1];
    if (state !== 'active') continue;
    const values = firstDocument(await api(`j1939/${engine}`));
    if (!values) continue;
    const heading = document.createElement('h3');
    heading.textContent = `Engine ${engine}`;
    const engineValues = values.engine ?? values;
    parts.push(heading, keyValueTable(typeof engineValues === 'object' && engineValues ? Object.entries(engineValues)
                                                                                       : [['value', engineValues]]));
  }
  body.replaceChildren(...parts);
}

// ---- live view ----

const live = {frames: [], paused: false, total: 0, dirty: false};

function connectLive() {
  const socket = new WebSocket(`${location.protocol === 'https:' ? 'wss' : 'ws'}://${location.host}/ws/live`);
  socket.onmessage = (event) => {
    const message = JSON.parse(event.data);
    if (message.status) $('live-state').textContent = message.status;
    if (!message.frames) return;
    live.total += message.frames.length + (message.skipped || 0);
    liveFramesThisSecond += message.frames.length + (message.skipped || 0);
    if (live.paused) return;
    live.frames.push(...message.frames);
    if (live.frames.length > LIVE_KEEP) live.frames.splice(0, live.frames.length - LIVE_KEEP);
    live.dirty = true;
  };
  socket.onclose = () => {
    $('live-state').textContent = 'disconnected; reconnecting…';
    setTimeout(connectLive, 2000);
  };
}

function liveFilter() {
  const source = $('filter-source').value.trim();
  const pgn = $('filter-pgn').value.trim().toLowerCase();
  return (f) => (source === '' || String(f.src) === source) &&
                (pgn === '' || String(f.pgn) === pgn || pgnName(f.pgn).toLowerCase().includes(pgn));
}

function renderLive() {
  $('live-count').textContent = `${live.total} messages${live.paused ? ' (paused)' : ''}`;
  if (!live.dirty) return;
  live.dirty = false;
  const keep = liveFilter();
  const rows = [];
  for (let i = live.frames.length - 1; i >= 0 && rows.length < LIVE_ROWS; i--) if (keep(live.frames[i])) rows.push(live.frames[i]);
  const body = document.createElement('tbody');
  for (const f of rows) {
    const tr = body.insertRow();
    if (f.raw !== undefined) {
      const cell = tr.insertCell();
      cell.colSpan = 7;
      cell.textContent = f.raw;
      continue;
    }
    const time = new Date(f.t);
    const cells = [
      `${time.toLocaleTimeString('en-GB', {hour12: false})}.${String(time.getMilliseconds()).padStart(3, '0')}`,
      f.src, f.dst, f.prio, f.pgn, pgnName(f.pgn), f.fields || f.hex,
    ];
    for (const c of cells) tr.insertCell().textContent = c;
  }
  if (!rows.length) {
    const cell = body.insertRow().insertCell();
    cell.colSpan = 7;
    cell.className = 'empty';
    cell.textContent = live.frames.length ? 'no message matches the filter' : 'no message yet';
  }
  $('live-table').tBodies[0].replaceWith(body);
}

// ---- start ----

async function every(ms, task) {
  for (;;) {
    const started = Date.now();
    try {
      await task();
    } catch (e) {
      // A malformed report must not stop the polling; the console (and the browser test) hears of it.
      console.error('dashboard:', e);
    }
    await new Promise((resolve) => setTimeout(resolve, Math.max(100, ms - (Date.now() - started))));
  }
}

async function pollSlow() {
  const devices = await pollDevices(0);
  const state = $('gateway-state');
  const reachable = devices.available || devices.reason === 'not available';
  state.textContent = reachable ? 'gateway connected' : 'gateway not reachable';
  state.className = `badge ${reachable ? 'ok' : 'bad'}`;
  await Promise.all([pollDevices(1), pollPgns(), pollN0183('in'), pollN0183('out'), pollSlots(),
                     pollOneNet(), pollEngines()]);
}

function start() {
  makeSortable();
  $('pause').addEventListener('click', () => {
    live.paused = !live.paused;
    $('pause').textContent = live.paused ? 'Resume' : 'Pause';
    $('pause').setAttribute('aria-pressed', String(live.paused));
    live.dirty = true;
  });
  for (const id of ['filter-source', 'filter-pgn']) $(id).addEventListener('input', () => { live.dirty = true; });
  for (const button of $('pgn-side').querySelectorAll('button')) {
    button.addEventListener('click', () => {
      pgnSide = Number(button.dataset.side);
      for (const b of $('pgn-side').querySelectorAll('button')) b.classList.toggle('active', b === button);
      pollPgns();
    });
  }
  connectLive();
  setInterval(renderLive, 250);
  every(1000, pollStats);
  every(3000, pollSlow);
}

start();
