// The page around the show. It fetches the program and the data side by
// side, starts the show once the program and what the first scenes need are
// there (on a click, or at once with ?autostart), loads the rest while the
// show plays, opens the sound and lets it join when the browser starts it,
// draws the pictures and answers the program's front end (browser_page.cpp)
// through Module.amourPage: clock, pictures, sound, keys, files, figures, end.
//
// Sections: figures and the bar below the picture; what the page needs; the
// files; the picture; the sound; the clock; keys and full screen; the
// program; the start.
'use strict';
(function () {
  const params = new URLSearchParams(location.search);
  const loadStart = performance.now();
  const $ = (id) => document.getElementById(id);
  const msSinceLoad = () => Math.round(performance.now() - loadStart);

  // ---- figures and the bar below the picture -------------------------------
  // Figures go on <body data-*> for the tests and the curious; notices are
  // listed under the picture, never over it.
  function figure(name, value) { document.body.dataset[name] = String(value); }

  const bar = $('bar');
  const statusLine = $('status');
  const noticeList = $('notices');
  const named = new Set();  // what a notice has named already (a file, a cause)

  function notice(text, {fault = false, about = null} = {}) {
    if (about) {
      if (named.has(about)) return;
      named.add(about);
    }
    const item = document.createElement('li');
    item.textContent = text;
    if (fault) item.className = 'fault';
    noticeList.appendChild(item);
    noticeList.hidden = false;
    bar.classList.add('busy');
    figure('notices', noticeList.children.length);
  }
  function status(text) { statusLine.textContent = text; }

  // A fault that keeps the show from starting at all: said on the start page,
  // in place of its button.
  function cannotStart(text) {
    $('fault').textContent = text;
    $('fault').hidden = false;
    $('start').hidden = true;
    $('front').hidden = false;
    $('screen').hidden = true;
    status('');
    figure('fault', text);
  }

  // ---- what the page needs ---------------------------------------------------
  if (location.protocol === 'file:') {
    cannotStart('The page was opened as a file, and browsers do not let a file fetch the show\'s program and ' +
                'sounds: open it through a web server: ./run.sh --web (then http://127.0.0.1:8070/amour.html), ' +
                'or any static server in this folder.');
    return;
  }
  if (typeof WebAssembly !== 'object' || typeof WebAssembly.instantiate !== 'function') {
    cannotStart('This browser cannot run WebAssembly, which the show needs: try a recent browser.');
    return;
  }

  // ---- the files ---------------------------------------------------------------
  // Every fetch has a time limit: nothing received for kStallMs, or more than
  // kLongestMs in all, and the file is given up. The data files come in the
  // order the show first needs them; the show waits for those of its first
  // scenes (`first`), the others come while it plays, two at a time so that
  // the nearest needed comes first.
  const kStallMs = 10000;
  const kLongestMs = 180000;
  const kDataAtOnce = 2;
  const kDataFiles = [
    {name: 'point.wav', first: true}, {name: 'nappe.s3m', first: true}, {name: 'souffle.wav'},
    {name: 'corde.wav'}, {name: 'peau.wav'}, {name: 'bulles.wav'}, {name: 'drone.wav'}, {name: 'coeur.wav'},
    {name: 'cri.wav'}, {name: 'claque.wav'}, {name: 'infra.wav'}, {name: 'abysse.s3m'},
  ];

  function describeFetchFailure(e, why) {
    if (why) return why;
    if (e && e.name === 'TypeError') return 'the server could not be reached';
    return String(e && e.message || e);
  }

  // Fetches `file.url` into file.bytes; file.state goes 'loading', then
  // 'here' or 'failed' (with file.error). Resolves either way.
  async function fetchFile(file, onProgress) {
    file.state = 'loading';
    file.received = 0;
    const abort = new AbortController();
    let why = null;
    const giveUp = (reason) => () => { why = reason; abort.abort(); };
    const longest = setTimeout(giveUp('it took longer than ' + kLongestMs / 1000 + ' s'), kLongestMs);
    let stall = setTimeout(giveUp('nothing came for ' + kStallMs / 1000 + ' s'), kStallMs);
    const alive = () => {
      clearTimeout(stall);
      stall = setTimeout(giveUp('nothing came for ' + kStallMs / 1000 + ' s'), kStallMs);
    };
    try {
      const response = await fetch(file.url, {signal: abort.signal});
      if (!response.ok) throw new Error('HTTP ' + response.status + (response.statusText ? ' ' + response.statusText : ''));
      alive();
      const length = Number(response.headers.get('Content-Length')) || 0;
      // A compressed transfer announces the compressed length: progress is then a guess.
      file.total = response.headers.get('Content-Encoding') ? 0 : length;
      const parts = [];
      const reader = response.body.getReader();
      for (;;) {
        const {done, value} = await reader.read();
        if (done) break;
        parts.push(value);
        file.received += value.length;
        alive();
        onProgress();
      }
      const bytes = new Uint8Array(file.received);
      let at = 0;
      for (const part of parts) {
        bytes.set(part, at);
        at += part.length;
      }
      file.bytes = bytes;
      file.state = 'here';
    } catch (e) {
      file.state = 'failed';
      file.error = describeFetchFailure(e, why);
    } finally {
      clearTimeout(stall);
      clearTimeout(longest);
    }
    onProgress();
    return file;
  }

  const program = {
    script: {name: 'amour.js', url: 'amour.js', state: 'waiting'},
    code: {name: 'amour.wasm', url: 'amour.wasm', state: 'waiting'},
  };
  const data = kDataFiles.map((f) => ({name: f.name, url: 'audios/' + f.name, first: !!f.first, state: 'waiting'}));
  const dataByPath = new Map(data.map((f) => ['audios/' + f.name, f]));

  // The loading line: the files still on their way, with how much of them came.
  function showProgress() {
    if (show.running) return;
    const loading = [program.script, program.code, ...data.filter((f) => f.first)].filter((f) => f.state !== 'here' && f.state !== 'failed');
    if (loading.length === 0) return;
    const parts = loading.map((f) => f.name + (f.total ? ' ' + Math.floor(100 * f.received / f.total) + ' %' : f.received ? ' ' + Math.round(f.received / 1024) + ' KiB' : ''));
    status('Loading ' + parts.join(', ') + '…');
  }

  // The data files not yet here, as the status line shows them while the show plays.
  function dataStillComing() {
    const coming = data.filter((f) => f.state === 'waiting' || f.state === 'loading');
    if (coming.length === 0) return '';
    const got = data.reduce((n, f) => n + (f.state === 'here' ? 1 : 0), 0);
    return '; sounds loading (' + got + ' of ' + data.length + ')';
  }

  function whenDataSettled(file) {
    if (file.state === 'failed') {
      notice('audios/' + file.name + ' could not be loaded (' + file.error + '): the show plays without it, silent where it would be heard.',
             {fault: true, about: 'audios/' + file.name});
    }
    if (file.state === 'here' && runtime.ready) putInFiles(file);
    figure('dataHere', data.filter((f) => f.state === 'here').length);
  }

  async function fetchData() {
    const first = data.filter((f) => f.first);
    const rest = data.filter((f) => !f.first);
    const firstDone = Promise.all(first.map((f) => fetchFile(f, showProgress).then(whenDataSettled)));
    // The rest, in order, after the first scenes' files.
    firstDone.then(async () => {
      let next = 0;
      const worker = async () => {
        while (next < rest.length) {
          const file = rest[next++];
          whenDataSettled(await fetchFile(file, showProgress));
        }
      };
      await Promise.all(Array.from({length: kDataAtOnce}, worker));
      figure('dataSettledMs', msSinceLoad());
      keepForOffline();
    });
    return firstDone;
  }

  // The service worker keeps the site for offline visits. It is registered
  // once every file has come, so that its own fetches (mostly answered from
  // the browser's cache) do not compete with the page's.
  function keepForOffline() {
    if (!('serviceWorker' in navigator) || params.has('nokeep')) return;
    navigator.serviceWorker.register('sw.js').then(() => navigator.serviceWorker.ready).then(() => figure('kept', 1), () => {});
  }

  // ---- the picture -------------------------------------------------------------
  // The canvas is sized to whole device pixels and drawn with a sharp
  // bilinear scaling: each picture pixel is first repeated a whole number of
  // times (as many as fit), then that picture is scaled linearly to the
  // canvas, so that pixels look even at any size and edges stay crisp. Two
  // ways to draw: WebGL (the pixel values as a texture, the palette as
  // another, both steps in one shader) and the 2D canvas (the palette applied
  // here, the two steps as two scaled copies); the cheaper is tried first
  // and ?draw=2d or ?draw=webgl chooses.
  const canvas = $('screen');
  const stage = $('stage');
  const kWidth = 320;
  const kHeight = 200;

  // How many times each pixel is repeated before the linear step, per axis.
  function prescale(width, height) {
    return [Math.max(1, Math.floor(width / kWidth)), Math.max(1, Math.floor(height / kHeight))];
  }

  // WebGL drawn in software costs about three times the 2D canvas (measured
  // in headless Chromium: 1.3 cores against 0.44); without a graphics
  // processor the 2D canvas is the cheaper.
  const kSoftwareRenderer = /SwiftShader|llvmpipe|softpipe|Software|Microsoft Basic Render/i;

  function webglDrawer() {
    const chosen = params.get('draw') === 'webgl';
    const options = {alpha: false, antialias: false, depth: false, stencil: false, preserveDrawingBuffer: true,
                     failIfMajorPerformanceCaveat: !chosen};
    // Tried on a canvas of its own: a canvas that has given a WebGL context
    // gives no 2D one.
    const probe = document.createElement('canvas').getContext('webgl', options);
    if (!probe) return null;
    const info = probe.getExtension('WEBGL_debug_renderer_info');
    const renderer = String(probe.getParameter(info ? info.UNMASKED_RENDERER_WEBGL : probe.RENDERER));
    figure('renderer', renderer);
    const lose = probe.getExtension('WEBGL_lose_context');
    if (lose) lose.loseContext();
    if (!chosen && kSoftwareRenderer.test(renderer)) return null;
    const gl = canvas.getContext('webgl', options);
    if (!gl) return null;
    const vertexSource = 'attribute vec2 corner; void main() { gl_Position = vec4(corner, 0.0, 1.0); }';
    // For each canvas pixel: the place in the repeated picture (u), the two
    // repeated pixels the linear step mixes, the picture pixels they repeat,
    // and their colours through the palette.
    const fragmentSource = `
      precision highp float;
      uniform sampler2D pixels;
      uniform sampler2D palette;
      uniform vec2 canvasSize;
      uniform vec2 repeat;
      const vec2 size = vec2(${kWidth}.0, ${kHeight}.0);
      vec3 colour(vec2 p) {
        p = clamp(p, vec2(0.0), size - 1.0);
        float value = texture2D(pixels, (p + 0.5) / size).r;
        return texture2D(palette, vec2((value * 255.0 + 0.5) / 256.0, 0.5)).rgb;
      }
      void main() {
        vec2 place = vec2(gl_FragCoord.x, canvasSize.y - gl_FragCoord.y) * size / canvasSize;
        vec2 u = place * repeat - 0.5;
        vec2 q = floor(u);
        vec2 w = u - q;
        vec2 a = floor((q + 0.5) / repeat);
        vec2 b = floor((q + 1.5) / repeat);
        vec3 top = mix(colour(a), colour(vec2(b.x, a.y)), w.x);
        vec3 bottom = mix(colour(vec2(a.x, b.y)), colour(b), w.x);
        gl_FragColor = vec4(mix(top, bottom, w.y), 1.0);
      }`;
    const shader = (type, source) => {
      const s = gl.createShader(type);
      gl.shaderSource(s, source);
      gl.compileShader(s);
      if (!gl.getShaderParameter(s, gl.COMPILE_STATUS)) throw new Error(gl.getShaderInfoLog(s));
      return s;
    };
    const prog = gl.createProgram();
    gl.attachShader(prog, shader(gl.VERTEX_SHADER, vertexSource));
    gl.attachShader(prog, shader(gl.FRAGMENT_SHADER, fragmentSource));
    gl.linkProgram(prog);
    if (!gl.getProgramParameter(prog, gl.LINK_STATUS)) throw new Error(gl.getProgramInfoLog(prog));
    gl.useProgram(prog);
    gl.bindBuffer(gl.ARRAY_BUFFER, gl.createBuffer());
    gl.bufferData(gl.ARRAY_BUFFER, new Float32Array([-1, -1, 1, -1, -1, 1, 1, 1]), gl.STATIC_DRAW);
    const corner = gl.getAttribLocation(prog, 'corner');
    gl.enableVertexAttribArray(corner);
    gl.vertexAttribPointer(corner, 2, gl.FLOAT, false, 0, 0);
    const texture = (unit, name) => {
      const t = gl.createTexture();
      gl.activeTexture(gl.TEXTURE0 + unit);
      gl.bindTexture(gl.TEXTURE_2D, t);
      for (const p of [gl.TEXTURE_MIN_FILTER, gl.TEXTURE_MAG_FILTER]) gl.texParameteri(gl.TEXTURE_2D, p, gl.NEAREST);
      for (const p of [gl.TEXTURE_WRAP_S, gl.TEXTURE_WRAP_T]) gl.texParameteri(gl.TEXTURE_2D, p, gl.CLAMP_TO_EDGE);
      gl.uniform1i(gl.getUniformLocation(prog, name), unit);
      return t;
    };
    gl.pixelStorei(gl.UNPACK_ALIGNMENT, 1);
    const pixelTexture = texture(0, 'pixels');
    gl.texImage2D(gl.TEXTURE_2D, 0, gl.LUMINANCE, kWidth, kHeight, 0, gl.LUMINANCE, gl.UNSIGNED_BYTE, null);
    const paletteTexture = texture(1, 'palette');
    gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGB, 256, 1, 0, gl.RGB, gl.UNSIGNED_BYTE, null);
    const canvasSize = gl.getUniformLocation(prog, 'canvasSize');
    const repeat = gl.getUniformLocation(prog, 'repeat');
    return {
      kind: 'webgl',
      resize(width, height) {
        gl.viewport(0, 0, width, height);
        gl.uniform2f(canvasSize, width, height);
        gl.uniform2f(repeat, ...prescale(width, height));
      },
      draw(pixels, colours) {
        gl.activeTexture(gl.TEXTURE0);
        gl.bindTexture(gl.TEXTURE_2D, pixelTexture);
        gl.texSubImage2D(gl.TEXTURE_2D, 0, 0, 0, kWidth, kHeight, gl.LUMINANCE, gl.UNSIGNED_BYTE, pixels);
        gl.activeTexture(gl.TEXTURE1);
        gl.bindTexture(gl.TEXTURE_2D, paletteTexture);
        gl.texSubImage2D(gl.TEXTURE_2D, 0, 0, 0, 256, 1, gl.RGB, gl.UNSIGNED_BYTE, colours);
        gl.drawArrays(gl.TRIANGLE_STRIP, 0, 4);
      },
    };
  }

  function canvasDrawer() {
    const screen = canvas.getContext('2d', {alpha: false});
    const picture = document.createElement('canvas');
    picture.width = kWidth;
    picture.height = kHeight;
    const pictureContext = picture.getContext('2d', {alpha: false});
    const image = pictureContext.createImageData(kWidth, kHeight);
    const rgba = new Uint32Array(image.data.buffer);
    const palette = new Uint32Array(256);
    const little = new Uint8Array(new Uint32Array([1]).buffer)[0] === 1;
    const repeated = document.createElement('canvas');
    const repeatedContext = repeated.getContext('2d', {alpha: false});
    let width = kWidth;
    let height = kHeight;
    let even = true;
    return {
      kind: '2d',
      resize(w, h) {
        width = w;
        height = h;
        const [rx, ry] = prescale(w, h);
        even = w === kWidth * rx && h === kHeight * ry;
        repeated.width = kWidth * rx;
        repeated.height = kHeight * ry;
        repeatedContext.imageSmoothingEnabled = false;
      },
      draw(pixels, colours) {
        for (let i = 0; i < 256; ++i) {
          const r = colours[3 * i], g = colours[3 * i + 1], b = colours[3 * i + 2];
          palette[i] = little ? (0xff000000 | (b << 16) | (g << 8) | r) >>> 0 : ((r << 24) | (g << 16) | (b << 8) | 0xff) >>> 0;
        }
        for (let i = 0; i < kWidth * kHeight; ++i) rgba[i] = palette[pixels[i]];
        pictureContext.putImageData(image, 0, 0);
        if (even) {
          screen.imageSmoothingEnabled = false;
          screen.drawImage(picture, 0, 0, width, height);
        } else {
          repeatedContext.drawImage(picture, 0, 0, repeated.width, repeated.height);
          screen.imageSmoothingEnabled = true;
          screen.imageSmoothingQuality = 'low';
          screen.drawImage(repeated, 0, 0, width, height);
        }
      },
    };
  }

  function makeDrawer() {
    if (params.get('draw') !== '2d') {
      try {
        const gl = webglDrawer();
        if (gl) return gl;
      } catch (e) {
        console.warn('amour: WebGL drawing failed (' + e.message + '): drawing on the 2D canvas');
      }
    }
    return canvasDrawer();
  }

  const picture = {
    drawer: null,
    pixels: new Uint8Array(kWidth * kHeight),
    colours: new Uint8Array(768),
    count: 0,
    start() {
      this.drawer = makeDrawer();
      figure('drawing', this.drawer.kind);
      new ResizeObserver(() => this.fit()).observe(stage);
      this.fit();
    },
    // The largest 4:3 area of the stage, centred, in whole device pixels.
    fit() {
      const scale = window.devicePixelRatio || 1;
      const room = stage.getBoundingClientRect();
      const across = Math.floor(Math.min(room.width * scale, room.height * scale * 4 / 3));
      const width = Math.max(4, across - across % 4);
      const height = width * 3 / 4;
      canvas.style.left = Math.floor((room.width * scale - width) / 2) / scale + 'px';
      canvas.style.top = Math.floor((room.height * scale - height) / 2) / scale + 'px';
      if (canvas.width !== width || canvas.height !== height) {
        canvas.width = width;
        canvas.height = height;
        this.drawer.resize(width, height);
      }
      canvas.style.width = width / scale + 'px';
      canvas.style.height = height / scale + 'px';
      if (this.count > 0) this.drawer.draw(this.pixels, this.colours);
    },
    show(pixels, colours) {
      this.pixels.set(pixels);
      this.colours.set(colours);
      this.drawer.draw(this.pixels, this.colours);
      if (this.count === 0) figure('firstPictureMs', msSinceLoad());
      figure('pictures', ++this.count);
    },
  };

  // ---- the sound ---------------------------------------------------------------
  // The sound is opened at the start (inside the click, where browsers allow
  // it); the browser may take a while to let it run (Firefox: up to a
  // second), or wait for a gesture. Meanwhile the show plays on the page's
  // clock, silent, and the sound joins as soon as it runs. After
  // kSoundWaitMs without it, or at once where the browser says it will not
  // play, the page says why and the sound still joins on the next click or
  // key. What the card plays reaches the node only while the sound runs.
  const kRate = 22050;
  const kSoundWaitMs = 10000;

  const sound = {
    context: null,
    post: null,       // how a chunk reaches the node, while the sound runs
    node: null,
    state: 'none',    // 'opening', 'waiting' (for the browser), 'running', 'failed'
    openedAt: 0,
    figures: {played: 0, invented: 0, gaps: 0, dropped: 0},
    final: false,
    ended: false,
    suspendedByPage: false,

    fail(text) {
      this.state = 'failed';
      this.post = null;
      if (this.context) this.context.close().catch(() => {});
      this.context = null;
      notice(text, {about: 'sound'});
      clock.use('page');
    },

    async open() {
      const Context = window.AudioContext || window.webkitAudioContext;
      if (!Context) return this.fail('This browser has no Web Audio: the show plays silent.');
      try {
        this.context = new Context({sampleRate: kRate});
      } catch (e) {
        return this.fail('The browser cannot play sound at ' + kRate + ' Hz (' + e.message + '): the show plays silent.');
      }
      this.state = 'opening';
      this.openedAt = performance.now();
      const context = this.context;
      context.resume().catch(() => {});  // inside the gesture, before anything waits
      context.onstatechange = () => this.onState();
      try {
        await this.makeNode(context);
      } catch (e) {
        return this.fail(e.message);
      }
      if (this.state === 'failed') return;
      this.state = 'waiting';
      this.onState();
      if (this.state !== 'waiting') return;
      // A browser that refuses is told after a second (it may start the
      // sound meanwhile all the same); one that takes its time, after kSoundWaitMs.
      setTimeout(() => {
        if (this.state === 'waiting') this.sayRefused();
      }, this.refused() ? 1000 : kSoundWaitMs);
    },

    // The sound node: an AudioWorklet, or a ScriptProcessor where there is none.
    async makeNode(context) {
      if (!context.audioWorklet) {
        this.post = scriptSink(context, (figures) => this.takeFigures(figures));
        return;
      }
      try {
        await context.audioWorklet.addModule('sound-worklet.js');
      } catch (e) {
        throw new Error('The sound player (sound-worklet.js) ' + await whyNotLoaded('sound-worklet.js', e) + ': the show plays silent.');
      }
      const node = new AudioWorkletNode(context, 'amour-sound', {numberOfInputs: 0, outputChannelCount: [1]});
      node.port.onmessage = (e) => this.takeFigures(e.data);
      node.connect(context.destination);
      this.node = node;
      this.post = (chunk) => node.port.postMessage(chunk, [chunk.buffer]);
    },

    // Whether the browser says it will not start sound without a gesture.
    refused() {
      if (navigator.getAutoplayPolicy) return navigator.getAutoplayPolicy(this.context) === 'disallowed';
      return !!navigator.userActivation && !navigator.userActivation.hasBeenActive;
    },

    sayRefused() {
      notice(this.refused()
        ? 'The browser does not let the page play sound before a click: click the picture or press a key to hear it.'
        : 'The browser has not started the sound after ' + kSoundWaitMs / 1000 + ' s: the show plays silent until a click or a key starts it.',
        {about: 'sound'});
      figure('soundRefused', 1);
    },

    // A gesture may let the sound start at last.
    onGesture() {
      if (this.context && this.context.state === 'suspended' && !document.hidden && !this.ended) this.context.resume().catch(() => {});
    },

    onState() {
      const context = this.context;
      if (!context || this.state === 'failed' || this.state === 'opening') return;
      if (context.state === 'running') {
        this.suspendedByPage = false;
        if (this.state !== 'running') {
          this.state = 'running';
          if (!document.body.dataset.soundStartMs) figure('soundStartMs', Math.round(performance.now() - this.openedAt));
        }
      } else if (this.state === 'running' && !this.suspendedByPage) {
        // Stopped by itself (the device went away, the system took it).
        this.state = 'waiting';
        clock.use('page');
        notice('The sound stopped: the show goes on silent.', {about: 'sound stopped'});
      }
    },

    play(samples) {
      if (this.state !== 'running' || !this.post) return;
      const chunk = new Float32Array(samples.length);
      for (let i = 0; i < samples.length; ++i) chunk[i] = samples[i] / 32768;
      this.post(chunk);
    },

    takeFigures(figures) {
      this.figures = figures;
      if (figures.final) this.final = true;
      figure('soundPlayed', figures.played);
      figure('soundGaps', figures.gaps);
      figure('soundInvented', figures.invented);
      figure('soundDropped', figures.dropped);
    },

    // The show has ended: the node's final figures, then silence.
    end() {
      this.ended = true;
      if (this.node && this.state === 'running') this.node.port.postMessage('end');
      else this.final = true;
    },

    close() {
      if (this.context) this.context.close().catch(() => {});
      this.context = null;
      this.post = null;
    },

    hide(hidden) {
      if (!this.context || this.state === 'failed') return;
      if (hidden) {
        this.suspendedByPage = true;
        this.context.suspend().catch(() => {});
      } else {
        this.context.resume().catch(() => {});
      }
    },
  };

  // Why a file the browser loaded itself (a worklet module) did not load:
  // the server's answer when it gives one, else the browser's words.
  async function whyNotLoaded(url, error) {
    try {
      const r = await fetch(url, {method: 'HEAD', cache: 'no-store'});
      if (!r.ok) return 'is missing from the site (HTTP ' + r.status + ')';
    } catch (e) {
      return 'could not be fetched (the server could not be reached)';
    }
    return 'could not be started (' + (error && error.message || error) + ')';
  }

  // A ScriptProcessor where there is no AudioWorklet: the same queue and
  // figures as the worklet, on this thread.
  function scriptSink(context, tell) {
    const queue = {chunks: [], offset: 0, started: false};
    const figures = {played: 0, invented: 0, gaps: 0, dropped: 0};
    let inventing = false;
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
      figures.played += i;
      const invented = queue.started && !sound.ended ? out.length - i : 0;
      if (invented > 0 && (!inventing || i > 0)) ++figures.gaps;
      figures.invented += invented;
      inventing = invented > 0;
      tell(Object.assign({}, figures));
    };
    node.connect(context.destination);
    return (chunk) => {
      queue.chunks.push(chunk);
      queue.started = true;
      while (queue.chunks.length > 40) figures.dropped += queue.chunks.shift().length;
    };
  }

  // ---- the clock -----------------------------------------------------------------
  // Microseconds on the sound's clock while the sound runs (interpolated
  // between the device's updates), else on the page's own clock without the
  // time the page was hidden. A change of clock keeps the time where it
  // stood, and it never goes back.
  const clock = {
    source: 'page',
    offsetUs: 0,
    lastUs: 0,
    hiddenSince: 0,
    hiddenMs: 0,

    pageUs() {
      const hidden = this.hiddenSince ? performance.now() - this.hiddenSince : 0;
      return (performance.now() - this.hiddenMs - hidden) * 1e3;
    },
    // The device's last report, carried forward to now; a report older than
    // 100 ms (the sound has just started, or stood) is not trusted.
    soundUs() {
      const context = sound.context;
      if (!context) return this.pageUs();
      const stamp = context.getOutputTimestamp ? context.getOutputTimestamp() : null;
      const age = stamp ? performance.now() - stamp.performanceTime : Infinity;
      if (stamp && stamp.contextTime > 0 && age >= 0 && age < 100 && context.state === 'running') {
        return (stamp.contextTime + age / 1000) * 1e6;
      }
      return context.currentTime * 1e6;
    },
    raw() { return this.source === 'sound' ? this.soundUs() : this.pageUs(); },
    nowUs() {
      // The sound's clock takes over once its time moves.
      if (this.source === 'page' && sound.state === 'running' && sound.context.currentTime > 0) this.use('sound');
      return this.read();
    },
    read() {
      let us = this.raw() + this.offsetUs;
      if (us < this.lastUs) us = this.lastUs;
      this.lastUs = us;
      return us;
    },
    use(source) {
      if (source === this.source) return;
      const now = this.read();
      this.source = source;
      this.offsetUs = now - this.raw();
      figure('clock', source);
    },
    hide(hidden) {
      if (hidden) {
        this.hiddenSince = performance.now();
      } else {
        if (this.hiddenSince) this.hiddenMs += performance.now() - this.hiddenSince;
        this.hiddenSince = 0;
      }
    },
  };

  // A hidden page stops its clock and its sound: the show stands still until
  // it shows again.
  document.addEventListener('visibilitychange', () => {
    clock.hide(document.hidden);
    sound.hide(document.hidden);
  });

  // ---- keys and full screen ------------------------------------------------------
  const keys = [];
  function toggleFullScreen() {
    if (document.fullscreenElement) {
      document.exitFullscreen().catch(() => {});
    } else if (document.documentElement.requestFullscreen) {
      document.documentElement.requestFullscreen().catch(() => {});
    }
  }
  canvas.addEventListener('dblclick', toggleFullScreen);
  window.addEventListener('pointerdown', () => sound.onGesture());

  function onKey(e, released) {
    if (!released) sound.onGesture();
    if (e.code === 'F11') {
      if (!released && !e.repeat) toggleFullScreen();
      e.preventDefault();
      return;
    }
    if (!show.running || e.repeat || e.ctrlKey || e.metaKey) return;
    keys.push({code: e.code, released});
    // The function keys keep their meaning for the browser too (reload, tools).
    if (!/^F[0-9]+$/.test(e.code)) e.preventDefault();
  }
  window.addEventListener('keydown', (e) => onKey(e, false));
  window.addEventListener('keyup', (e) => onKey(e, true));

  // ---- the program -----------------------------------------------------------------
  // amour.js is emscripten's loader; the page fetches amour.wasm itself (in
  // time, beside the data) and compiles it while the rest comes.
  const report = [];
  const runtime = {ready: false};
  let runtimeReady;
  const runtimeIsReady = new Promise((resolve) => { runtimeReady = resolve; });

  // The show's lines on standard error: a data file it cannot use is named at
  // once; everything goes into the report shown at the end.
  function printErr(line) {
    report.push(line);
    const file = /^amour: (audios\/[^:]+): (.*)$/.exec(line);
    if (file) notice(file[1] + ': ' + file[2] + '.', {fault: true, about: file[1]});
  }

  function putInFiles(file) {
    if (file.written) return;
    Module.FS.writeFile('/audios/' + file.name, file.bytes);
    file.written = true;
    file.bytes = null;
  }

  const show = {running: false, startedAt: 0};
  // Misses before this much show time are the show's own look ahead: its
  // opening pause loads every sound effect, and each scene loads its own
  // again when it starts.
  const kLookAheadUs = 2e6;

  const bridge = {
    open: () => true,
    clockUs: () => clock.nowUs(),
    soundOn: () => sound.state !== 'failed' && sound.state !== 'none',
    showPicture: (pixels, colours) => picture.show(pixels, colours),
    playSound: (samples) => sound.play(samples),
    nextKey: () => keys.shift(),
    status: (text) => {
      status(text + soundFiguresText() + dataStillComing());
      document.title = 'amour — ' + text;
    },
    setIcon: (rgba, width, height) => {
      const icon = document.createElement('canvas');
      icon.width = width;
      icon.height = height;
      icon.getContext('2d').putImageData(new ImageData(new Uint8ClampedArray(rgba.buffer), width, height), 0, 0);
      $('icon').href = icon.toDataURL('image/png');
    },
    soundFigures: () => [sound.figures.gaps, sound.figures.invented, sound.figures.dropped],
    // The picture on the canvas as the machine gave it (for tests and the curious).
    lastPicture: () => ({pixels: picture.pixels, colours: picture.colours, count: picture.count}),
    soundEnd: () => sound.end(),
    soundFinal: () => sound.final,
    fileOnItsWay: (path) => {
      const file = dataByPath.get(path);
      if (!file || (file.state !== 'waiting' && file.state !== 'loading')) return false;
      if (clock.nowUs() - show.startedAt > kLookAheadUs) {
        notice(path + ' had not arrived when the show needed it: silent there this time' +
               (file.total ? ' (' + Math.floor(100 * file.received / file.total) + ' % had come)' : '') + '.',
               {about: path + ' late'});
      }
      return true;
    },
    ended: () => {
      show.running = false;
      sound.close();
      figure('ended', 1);
      $('report').textContent = report.join('\n');
      $('report').hidden = false;
      bar.classList.add('busy');
    },
  };

  function soundFiguresText() {
    if (sound.state !== 'running') return sound.state === 'waiting' ? '; sound: waiting for the browser' : '';
    const f = sound.figures;
    return '; sound: ' + f.gaps + (f.gaps === 1 ? ' gap' : ' gaps') + (f.invented ? ' (' + f.invented + ' samples invented)' : '');
  }

  window.Module = {
    amourPage: bridge,
    print: (line) => report.push(line),
    printErr,
    onRuntimeInitialized: () => {
      runtime.ready = true;
      Module.FS.mkdir('/audios');
      for (const f of data) if (f.state === 'here') putInFiles(f);
      runtimeReady();
    },
    onAbort: (what) => notice('The show stopped: ' + what, {fault: true}),
    instantiateWasm: (imports, done) => {
      compiled.then((module) => WebAssembly.instantiate(module, imports).catch((e) => {
        throw new Error('The program (amour.wasm) could not be started: ' + e.message + '.');
      })).then((instance) => done(instance), (e) => cannotStart(e.message));
      return {};
    },
  };

  // The program's two files; each failure named in one sentence.
  const compiled = fetchFile(program.code, showProgress).then((file) => {
    if (file.state === 'failed') throw new Error('The program (amour.wasm) could not be loaded: ' + file.error + '.');
    return WebAssembly.compile(file.bytes).catch((e) => {
      throw new Error('The program (amour.wasm) is damaged: ' + e.message + '.');
    });
  });
  compiled.catch((e) => cannotStart(e.message));
  const loader = fetchFile(program.script, showProgress).then((file) => {
    if (file.state === 'failed') throw new Error('The program (amour.js) could not be loaded: ' + file.error + '.');
    const script = document.createElement('script');
    script.textContent = new TextDecoder().decode(file.bytes);
    document.body.appendChild(script);
  });
  loader.catch((e) => cannotStart(e.message));
  const firstData = fetchData();
  showProgress();

  // ---- the start ---------------------------------------------------------------------
  // The start page shows until the visitor plays (or at once with
  // ?autostart); the show starts once the program and the first scenes'
  // files are there, and the sound opens right at the click.
  async function start() {
    $('start').disabled = true;
    sound.open();
    await Promise.all([runtimeIsReady, firstData, compiled]);
    $('front').hidden = true;
    canvas.hidden = false;
    picture.start();
    show.running = true;
    show.startedAt = clock.nowUs();
    figure('showStartMs', msSinceLoad());
    status('');
    canvas.focus();
    Module.callMain(['--stats']);
  }

  if (params.has('autostart')) {
    start();
  } else {
    $('start').disabled = false;
    $('start').addEventListener('click', start, {once: true});
    Promise.all([runtimeIsReady, firstData]).then(() => { if (!show.running) status('Ready.'); });
  }

})();
