// The page's server on 127.0.0.1, for ./demo web, the page test and the
// benchmarks: node serve.mjs DIR [PORT] prints the one URL to open.
//
// The files go out through serve-static and finalhandler (Debian's
// node-serve-static and node-finalhandler, kept up to date by the
// distribution: conditional requests, ranges, HEAD, escapes, NUL bytes and
// "../" are theirs). In front of them this file allows only what a page on
// this machine needs, since any page the user opens can send requests here:
//   - GET and HEAD (405 otherwise), a Host of a loopback name with our port
//     (403 otherwise: a name rebound to 127.0.0.1 cannot read the folder);
//   - regular files inside the folder, with every link resolved first (a link
//     to a file outside, a FIFO that would hang a reader, a device: 404);
//   - the gzip file the build wrote beside HTML, JS, CSS and wasm, when the
//     browser takes gzip;
//   - nothing a request does ends the server.
import fs from 'node:fs';
import http from 'node:http';
import Module, { createRequire } from 'node:module';
import path from 'node:path';

// Debian installs node modules in /usr/share/nodejs, which a node from
// elsewhere does not search: that folder joins the search path (for the
// modules' own requires too) when a module is not found without it.
function load(name, pkg) {
  const require = createRequire(import.meta.url);
  try {
    return require(name);
  } catch (e) {
    if (e.code !== 'MODULE_NOT_FOUND') throw e;
  }
  const paths = (process.env.NODE_PATH || '').split(path.delimiter).filter(Boolean);
  if (!paths.includes('/usr/share/nodejs')) {
    process.env.NODE_PATH = [...paths, '/usr/share/nodejs'].join(path.delimiter);
    Module._initPaths();
  }
  try {
    return require(name);
  } catch (e) {
    if (e.code !== 'MODULE_NOT_FOUND') throw e;
    throw Object.assign(new Error(`${name} is not installed (Debian package ${pkg}; ./demo web installs it)`),
      { missing: true });
  }
}

const types = {
  '.html': 'text/html; charset=utf-8', '.js': 'text/javascript; charset=utf-8', '.mjs': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8', '.wasm': 'application/wasm', '.png': 'image/png', '.gif': 'image/gif',
  '.json': 'application/json', '.webmanifest': 'application/manifest+json', '.txt': 'text/plain; charset=utf-8',
};
// What the build stores gzipped beside the file (platform/display/web/site.sh).
const compressed = new Set(['.html', '.js', '.mjs', '.css', '.wasm', '.json', '.webmanifest']);

const inside = (root, file) => file === root || file.startsWith(root + path.sep);

// The request's file: its real path inside root, or an HTTP status.
async function resolveFile(root, pathname) {
  let decoded;
  try {
    decoded = decodeURIComponent(pathname);
  } catch {
    return { status: 400 };
  }
  if (decoded.includes('\0')) return { status: 400 };
  let file = path.join(root, decoded);
  if (!inside(root, file)) return { status: 403 };
  for (let hop = 0; hop < 2; hop += 1) {
    let real;
    let stat;
    try {
      real = await fs.promises.realpath(file);
      stat = await fs.promises.stat(real);
    } catch {
      return { status: 404 };
    }
    if (!inside(root, real)) return { status: 404 };
    if (stat.isFile()) return { file: real, stat };
    if (!stat.isDirectory() || !decoded.endsWith('/')) return { status: 404 };
    file = path.join(real, 'index.html');
  }
  return { status: 404 };
}

// The gzip file beside `file` when the browser takes gzip and the file is
// not newer than it.
async function gzipped(req, file, stat) {
  if (!compressed.has(path.extname(file))) return null;
  const accept = String(req.headers['accept-encoding'] || '');
  if (!/(^|,)\s*gzip\s*(;\s*q=(1(\.0*)?|0?\.[0-9]*[1-9][0-9]*)\s*)?(,|$)/i.test(accept)) return null;
  try {
    const gz = await fs.promises.lstat(`${file}.gz`);
    return gz.isFile() && gz.mtimeMs >= stat.mtimeMs ? `${file}.gz` : null;
  } catch {
    return null;
  }
}

export function serve(dir, port = 0) {
  const serveStatic = load('serve-static', 'node-serve-static');
  const finalhandler = load('finalhandler', 'node-finalhandler');
  const root = fs.realpathSync(path.resolve(dir));
  const server = http.createServer();
  const files = serveStatic(root, {
    dotfiles: 'deny', index: false, redirect: false, fallthrough: false, etag: true, lastModified: true,
    setHeaders(res, file) {
      const encoded = file.endsWith('.gz') && res.getHeader('Content-Encoding') === 'gzip';
      const ext = path.extname(encoded ? file.slice(0, -3) : file);
      res.setHeader('Content-Type', types[ext] || 'application/octet-stream');
      res.setHeader('Cache-Control', 'no-cache');
      res.setHeader('X-Content-Type-Options', 'nosniff');
      if (compressed.has(ext)) res.setHeader('Vary', 'Accept-Encoding');
    },
  });
  const refuse = (done, status) => done(Object.assign(new Error(http.STATUS_CODES[status]), { status, expose: true }));

  server.on('request', async (req, res) => {
    const done = finalhandler(req, res, { onerror: null });
    try {
      if (req.method !== 'GET' && req.method !== 'HEAD') {
        res.writeHead(405, { Allow: 'GET, HEAD', 'Content-Type': 'text/plain; charset=utf-8' }).end('method not allowed\n');
        return;
      }
      const { port: ours } = server.address();
      const hosts = [`127.0.0.1:${ours}`, `localhost:${ours}`, ...(ours === 80 ? ['127.0.0.1', 'localhost'] : [])];
      if (!hosts.includes(String(req.headers.host || '').toLowerCase())) {
        refuse(done, 403);
        return;
      }
      const target = new URL(req.url, 'http://127.0.0.1');
      const found = await resolveFile(root, target.pathname);
      if (found.status) {
        refuse(done, found.status);
        return;
      }
      const gz = await gzipped(req, found.file, found.stat);
      if (gz) res.setHeader('Content-Encoding', 'gzip');
      const rel = path.relative(root, gz || found.file).split(path.sep).map(encodeURIComponent).join('/');
      req.url = `/${rel}`;
      files(req, res, done);
    } catch (e) {
      done(Object.assign(e, { status: 400 }));
    }
  });
  // A request the HTTP parser cannot read gets 400 (431 when its head is too
  // long) and its connection closed.
  server.on('clientError', (e, socket) => {
    if (!socket.writable || socket.writableEnded) {
      socket.destroy();
      return;
    }
    const status = e.code === 'HPE_HEADER_OVERFLOW' ? 431 : 400;
    socket.end(`HTTP/1.1 ${status} ${http.STATUS_CODES[status]}\r\nConnection: close\r\n\r\n`);
  });
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, '127.0.0.1', () => resolve(server));
  });
}

if (import.meta.url === `file://${process.argv[1]}`) {
  const [dir, portText] = process.argv.slice(2);
  if (!dir || !fs.existsSync(path.join(dir, 'index.html'))) {
    console.error(`serve: '${dir || ''}' has no index.html; build the page first (./demo web --no-serve)`);
    process.exit(2);
  }
  const port = Number(portText || 8080);
  if (!/^[0-9]{1,5}$/.test(portText || '8080') || port > 65535) {
    console.error(`serve: '${portText}' is not a port; it accepts a number from 0 to 65535`);
    process.exit(2);
  }
  Promise.resolve().then(() => serve(dir, port)).then((server) => {
    console.log(`http://127.0.0.1:${server.address().port}/`);
  }, (e) => {
    console.error(e.missing ? `serve: ${e.message}` : `serve: cannot listen on 127.0.0.1:${port}: ${e.message}`);
    process.exit(1);
  });
}
