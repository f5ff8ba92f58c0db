// Opens a page in headless Firefox over its Marionette protocol, lets it
// run, then prints what it saw as JSON on stdout (as web_devtools.js does
// for Chromium: the page's figures, status line, notices, the canvas's
// place, a screenshot written to a file, and after Esc the show's report).
// browserCpuShare is Firefox's CPU time over the visit, in cores.
// AMOUR_CLICK_START, AMOUR_CLICK_AT and AMOUR_RUN_AT as in web_look.js;
// AMOUR_FIREFOX_AUTOPLAY=1 lets the page start sound without a gesture;
// AMOUR_FIREFOX_PREFS='{"name": value, ...}' sets more preferences.
// Usage: node web_marionette.js URL SECONDS SCREENSHOT.png
'use strict';
const {spawn} = require('child_process');
const fs = require('fs');
const net = require('net');
const os = require('os');
const path = require('path');

const {readPage, ended, startButton, canvasCentre, sleep, schedule, follow, waitFor} = require('./web_look.js');
const {treeCpuSeconds} = require('./web_cpu.js');

const [url, seconds, shotPath] = process.argv.slice(2);
const firefox = process.env.AMOUR_FIREFOX || 'firefox-esr';
const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'amour-firefox-'));
const prefs = {
  'marionette.port': 0,  // any free port, written to MarionetteActivePort
  'browser.shell.checkDefaultBrowser': false,
  'browser.startup.homepage_override.mstone': 'ignore',
  'datareporting.policy.dataSubmissionEnabled': false,
  'toolkit.telemetry.reportingpolicy.firstRun': false,
  'app.update.disabledForTesting': true,
  'browser.aboutwelcome.enabled': false,
  'media.autoplay.default': process.env.AMOUR_FIREFOX_AUTOPLAY ? 0 : 1,
  ...JSON.parse(process.env.AMOUR_FIREFOX_PREFS || '{}'),
};
fs.writeFileSync(path.join(profile, 'user.js'),
                 Object.entries(prefs).map(([k, v]) => `user_pref(${JSON.stringify(k)}, ${JSON.stringify(v)});\n`).join(''));
const browser = spawn(firefox, ['--headless', '--marionette', '--no-remote', '--profile', profile,
                                '--window-size=1280,800', 'about:blank'], {stdio: 'ignore'});

// One Marionette connection: "LENGTH:JSON" messages; commands are
// [0, id, name, parameters], answers [1, id, error, result].
function connect(port) {
  return new Promise((resolve, reject) => {
    const socket = net.connect(port, '127.0.0.1');
    let pending = Buffer.alloc(0);
    let nextId = 1;
    let greeted = false;
    const waiting = new Map();
    socket.on('error', reject);
    socket.on('data', (data) => {
      pending = Buffer.concat([pending, data]);
      for (;;) {
        const colon = pending.indexOf(':');
        if (colon < 0) return;
        const length = Number(pending.subarray(0, colon).toString());
        if (pending.length < colon + 1 + length) return;
        const message = JSON.parse(pending.subarray(colon + 1, colon + 1 + length).toString());
        pending = pending.subarray(colon + 1 + length);
        if (!greeted) {
          greeted = true;
          resolve(send);
        } else if (Array.isArray(message) && waiting.has(message[1])) {
          const w = waiting.get(message[1]);
          waiting.delete(message[1]);
          if (message[2]) w.reject(new Error(JSON.stringify(message[2])));
          else w.resolve(message[3]);
        }
      }
    });
    function send(name, parameters = {}) {
      const id = nextId++;
      const text = JSON.stringify([0, id, name, parameters]);
      socket.write(Buffer.byteLength(text) + ':' + text);
      return new Promise((res, rej) => waiting.set(id, {resolve: res, reject: rej}));
    }
  });
}

async function main() {
  const portFile = path.join(profile, 'MarionetteActivePort');
  const port = await waitFor(() => fs.existsSync(portFile) && Number(fs.readFileSync(portFile, 'utf8')), 60000);
  if (!port) throw new Error('Firefox did not open its Marionette port');
  const send = await connect(port);
  await send('WebDriver:NewSession', {capabilities: {}});
  const look = async (expression) => (await send('WebDriver:ExecuteScript', {script: 'return ' + expression + ';', args: []})).value;
  const pointer = (x, y) => ({actions: [{type: 'pointer', id: 'mouse', parameters: {pointerType: 'mouse'}, actions: [
    {type: 'pointerMove', x: Math.round(x), y: Math.round(y), origin: 'viewport'},
    {type: 'pointerDown', button: 0}, {type: 'pointerUp', button: 0}]}]});
  const cpuBefore = treeCpuSeconds(browser.pid);
  const wallBefore = Date.now();
  await send('WebDriver:Navigate', {url});
  await follow(schedule(process.env), wallBefore, Number(seconds), async (step) => {
    if (step.what === 'clickStart') {
      const box = await waitFor(() => look(startButton), 30000);
      if (!box) throw new Error('no start button showed');
      await send('WebDriver:PerformActions', pointer(box.x, box.y));
    } else if (step.what === 'clickPicture') {
      if (!await waitFor(() => look(step.arg), 30000)) throw new Error('never true in the page: ' + step.arg);
      const at = await look(canvasCentre);
      await send('WebDriver:PerformActions', pointer(at.x, at.y));
    } else if (step.what === 'run') {
      await send('WebDriver:ExecuteScript', {script: step.arg, args: []});
    } else {
      throw new Error('web_marionette cannot ' + step.what);
    }
  });
  const cpuShare = (treeCpuSeconds(browser.pid) - cpuBefore) / ((Date.now() - wallBefore) / 1000);
  const state = await readPage(look);
  state.browserCpuShare = Math.round(cpuShare * 1000) / 1000;
  const shot = await send('WebDriver:TakeScreenshot', {full: false});
  fs.writeFileSync(shotPath, Buffer.from(shot.value, 'base64'));
  await send('WebDriver:PerformActions', {actions: [{type: 'key', id: 'keys', actions: [
    {type: 'keyDown', value: '\uE00C'}, {type: 'keyUp', value: '\uE00C'}]}]});
  await waitFor(() => look(ended), 5000);
  const after = await readPage(look);
  state.reportAfterEscape = after.report;
  state.figuresAfterEscape = after.figures;
  state.errors = [];
  process.stdout.write(JSON.stringify(state, null, 1) + '\n');
  await send('Marionette:Quit').catch(() => {});
}

main().catch((e) => {
  process.stderr.write('web_marionette: ' + e.message + '\n');
  process.exitCode = 1;
}).finally(() => {
  browser.on('exit', () => fs.rmSync(profile, {recursive: true, force: true}));
  setTimeout(() => browser.kill(), 1000);
});
