// The page around the show: loads the program and its data, opens the
// sound, starts the show on a click (or at once with ?autostart), and
// answers the program's front end (browser_page.cpp) through
// Module.amourPage: clock, pictures, sound, keys, figures, end.
'use strict';
(function () {
  const kDataFiles = ['point.wav', 'souffle.wav', 'corde.wav', 'peau.wav', 'bulles.wav', 'drone.wav',
                      'coeur.wav', 'cri.wav', 'claque.wav', 'infra.wav', 'nappe.s3m', 'abysse.s3m'];
  const kRate = 22050;
  const kSoundWaitMs = 500;
  const loadStart = performance.now();
  const params = new URLSearchParams(location.search);
  const $ = (id) => document.getElementById(id);
  const canvas = $('screen');
  const notice = $('notice');
  const startButton = $('start');
  const report = $('report');
  const statusLine = $('status');
  const notes = [];

  function say(text) {
    notes.push(text);
    notice.textContent = notes.join(' ');
    notice.hidden = false;
  }
  function figure(name, value) { document.body.dataset[name] = String(value); }

  if (typeof WebAssembly !== 'object' || typeof WebAssembly.instantiate !== 'function') {
    notice.textContent = 'This browser cannot run WebAssembly, which the show needs: try a recent browser.';
    return;
  }

  // ---- picture -----------------------------------------------------------
  const screen = canvas.getContext('2d', {alpha: false});
  const image = screen.createImageData(320, 200);
  let pictures = 0;

  function showPicture(rgba) {
    image.data.set(rgba);
    screen.putImageData(image, 0, 0);
    if (pictures === 0) figure('firstPictureMs', Math.round(performance.now() - loadStart));
    figure('pictures', ++pictures);
  }

  function toggleFullScreen() {
    if (document.fullscreenElement) {
      document.exitFullscreen().catch(() => {});
    } else if (document.documentElement.requestFullscreen) {
      document.documentElement.requestFullscreen().catch(() => {});
    }
  }
  canvas.addEventListener('dblclick', toggleFullScreen);

  // ---- keys --------------------------------------------------------------
  const keys = [];
  let running = false;
  function onKey(e, released) {
    if (e.code === 'F11') {
      if (!released && !e.repeat) toggleFullScreen();
      e.preventDefault();
      return;
    }
    if (!running || e.repeat || e.ctrlKey || e.metaKey) return;
    keys.push({code: e.code, released});
    // The function keys keep their meaning for the browser too (reload, tools).
    if (!/^F[0-9]+$/.test(e.code)) e.preventDefault();
  }
  window.addEventListener('keydown', (e) => onKey(e, false));
  window.addEventListener('keyup', (e) => onKey(e, true));

  // ---- sound and clock ---------------------------------------------------
  let audio = null;     // the AudioContext while the show has sound
  let sink = null;      // how chunks reach it: a worklet's port, or a queue for a ScriptProcessor
  let hiddenSince = 0;
  let hiddenMs = 0;
  let lastClockUs = 0;
  let pageClockOffsetUs = 0;  // where the page's clock takes over from the sound's
  let suspendedByPage = false;  // the page suspended the sound while hidden

  function withTimeout(promise, ms) {
    return Promise.race([promise, new Promise((resolve) => setTimeout(resolve, ms))]);
  }

  // A ScriptProcessor where there is no AudioWorklet: the same queue, on
  // this thread.
  function scriptSink(context) {
    const queue = {chunks: [], offset: 0};
    const node = context.createScriptProcessor(1024, 0, 1);
    node.onaudioprocess = (e) => {
      const out = e.outputBuffer.getChannelData(0);
      let i = 0;
      while (i < out.length && queue.chunks.length > 0) {
        const chunk = queue.chunks[0];
        const n = Math.min(out.length - i, chunk.length - queue.offset);
        out.set(chunk.subarray(queue.offset, queue.offset + n), i);
        i += n;
        queue.offset += n;
        if (queue.offset === chunk.length) { queue.chunks.shift(); queue.offset = 0; }
      }
      out.fill(0, i);
    };
    node.connect(context.destination);
    return {post: (chunk) => { queue.chunks.push(chunk); if (queue.chunks.length > 40) queue.chunks.shift(); }};
  }

  async function openSound() {
    const Context = window.AudioContext || window.webkitAudioContext;
    if (!Context) return 'This browser has no Web Audio: the show plays silent.';
    let context;
    try {
      context = new Context({sampleRate: kRate});
    } catch (e) {
      return 'The browser cannot play sound at 22050 Hz: the show plays silent.';
    }
    try {
      if (context.audioWorklet) {
        await context.audioWorklet.addModule('sound-worklet.js');
        const node = new AudioWorkletNode(context, 'amour-sound', {numberOfInputs: 0, outputChannelCount: [1]});
        node.port.onmessage = (e) => { figure('soundGaps', e.data.gaps); figure('soundDropped', e.data.dropped); };
        node.connect(context.destination);
        sink = {post: (chunk) => node.port.postMessage(chunk, [chunk.buffer])};
      } else {
        sink = scriptSink(context);
      }
      await withTimeout(context.resume(), kSoundWaitMs);
    } catch (e) {
      sink = null;
    }
    if (!sink || context.state !== 'running') {
      sink = null;
      context.close().catch(() => {});
      return 'The browser did not let the page play sound: the show plays silent.';
    }
    audio = context;
    audio.onstatechange = onSoundState;
    return null;
  }

  function pageUs() {
    const hidden = hiddenSince ? performance.now() - hiddenSince : 0;
    return (performance.now() - hiddenMs - hidden) * 1e3 - pageClockOffsetUs;
  }

  // Sound that stops by itself while the page shows (the device went away,
  // the system took it) leaves the show silent on the page's clock, from
  // where the sound's clock stood.
  function onSoundState() {
    if (!audio) return;
    if (audio.state === 'running') suspendedByPage = false;
    if (audio.state === 'running' || suspendedByPage) return;
    pageClockOffsetUs += pageUs() - lastClockUs;
    audio = null;
    sink = null;
    say('The sound stopped: the show goes on silent.');
  }

  // Microseconds on the sound's clock while there is sound (interpolated
  // between the device's updates), else on the page's clock without the
  // time it was hidden. Never goes back.
  function clockUs() {
    let us;
    if (audio) {
      const stamp = audio.state === 'running' && audio.getOutputTimestamp ? audio.getOutputTimestamp() : null;
      if (stamp && stamp.performanceTime > 0) {
        us = stamp.contextTime * 1e6 + (performance.now() - stamp.performanceTime) * 1e3;
      } else {
        us = audio.currentTime * 1e6;
      }
    } else {
      us = pageUs();
    }
    if (us < lastClockUs) us = lastClockUs;
    lastClockUs = us;
    return us;
  }

  // A hidden page stops its clock; the show stands still until it shows again.
  document.addEventListener('visibilitychange', () => {
    if (document.hidden) {
      hiddenSince = performance.now();
      if (audio) {
        suspendedByPage = true;
        audio.suspend().catch(() => {});
      }
    } else {
      if (hiddenSince) hiddenMs += performance.now() - hiddenSince;
      hiddenSince = 0;
      if (audio) audio.resume().catch(() => {});
    }
  });

  function playSound(samples) {
    if (!sink) return;
    const chunk = new Float32Array(samples.length);
    for (let i = 0; i < samples.length; ++i) chunk[i] = samples[i] / 32768;
    sink.post(chunk);
  }

  // ---- data files ---------------------------------------------------------
  // Each file on its own: one that fails to load leaves its place silent.
  const dataFiles = Promise.all(kDataFiles.map((name) =>
    fetch('audios/' + name)
      .then((r) => (r.ok ? r.arrayBuffer() : null))
      .then((bytes) => ({name, bytes}), () => ({name, bytes: null}))));

  // ---- the program --------------------------------------------------------
  const lines = [];
  function print(line) { lines.push(line); }

  const page = {
    open: () => true,
    clockUs,
    soundOn: () => sink !== null,
    showPicture,
    playSound,
    nextKey: () => keys.shift(),
    status: (text) => {
      statusLine.textContent = text;
      document.title = 'amour — ' + text;
    },
    setIcon: (rgba, width, height) => {
      const icon = document.createElement('canvas');
      icon.width = width;
      icon.height = height;
      icon.getContext('2d').putImageData(new ImageData(new Uint8ClampedArray(rgba.buffer), width, height), 0, 0);
      document.getElementById('icon').href = icon.toDataURL('image/png');
    },
    ended: () => {
      running = false;
      figure('ended', 1);
      report.textContent = lines.join('\n');
      report.hidden = false;
    },
  };

  let ready;
  const programReady = new Promise((resolve) => { ready = resolve; });
  window.Module = {
    amourPage: page,
    print,
    printErr: print,
    onRuntimeInitialized: () => ready(),
    onAbort: (what) => say('The show stopped: ' + what),
  };

  async function start() {
    startButton.hidden = true;
    notice.textContent = '';
    notes.length = 0;
    notice.hidden = true;
    const silent = await openSound();
    if (silent) say(silent);
    const files = await dataFiles;
    await programReady;
    Module.FS.mkdir('/audios');
    const missing = [];
    for (const f of files) {
      if (f.bytes) Module.FS.writeFile('/audios/' + f.name, new Uint8Array(f.bytes));
      else missing.push(f.name);
    }
    if (missing.length) say('Missing data (' + missing.join(', ') + '): those sounds stay silent.');
    running = true;
    canvas.focus();
    Module.callMain(['--stats']);
  }

  const script = document.createElement('script');
  script.src = 'amour.js';
  script.onerror = () => say('The program (amour.js) could not be loaded.');
  document.body.appendChild(script);

  programReady.then(() => {
    if (params.has('autostart')) {
      start();
    } else {
      notice.hidden = true;
      startButton.hidden = false;
      startButton.addEventListener('click', start, {once: true});
    }
  });
})();
