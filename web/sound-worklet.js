// Plays what the show's sound card played, handed over by the page in
// chunks, at the context's rate (the card's 22050 Hz; the browser resamples
// for the device). It starts once it holds kPrime samples, and again after
// running dry; it never holds more than kMost, so that sound after a pause
// of the page resumes at once instead of late.
//
// Its figures are what was heard: every sample it had to make up (silence
// while it waited for sound, after the first sound came) is counted as
// invented, each run of them as one gap; samples thrown away to stay within
// kMost are counted as dropped. The page gets them every 46 ms and once
// more when the show ends; the show's report prints those.
const kPrime = 441;     // 20 ms
const kMost = 4410;     // 200 ms
const kReportEvery = 1024;  // 46 ms

class AmourSound extends AudioWorkletProcessor {
  constructor() {
    super();
    this.chunks = [];
    this.offset = 0;     // samples of chunks[0] already played
    this.held = 0;
    this.started = false;  // sound has come at least once
    this.playing = false;
    this.figures = {played: 0, invented: 0, gaps: 0, dropped: 0};
    this.sinceReport = 0;
    this.ended = false;     // the show has ended: nothing more is missed
    this.inventing = false;
    this.port.onmessage = (e) => (e.data === 'end' ? this.end() : this.take(e.data));
  }

  report() {
    this.sinceReport = 0;
    this.port.postMessage(this.figures);
  }

  // The show has ended: the final figures, and nothing more counts.
  end() {
    this.ended = true;
    this.port.postMessage(Object.assign({final: true}, this.figures));
  }

  take(chunk) {
    this.chunks.push(chunk);
    this.held += chunk.length;
    this.started = true;
    while (this.held > kMost && this.chunks.length > 1) {
      const oldest = this.chunks.shift();
      const left = oldest.length - this.offset;
      this.held -= left;
      this.figures.dropped += left;
      this.offset = 0;
    }
  }

  process(inputs, outputs) {
    const out = outputs[0][0];
    if (!this.playing && this.held >= kPrime) this.playing = true;
    let i = 0;
    while (this.playing && i < out.length && this.chunks.length > 0) {
      const chunk = this.chunks[0];
      const n = Math.min(out.length - i, chunk.length - this.offset);
      out.set(chunk.subarray(this.offset, this.offset + n), i);
      i += n;
      this.offset += n;
      this.held -= n;
      if (this.offset === chunk.length) {
        this.chunks.shift();
        this.offset = 0;
      }
    }
    this.figures.played += i;
    const invented = this.started && !this.ended ? out.length - i : 0;
    if (invented > 0) {
      if (!this.inventing || i > 0) ++this.figures.gaps;
      this.figures.invented += invented;
      this.playing = false;
    }
    this.inventing = invented > 0;
    out.fill(0, i);
    this.sinceReport += out.length;
    if (this.sinceReport >= kReportEvery) this.report();
    return true;
  }
}

registerProcessor('amour-sound', AmourSound);
