// The dashboard in a real browser: a gateway in a scratch home with the
// sample configuration, simulated devices on its emulated primary bus, zelweb
// as its front end, and Debian's Chromium driven headless by puppeteer-core.
// Exit 77 (skipped) where Chromium or the driver is missing.
//
// node dashboard_test.mjs GATEWAY N2KSIM ZELWEB SAMPLE_CONFIG SCREENSHOT

import {spawn} from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import {fileURLToPath} from 'node:url';

const SKIP = 77;
const CHROMIUM = process.env.ZEL_CHROMIUM || '/usr/bin/chromium';
const [gatewayBin, n2ksimBin, zelwebBin, sampleConfig, screenshot] = process.argv.slice(2);
if (!screenshot) {
  console.error('usage: node dashboard_test.mjs GATEWAY N2KSIM ZELWEB SAMPLE_CONFIG SCREENSHOT');
  process.exit(2);
}

if (!fs.existsSync(CHROMIUM)) {
  console.log(`SKIPPED: no Chromium at ${CHROMIUM} (scripts/setup.sh installs Debian's)`);
  process.exit(SKIP);
}
let puppeteer;
try {
  puppeteer = (await import('puppeteer-core')).default;
} catch (e) {
  const here = path.dirname(fileURLToPath(import.meta.url));
  console.log(`SKIPPED: puppeteer-core is not installed in ${here}/node_modules (scripts/setup.sh installs it)`);
  process.exit(SKIP);
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'zelweb-test-'));
const children = [];

// A port nobody listens on now, on loopback.
function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.on('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const {port} = server.address();
      server.close(() => resolve(port));
    });
  });
}

function start(name, bin, args, env) {
  const child = spawn(bin, args, {env: {...process.env, ...env}, stdio: ['ignore', 'pipe', 'pipe']});
  child.output = '';
  const keep = (chunk) => { child.output += chunk; };
  child.stdout.on('data', keep);
  child.stderr.on('data', keep);
  child.name = name;
  child.on('exit', (code, signal) => { child.ended = {code, signal}; });
  children.push(child);
  return child;
}

async function waitFor(what, check, ms) {
  const until = Date.now() + ms;
  for (;;) {
    const result = await check().catch(() => undefined);
    if (result) return result;
    if (Date.now() > until) throw new Error(`timed out waiting for ${what}`);
    await sleep(200);
  }
}

async function stopAll() {
  for (const child of children.reverse()) {
    if (child.ended) continue;
    child.kill('SIGTERM');
    const until = Date.now() + 5000;
    while (!child.ended && Date.now() < until) await sleep(50);
    if (!child.ended) child.kill('SIGKILL');
  }
}

const failures = [];
function check(ok, what) {
  console.log(`${ok ? 'ok  ' : 'FAIL'} ${what}`);
  if (!ok) failures.push(what);
}

let browser;
try {
  // The gateway: sample configuration, the message-log stream on a free port, every other server on one the kernel picks.
  const home = path.join(scratch, 'home');
  const vcan = path.join(scratch, 'vcan');
  fs.mkdirSync(home);
  fs.mkdirSync(vcan);
  const commandPort = await freePort();
  const logPort = await freePort();
  let config = fs.readFileSync(sampleConfig, 'utf8')
                   .replace('<LOG_TCP>10130<', `<LOG_TCP>${logPort}<`)
                   .replace('<N0183_TCP>10110<', '<N0183_TCP>0<')
                   .replace('<RAW_TCP>10120<', '<RAW_TCP>0<')
                   .replace('<ASCIIRAW_TCP>10121<', '<ASCIIRAW_TCP>0<');
  // The sample sensor slots want a board; none here.
  config = config.replace(/<slots>[\s\S]*<\/slots>/, '');
  fs.writeFileSync(path.join(home, 'ZELConfig.xml'), config);
  const env = {
    ZEL_VCAN_DIR: vcan,
    ZEL_INTERPROCESS_PORT: String(commandPort),
    ZEL_LINK_PORT: '0',
    ZEL_GPIO_SYSFS: path.join(home, 'no-gpio'),
    ZEL_I2C: path.join(home, 'no-i2c'),
    ZEL_SERIAL: path.join(home, 'no-serial'),
  };
  const gateway = start('zelgateway', gatewayBin, ['--home', home], env);
  const zelweb = start('zelweb', zelwebBin,
                       ['--start', '--port', '0', '--gateway-port', String(commandPort), '--log-port', String(logPort)], env);
  const url = await waitFor('zelweb to listen', async () => zelweb.output.match(/serving (http:\/\/127\.0\.0\.1:\d+\/)/)?.[1],
                            10000);
  await waitFor('the gateway to operate', async () => zelweb.output.includes('gateway is operating'), 20000);
  start('n2ksim', n2ksimBin, ['--bus', 'vcan0', '--device', 'gnss', '--device', 'compass', '--device', 'wind', '--quiet'],
        env);
  // The gateway's device list fills as the simulated devices claim and answer product information requests.
  await waitFor('three simulated devices in DEVICES', async () => {
    const report = await (await fetch(`${url}api/devices/0`)).json();
    return report.documents?.[0]?.filter((d) => String(d.modelid).startsWith('ZEL Sim')).length >= 3;
  }, 30000);

  const userDataDir = path.join(scratch, 'chromium');
  browser = await puppeteer.launch({
    executablePath: CHROMIUM,
    headless: true,
    userDataDir,
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
           '--disable-background-networking', '--disable-component-update', '--disable-sync',
           '--window-size=1400,1800'],
  });
  const page = await browser.newPage();
  await page.setViewport({width: 1400, height: 1800});
  const consoleErrors = [];
  page.on('console', (message) => { if (message.type() === 'error') consoleErrors.push(message.text()); });
  page.on('pageerror', (error) => consoleErrors.push(String(error)));
  page.on('requestfailed', (request) => consoleErrors.push(`request failed: ${request.url()}`));
  await page.goto(url, {waitUntil: 'load'});

  const models = await page.waitForFunction(() => {
    const cells = [...document.querySelectorAll('#devices-0 tbody tr td:nth-child(2)')].map((td) => td.textContent);
    const sims = cells.filter((text) => text.startsWith('ZEL Sim'));
    return sims.length >= 3 && sims;
  }, {timeout: 15000}).then((handle) => handle.jsonValue()).catch(() => []);
  check(['ZEL Sim GNSS', 'ZEL Sim Compass', 'ZEL Sim Wind'].every((m) => models.includes(m)),
        `device table shows the simulated devices (${models.join(', ')})`);

  const decoded = await page.waitForFunction(() => {
    const rows = [...document.querySelectorAll('#live-table tbody tr')].map((tr) => [...tr.cells].map((td) => td.textContent));
    return rows.find((cells) => cells[4] === '127250' && cells[5] === 'Vessel Heading' && /heading=/.test(cells[6]));
  }, {timeout: 15000}).then((handle) => handle.jsonValue()).catch(() => undefined);
  check(!!decoded, `live view receives decoded frames (${decoded ? decoded.join(' | ') : 'none'})`);

  await page.type('#filter-pgn', '130306');
  await sleep(600);
  const filtered = await page.$$eval('#live-table tbody tr', (rows) => rows.map((tr) => tr.cells[4]?.textContent));
  check(filtered.length > 0 && filtered.every((pgn) => pgn === '130306'),
        `the PGN filter keeps only 130306 (${filtered.length} rows)`);

  const points = await page.waitForFunction(() => {
    const counts = [...document.querySelectorAll('svg.plot polyline')].map((p) => p.getAttribute('points').trim().split(/\s+/).length);
    const most = Math.max(0, ...counts);
    return most >= 3 && most;
  }, {timeout: 15000}).then((handle) => handle.jsonValue()).catch(() => 0);
  check(points >= 3, `a plot has points (${points})`);

  const pgnRows = await page.$$eval('#pgns-table tbody tr', (rows) => rows.map((tr) => tr.cells[0].textContent));
  check(pgnRows.includes('127250'), `the PGN table lists 127250 (${pgnRows.length} rows)`);

  fs.mkdirSync(path.dirname(screenshot), {recursive: true});
  await page.screenshot({path: screenshot, fullPage: true});
  console.log(`screenshot: ${screenshot}`);

  check(consoleErrors.length === 0, `no console errors${consoleErrors.length ? ': ' + consoleErrors.join('; ') : ''}`);
  check(!gateway.ended && !zelweb.ended, 'the gateway and zelweb still run');
} catch (e) {
  failures.push(String(e));
  console.log(`FAIL ${e.stack || e}`);
} finally {
  if (browser) await browser.close().catch(() => {});
  await stopAll();
  if (failures.length) {
    for (const child of children) console.log(`--- ${child.name} output (last 2000 characters)\n${child.output.slice(-2000)}`);
  }
  fs.rmSync(scratch, {recursive: true, force: true});
}
const passed = failures.length === 0;
console.log(passed ? 'dashboard test passed' : `dashboard test failed: ${failures.length} check(s)`);
process.exit(passed ? 0 : 1);
