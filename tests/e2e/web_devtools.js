// Opens a page in headless Chromium over the DevTools pipe, lets it run,
// then prints what it saw as JSON on stdout: the page's console errors and
// exceptions, the figures the page keeps on <body data-*>, its title and
// status line, the canvas's place, and a screenshot written to a file;
// then presses Esc and adds what the page reports once the show has ended.
// browserCpuShare is the browser's CPU time over the visit, in cores.
// Usage: node web_devtools.js URL SECONDS SCREENSHOT.png
'use strict';
const {spawn} = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');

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

// CPU seconds used so far by a process and all its descendants (Linux).
function treeCpuSeconds(rootPid) {
  const parent = new Map();
  const cpu = new Map();
  for (const name of fs.readdirSync('/proc')) {
    if (!/^[0-9]+$/.test(name)) continue;
    try {
      const stat = fs.readFileSync('/proc/' + name + '/stat', 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      parent.set(Number(name), Number(fields[1]));
      cpu.set(Number(name), Number(fields[11]) + Number(fields[12]));
    } catch (e) {
      // gone meanwhile
    }
  }
  let ticks = 0;
  for (const [pid, used] of cpu) {
    for (let p = pid; p > 1; p = parent.get(p) ?? 0) {
      if (p === rootPid) {
        ticks += used;
        break;
      }
    }
  }
  return ticks / 100;  // USER_HZ
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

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
  const cpuBefore = treeCpuSeconds(browser.pid);
  const wallBefore = Date.now();
  await page('Page.navigate', {url});
  // AMOUR_CLICK_START=1: a click of the mouse on the start button once it shows.
  if (process.env.AMOUR_CLICK_START) {
    let box = null;
    for (let i = 0; i < 100 && !box; ++i) {
      await sleep(100);
      const {result} = await page('Runtime.evaluate', {returnByValue: true, expression: `(() => {
        const b = document.getElementById('start');
        if (!b || b.hidden) return null;
        const r = b.getBoundingClientRect();
        return {x: r.x + r.width / 2, y: r.y + r.height / 2};
      })()`});
      box = result.value;
    }
    if (!box) throw new Error('no start button showed');
    for (const type of ['mousePressed', 'mouseReleased']) {
      await page('Input.dispatchMouseEvent', {type, x: box.x, y: box.y, button: 'left', clickCount: 1});
    }
  }
  // AMOUR_RUN_AT="AT SCRIPT": runs SCRIPT in the page AT seconds after it was
  // opened (the seconds are part of the visit).
  const runAt = /^([0-9.]+) (.*)$/s.exec(process.env.AMOUR_RUN_AT || '');
  let slept = 0;
  if (runAt) {
    await sleep(Number(runAt[1]) * 1000);
    slept = Number(runAt[1]) * 1000;
    await page('Runtime.evaluate', {expression: runAt[2]});
  }
  // AMOUR_STALL="AT MS": the page's script is stopped in the debugger for
  // MS milliseconds AT seconds after it was opened, as on a busy machine.
  const [freezeAt, freezeMs] = (process.env.AMOUR_STALL || '0 0').split(' ').map(Number);
  if (freezeMs > 0) {
    await page('Debugger.enable');
    await sleep(freezeAt * 1000);
    await page('Debugger.pause');
    await sleep(freezeMs);
    await page('Debugger.resume');
    await page('Debugger.disable');
    await sleep(Number(seconds) * 1000 - freezeAt * 1000 - freezeMs);
  } else {
    await sleep(Number(seconds) * 1000 - slept);
  }
  const cpuShare = (treeCpuSeconds(browser.pid) - cpuBefore) / ((Date.now() - wallBefore) / 1000);
  const look = (expression) => page('Runtime.evaluate', {returnByValue: true, expression});
  const {result} = await look(`(() => {
      const r = document.getElementById('screen').getBoundingClientRect();
      return {title: document.title, status: document.getElementById('status').textContent,
              notice: document.getElementById('notice').textContent,
              report: document.getElementById('report').textContent,
              figures: Object.assign({}, document.body.dataset),
              icon: document.getElementById('icon').href.slice(0, 22),
              canvas: {x: r.x, y: r.y, width: r.width, height: r.height}};
    })()`);
  if (!result.value) throw new Error('the page could not be read: ' + JSON.stringify(result));
  result.value.browserCpuShare = Math.round(cpuShare * 1000) / 1000;
  const shot = await page('Page.captureScreenshot', {format: 'png'});
  fs.writeFileSync(shotPath, Buffer.from(shot.data, 'base64'));
  for (const type of ['keyDown', 'keyUp']) {
    await page('Input.dispatchKeyEvent', {type, code: 'Escape', key: 'Escape', windowsVirtualKeyCode: 27});
  }
  for (let i = 0; i < 50; ++i) {
    await sleep(100);
    const ended = await look(`document.body.dataset.ended === '1'`);
    if (ended.result.value) break;
  }
  const after = await look(`document.getElementById('report').textContent`);
  result.value.reportAfterEscape = after.result.value;
  process.stdout.write(JSON.stringify(Object.assign(result.value, {errors}), null, 1) + '\n');
  await send('Browser.close').catch(() => {});
}

main().catch((e) => {
  process.stderr.write('web_devtools: ' + e.message + '\n');
  process.exitCode = 1;
}).finally(() => {
  browser.on('exit', () => fs.rmSync(profile, {recursive: true, force: true}));
  setTimeout(() => browser.kill(), 500);
});
