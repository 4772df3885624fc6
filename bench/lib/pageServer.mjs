// Serves a built benchmark page from a folder on the loopback interface, where
// the window may load it (the window's navigation guard lets it visit
// quelnor.localhost). Returns the port and a close function.
import { createServer } from 'node:http';
import { readFile } from 'node:fs/promises';
import { join } from 'node:path';
import { setTimeout as delay } from 'node:timers/promises';

const TYPES = { '.html': 'text/html', '.js': 'text/javascript' };

export async function servePage(dir) {
  const server = createServer(async (req, res) => {
    const path = new URL(req.url, 'http://x').pathname;
    const file = path === '/' ? 'index.html' : path.slice(1);
    try {
      const body = await readFile(join(dir, file));
      res.writeHead(200, { 'content-type': TYPES[file.slice(file.lastIndexOf('.'))] ?? 'application/octet-stream' });
      res.end(body);
    } catch {
      res.writeHead(404);
      res.end();
    }
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return { port: server.address().port, close: () => server.close() };
}

/**
 * Loads `url` in the window and waits (at most `ms`) for the page to leave its
 * result in window[`global`]: {ok: true, …} or {ok: false, error}. `what`
 * names the measurement in errors.
 */
export async function pageResult(driver, url, global, ms, what) {
  await driver.get(url);
  const deadline = Date.now() + ms;
  for (;;) {
    let result = null;
    try {
      result = await driver.executeScript(`return window.${global} ?? null;`);
    } catch {
      // The page is busy with its work; ask again.
    }
    if (result) {
      if (!result.ok) throw new Error(`${what}: ${result.error}`);
      return result;
    }
    if (Date.now() > deadline) throw new Error(`${what}: no result`);
    await delay(200);
  }
}
