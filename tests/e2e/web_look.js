// What the page's drivers (web_devtools.js for Chromium, web_marionette.js
// for Firefox) read in the page, as expressions to evaluate there, and the
// schedule of a visit both follow.
'use strict';

// The page as it stands: its title, status line, notices, fault, report,
// figures (<body data-*>), start page, icon, the canvas's place, how many
// of its pixels are lit (brighter than 10 %) and how many of the picture's
// pixels it shows in another colour than the machine gave (at their middles,
// which the sharp-bilinear scaling keeps exact from twice the size up).
exports.pageState = `(() => {
  // Any element may be missing (a page of an earlier build).
  const $ = (id) => document.getElementById(id) || {hidden: true, textContent: '', innerText: '', href: '',
                                                    getBoundingClientRect: () => ({}), width: 0, height: 0};
  const box = (e) => { const r = e.getBoundingClientRect(); return {x: r.x, y: r.y, width: r.width, height: r.height}; };
  const litPixels = (c) => {
    if (!c.width) return {lit: 0, d: null};
    const copy = document.createElement('canvas');
    copy.width = c.width;
    copy.height = c.height;
    const context = copy.getContext('2d');
    context.drawImage(c, 0, 0);
    const d = context.getImageData(0, 0, c.width, c.height).data;
    let lit = 0;
    for (let i = 0; i < d.length; i += 4) if (d[i] + d[i + 1] + d[i + 2] > 77) ++lit;
    return {lit, d};
  };
  // The canvas at the middle of each of the picture's 64000 pixels against
  // the colour the machine gave that pixel: how many differ.
  const wrongPixels = (c, d) => {
    const page = (window.wrappedJSObject || window).Module;  // Firefox's drivers see the page through a wrapper
    const last = page && page.amourPage && page.amourPage.lastPicture && page.amourPage.lastPicture();
    if (!last || !last.count) return -1;
    let wrong = 0;
    for (let y = 0; y < 200; ++y) {
      for (let x = 0; x < 320; ++x) {
        const at = 4 * (Math.floor((y + 0.5) * c.height / 200) * c.width + Math.floor((x + 0.5) * c.width / 320));
        const colour = 3 * last.pixels[y * 320 + x];
        if (d[at] !== last.colours[colour] || d[at + 1] !== last.colours[colour + 1] || d[at + 2] !== last.colours[colour + 2]) ++wrong;
      }
    }
    return wrong;
  };
  const seen = litPixels($('screen'));
  return {title: document.title, status: $('status').textContent,
          notice: [...document.querySelectorAll('#notices li')].map((li) => li.textContent).join(' '),
          fault: $('fault').hidden ? '' : $('fault').textContent,
          front: $('front').hidden ? '' : $('front').innerText,
          still: $('still').complete && $('still').naturalWidth > 0,
          report: $('report').textContent,
          figures: Object.assign({}, document.body.dataset),
          icon: $('icon').href.slice(0, 22),
          canvas: Object.assign(box($('screen')), {pixelWidth: $('screen').width, pixelHeight: $('screen').height,
                                                 shown: !$('screen').hidden, lit: seen.lit,
                                                 wrong: seen.d ? wrongPixels($('screen'), seen.d) : -1}),
          bar: box($('bar')), scale: window.devicePixelRatio};
})()`;

exports.ended = `document.body.dataset.ended === '1'`;
exports.startButton = `(() => {
  const b = document.getElementById('start');
  if (!b || b.hidden || b.disabled) return null;
  const r = b.getBoundingClientRect();
  return {x: r.x + r.width / 2, y: r.y + r.height / 2};
})()`;
exports.canvasCentre = `(() => {
  const r = document.getElementById('screen').getBoundingClientRect();
  return {x: r.x + r.width / 2, y: r.y + r.height / 2};
})()`;

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
exports.sleep = sleep;

// The visit's schedule, from the environment, as [{at: ms, what, arg}] in
// order: AMOUR_CLICK_START=1 (a click on the start button once it can be
// clicked), AMOUR_CLICK_WHEN=EXPRESSION (a click on the picture once the
// expression is true in the page),
// AMOUR_OFFLINE_WHEN=EXPRESSION (once it is true, the link goes down and
// the page is opened again; Chromium only), AMOUR_RUN_AT="S SCRIPT" (SCRIPT
// run in the page S seconds in),
// AMOUR_STALL="S MS" (the page's script stopped for MS ms, S seconds after
// the show's first picture).
exports.schedule = function schedule(env) {
  const steps = [];
  if (env.AMOUR_CLICK_START) steps.push({at: 0, what: 'clickStart'});
  if (env.AMOUR_CLICK_WHEN) steps.push({at: 0, what: 'clickPicture', arg: env.AMOUR_CLICK_WHEN});
  if (env.AMOUR_OFFLINE_WHEN) steps.push({at: 0, what: 'offline', arg: env.AMOUR_OFFLINE_WHEN});
  const runAt = /^([0-9.]+) (.*)$/s.exec(env.AMOUR_RUN_AT || '');
  if (runAt) steps.push({at: Number(runAt[1]) * 1000, what: 'run', arg: runAt[2]});
  const [stallAt, stallMs] = (env.AMOUR_STALL || '0 0').split(' ').map(Number);
  if (stallMs > 0) steps.push({at: 0, what: 'stall', arg: {after: stallAt * 1000, ms: stallMs}});
  return steps.sort((a, b) => a.at - b.at);
};

// Runs the steps at their times from `start` (Date.now() at navigation),
// through `act(step)`, then waits out the visit.
exports.follow = async function follow(steps, start, seconds, act) {
  for (const step of steps) {
    const wait = start + step.at - Date.now();
    if (wait > 0) await sleep(wait);
    await act(step);
  }
  const rest = start + seconds * 1000 - Date.now();
  if (rest > 0) await sleep(rest);
};

// The page's state through `look` (the driver's evaluation), tried again
// for a few seconds while the page cannot be read (it is being opened, or
// its script is busy); if it never can, the error says what it shows.
exports.readPage = async function readPage(look) {
  let why = '';
  for (let tries = 0; tries < 30; ++tries) {
    try {
      const state = await look(exports.pageState);
      if (state) return state;
      why = 'nothing';
    } catch (e) {
      why = e.message;
    }
    await sleep(100);
  }
  let shows = '';
  try {
    shows = JSON.stringify(await look(`({href: location.href, text: document.body ? document.body.innerText.slice(0, 400) : ''})`));
  } catch (e) {
    shows = '(nothing readable: ' + e.message + ')';
  }
  throw new Error('the page could not be read (' + why + '); it shows ' + shows);
};

// Waits (up to `ms`) until `probe()` gives something; returns it or null.
exports.waitFor = async function waitFor(probe, ms) {
  for (let waited = 0; waited < ms; waited += 100) {
    const value = await probe();
    if (value) return value;
    await sleep(100);
  }
  return null;
};
