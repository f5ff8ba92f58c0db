// Plays what the show's sound card played, handed over by the page in
// chunks, at the context's rate (the card's 22050 Hz; the browser resamples
// for the device). It starts once it holds kPrime samples, and again after
// running dry; it never holds more than kMost, so that sound after a pause
// of the page resumes at once instead of late.
const kPrime = 441;     // 20 ms
const kMost = 4410;     // 200 ms

class AmourSound extends AudioWorkletProcessor {
  constructor() {
    super();
    this.chunks = [];
    this.offset = 0;     // samples of chunks[0] already played
    this.held = 0;
    this.playing = false;
    this.gaps = 0;
    this.dropped = 0;
    this.port.onmessage = (e) => this.take(e.data);
  }

  take(chunk) {
    this.chunks.push(chunk);
    this.held += chunk.length;
    while (this.held > kMost && this.chunks.length > 1) {
      const oldest = this.chunks.shift();
      const left = oldest.length - this.offset;
      this.held -= left;
      this.dropped += left;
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
    if (this.playing && i < out.length) {
      this.playing = false;
      ++this.gaps;
    }
    out.fill(0, i);
    if (currentFrame % 22050 < out.length) this.port.postMessage({gaps: this.gaps, dropped: this.dropped});
    return true;
  }
}

registerProcessor('amour-sound', AmourSound);
