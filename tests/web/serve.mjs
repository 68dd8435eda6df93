// A static server for the page's folder on 127.0.0.1, for ./demo web and the
// page test: node serve.mjs DIR [PORT] prints the one URL to open.
import http from 'node:http';
import fs from 'node:fs';
import path from 'node:path';

const types = {
  '.html': 'text/html; charset=utf-8', '.js': 'text/javascript', '.mjs': 'text/javascript', '.css': 'text/css',
  '.wasm': 'application/wasm', '.png': 'image/png', '.gif': 'image/gif', '.json': 'application/json',
};

export function serve(dir, port = 0) {
  const root = path.resolve(dir);
  const server = http.createServer((req, res) => {
    // Only files inside the folder: an escaped "../" or a bad escape is
    // refused, and a sibling whose name begins with the folder's is outside.
    let file;
    try {
      file = path.normalize(path.join(root, decodeURIComponent(new URL(req.url, 'http://127.0.0.1').pathname)));
    } catch {
      res.writeHead(400, { 'Content-Type': 'text/plain' }).end('bad request\n');
      return;
    }
    if (file !== root && !file.startsWith(root + path.sep)) {
      res.writeHead(403, { 'Content-Type': 'text/plain' }).end('forbidden\n');
      return;
    }
    if (file === root || file.endsWith(path.sep)) file = path.join(file, 'index.html');
    fs.readFile(file, (err, data) => {
      if (err) {
        res.writeHead(404, { 'Content-Type': 'text/plain' }).end('not found\n');
        return;
      }
      res.writeHead(200, { 'Content-Type': types[path.extname(file)] || 'application/octet-stream',
        'Cache-Control': 'no-cache' });
      res.end(data);
    });
  });
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, '127.0.0.1', () => resolve(server));
  });
}

if (import.meta.url === `file://${process.argv[1]}`) {
  const [dir, port] = process.argv.slice(2);
  if (!dir || !fs.existsSync(path.join(dir, 'index.html'))) {
    console.error(`serve: '${dir || ''}' has no index.html; build the page first (./demo web --no-serve)`);
    process.exit(2);
  }
  serve(dir, Number(port || 8080)).then((server) => {
    console.log(`http://127.0.0.1:${server.address().port}/`);
  }, (e) => {
    console.error(`serve: cannot listen on 127.0.0.1:${port || 8080}: ${e.message}`);
    process.exit(1);
  });
}
