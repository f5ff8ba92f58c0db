// A static server for the page's tests, on a free port of 127.0.0.1: it
// prints "port N" once it listens. It can fail on purpose, as servers do:
// AMOUR_SERVE_MISSING names files it answers 404 for, AMOUR_SERVE_STALL
// files it never answers, AMOUR_SERVE_DAMAGED files whose bytes it garbles
// (same length); each a comma-separated list of paths under the directory.
// Usage: node web_server.js DIRECTORY
'use strict';
const fs = require('fs');
const http = require('http');
const path = require('path');

const root = path.resolve(process.argv[2]);
const list = (name) => new Set((process.env[name] || '').split(',').filter(Boolean));
const missing = list('AMOUR_SERVE_MISSING');
const stalled = list('AMOUR_SERVE_STALL');
const damaged = list('AMOUR_SERVE_DAMAGED');
const types = {
  '.html': 'text/html; charset=utf-8', '.js': 'text/javascript', '.wasm': 'application/wasm',
  '.png': 'image/png', '.webmanifest': 'application/manifest+json', '.wav': 'audio/wav', '.s3m': 'audio/s3m',
};

const server = http.createServer((request, response) => {
  const name = decodeURIComponent(new URL(request.url, 'http://x').pathname).replace(/^\/+/, '');
  const file = path.join(root, name);
  if (stalled.has(name)) return;  // never answered
  if (missing.has(name) || !file.startsWith(root + path.sep) || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
    response.writeHead(404, 'Not Found', {'Content-Type': 'text/plain'});
    response.end('not found\n');
    return;
  }
  let bytes = fs.readFileSync(file);
  if (damaged.has(name)) bytes = Buffer.from(bytes.map((b, i) => (b * 31 + i) & 0xff));
  response.writeHead(200, {'Content-Type': types[path.extname(name)] || 'application/octet-stream',
                           'Content-Length': bytes.length, 'Cache-Control': 'no-store'});
  response.end(request.method === 'HEAD' ? undefined : bytes);
});
server.listen(0, '127.0.0.1', () => console.log('port ' + server.address().port));
