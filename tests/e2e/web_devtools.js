// Opens a page in headless Chromium over the DevTools pipe, lets it run,
// then prints what it saw as JSON on stdout: the page's console errors and
// exceptions, the figures the page keeps on <body data-*>, its title and
// status line, the canvas's place, and a screenshot written to a file;
// then presses Esc and adds what the page reports once the show has ended.
// browserCpuShare is the browser's CPU time over the visit, in cores.
// AMOUR_CLICK_START, AMOUR_CLICK_WHEN, AMOUR_RUN_AT and AMOUR_STALL schedule
// what happens during the visit (web_look.js); AMOUR_PAGE_PRELUDE,
// AMOUR_BROWSER_FLAGS and AMOUR_THROTTLE are below.
// Usage: node web_devtools.js URL SECONDS SCREENSHOT.png
'use strict';
const {spawn} = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');

const {readPage, ended, startButton, canvasCentre, sleep, schedule, follow, waitFor} = require('./web_look.js');
const {treeCpuSeconds} = require('./web_cpu.js');

const [url, seconds, shotPath] = process.argv.slice(2);
const chromium = process.env.AMOUR_CHROMIUM || 'chromium';
const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'amour-chromium-'));
const args = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
              '--disable-component-update', '--disable-sync', '--user-data-dir=' + profile,
              '--window-size=1280,800', '--remote-debugging-pipe'];
// AMOUR_BROWSER_FLAGS: more flags, space-separated; by default the page may
// play sound without a gesture.
args.push(...(process.env.AMOUR_BROWSER_FLAGS ?? '--autoplay-policy=no-user-gesture-required').split(' ').filter(Boolean));
if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');  // the sandbox refuses root
args.push('about:blank');

const browser = spawn(chromium, args, {stdio: ['ignore', 'ignore', 'ignore', 'pipe', 'pipe']});
const toBrowser = browser.stdio[3];
const fromBrowser = browser.stdio[4];
let nextId = 1;
const waiting = new Map();
const errors = [];
let pending = Buffer.alloc(0);

function send(method, params = {}, sessionId) {
  const id = nextId++;
  toBrowser.write(JSON.stringify({id, method, params, sessionId}) + '\0');
  return new Promise((resolve, reject) => waiting.set(id, {resolve, reject}));
}

function onMessage(message) {
  if (message.id && waiting.has(message.id)) {
    const w = waiting.get(message.id);
    waiting.delete(message.id);
    if (message.error) w.reject(new Error(JSON.stringify(message.error)));
    else w.resolve(message.result);
    return;
  }
  const p = message.params || {};
  if (message.method === 'Runtime.consoleAPICalled' && p.type === 'error') {
    errors.push('console: ' + p.args.map((a) => a.value ?? a.description).join(' '));
  } else if (message.method === 'Runtime.exceptionThrown') {
    errors.push('exception: ' + (p.exceptionDetails.exception?.description || p.exceptionDetails.text));
  } else if (message.method === 'Log.entryAdded' && p.entry.level === 'error') {
    errors.push('log: ' + p.entry.text + (p.entry.url ? ' (' + p.entry.url + ')' : ''));
  }
}

fromBrowser.on('data', (data) => {
  pending = Buffer.concat([pending, data]);
  let end;
  while ((end = pending.indexOf(0)) >= 0) {
    onMessage(JSON.parse(pending.subarray(0, end).toString()));
    pending = pending.subarray(end + 1);
  }
});

async function main() {
  const {targetInfos} = await send('Target.getTargets');
  const target = targetInfos.find((t) => t.type === 'page');
  const {sessionId} = await send('Target.attachToTarget', {targetId: target.targetId, flatten: true});
  const page = (method, params) => send(method, params, sessionId);
  await page('Runtime.enable');
  await page('Log.enable');
  await page('Page.enable');
  // AMOUR_PAGE_PRELUDE: a script run before the page's own (to take a
  // browser feature away, for instance).
  if (process.env.AMOUR_PAGE_PRELUDE) {
    await page('Page.addScriptToEvaluateOnNewDocument', {source: process.env.AMOUR_PAGE_PRELUDE});
  }
  // AMOUR_THROTTLE="KBIT MS": the link as slow as KBIT kbit/s with MS ms of latency.
  const [kbit, latency] = (process.env.AMOUR_THROTTLE || '0 0').split(' ').map(Number);
  if (kbit > 0) {
    await page('Network.enable');
    await page('Network.emulateNetworkConditions', {offline: false, latency,
      downloadThroughput: kbit * 1000 / 8, uploadThroughput: kbit * 1000 / 8});
  }
  const look = async (expression) => (await page('Runtime.evaluate', {returnByValue: true, expression})).result.value;
  const click = async (at) => {
    for (const type of ['mousePressed', 'mouseReleased']) {
      await page('Input.dispatchMouseEvent', {type, x: at.x, y: at.y, button: 'left', clickCount: 1});
    }
  };
  const cpuBefore = treeCpuSeconds(browser.pid);
  const wallBefore = Date.now();
  await page('Page.navigate', {url});
  await follow(schedule(process.env), wallBefore, Number(seconds), async (step) => {
    if (step.what === 'clickStart') {
      const box = await waitFor(() => look(startButton), 30000);
      if (!box) throw new Error('no start button showed');
      await click(box);
    } else if (step.what === 'clickPicture') {
      if (!await waitFor(() => look(step.arg), 30000)) throw new Error('never true in the page: ' + step.arg);
      await click(await look(canvasCentre));
    } else if (step.what === 'offline') {
      if (!await waitFor(() => look(step.arg), 30000)) throw new Error('never true in the page: ' + step.arg);
      await page('Network.enable');
      await page('Network.emulateNetworkConditions', {offline: true, latency: 0, downloadThroughput: -1, uploadThroughput: -1});
      await page('Page.reload');
    } else if (step.what === 'run') {
      await page('Runtime.evaluate', {expression: step.arg});
    } else if (step.what === 'stall') {
      if (!await waitFor(() => look('document.body.dataset.firstPictureMs'), 30000)) throw new Error('no picture came');
      await sleep(step.arg.after);
      await page('Debugger.enable');
      await page('Debugger.pause');
      await sleep(step.arg.ms);
      await page('Debugger.resume');
      await page('Debugger.disable');
    }
  });
  const cpuShare = (treeCpuSeconds(browser.pid) - cpuBefore) / ((Date.now() - wallBefore) / 1000);
  const state = await readPage(look);
  state.browserCpuShare = Math.round(cpuShare * 1000) / 1000;
  const shot = await page('Page.captureScreenshot', {format: 'png'});
  fs.writeFileSync(shotPath, Buffer.from(shot.data, 'base64'));
  for (const type of ['keyDown', 'keyUp']) {
    await page('Input.dispatchKeyEvent', {type, code: 'Escape', key: 'Escape', windowsVirtualKeyCode: 27});
  }
  await waitFor(() => look(ended), 5000);
  const after = await readPage(look);
  state.reportAfterEscape = after.report;
  state.figuresAfterEscape = after.figures;
  process.stdout.write(JSON.stringify(Object.assign(state, {errors}), null, 1) + '\n');
  await send('Browser.close').catch(() => {});
}

main().catch((e) => {
  process.stderr.write('web_devtools: ' + e.message + '\n');
  process.exitCode = 1;
}).finally(() => {
  browser.on('exit', () => fs.rmSync(profile, {recursive: true, force: true}));
  setTimeout(() => browser.kill(), 500);
});
