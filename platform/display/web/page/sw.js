// The service worker: keeps the page for use without a network. The page's
// own files and the index's stills are kept when it is installed (the index
// stays light: no program is fetched before the user chooses one); once a
// program has been opened, every program's files are fetched and kept, so
// each plays offline. The build writes the version (a digest of the folder):
// a new build's worker drops the old one's cache.
'use strict';

const version = '@version@';
const programs = @programs@;
const shell = @shell@;
const cacheName = `vga-demos-${version}`;

self.addEventListener('install', (event) => {
  event.waitUntil(caches.open(cacheName).then((cache) => cache.addAll(shell))
    .then(() => self.skipWaiting()));
});

self.addEventListener('activate', (event) => {
  event.waitUntil(caches.keys().then((names) => Promise.all(names.filter((n) => n.startsWith('vga-demos-') &&
    n !== cacheName).map((n) => caches.delete(n)))).then(() => self.clients.claim()));
});

// Every program's code, kept after the user has opened one.
async function keepPrograms() {
  const cache = await caches.open(cacheName);
  for (const p of programs) {
    for (const file of [`bin/${p}.js`, `bin/${p}.wasm`]) {
      if (!(await cache.match(file))) await cache.add(file).catch(() => {});
    }
  }
}

self.addEventListener('message', (event) => {
  if (event.data === 'keep every program') event.waitUntil(keepPrograms());
});

// The network first, so that a page built again is what is seen; what it
// gives is kept (a play page's query names the program, not another file);
// with no network, the kept copy.
self.addEventListener('fetch', (event) => {
  const request = event.request;
  const url = new URL(request.url);
  if (request.method !== 'GET' || url.origin !== self.location.origin) return;
  event.respondWith((async () => {
    const cache = await caches.open(cacheName);
    try {
      const response = await fetch(request);
      if (response.ok && response.type === 'basic') event.waitUntil(cache.put(request, response.clone()).catch(() => {}));
      return response;
    } catch (e) {
      const kept = await cache.match(request, { ignoreSearch: url.pathname.endsWith('.html') || url.pathname.endsWith('/') });
      if (kept) return kept;
      throw e;
    }
  })());
});
