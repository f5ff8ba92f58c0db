// The page's service worker: it keeps the site's files, so that the page
// opens and the show plays offline after a first visit. scripts/web.sh
// writes in the list of files and a version made from their contents; a
// site that changes brings a new worker, which keeps the new files and
// drops the old ones.
'use strict';
const kVersion = '@VERSION@';
const kFiles = [@FILES@];
const kCache = 'amour-' + kVersion;

self.addEventListener('install', (e) => {
  e.waitUntil(caches.open(kCache).then((cache) => cache.addAll(kFiles)).then(() => self.skipWaiting()));
});

self.addEventListener('activate', (e) => {
  e.waitUntil(caches.keys()
    .then((names) => Promise.all(names.filter((n) => n.startsWith('amour-') && n !== kCache).map((n) => caches.delete(n))))
    .then(() => self.clients.claim()));
});

// The kept file when there is one (the page's own query, ?autostart, does
// not matter), else the network.
self.addEventListener('fetch', (e) => {
  if (e.request.method !== 'GET') return;
  e.respondWith(caches.open(kCache)
    .then((cache) => cache.match(e.request, {ignoreSearch: true}))
    .then((kept) => kept || fetch(e.request)));
});
