// Files added to documents, through the window's own bridge: pasted bytes of
// an unsaved document land in its owner-only untitled folder under the name
// asked for (numbered when taken), a saved document's land in "assets" beside
// it, the size limit holds to the byte, and closing the unsaved document's
// folder removes it.
import assert from 'node:assert/strict';
import { existsSync, readFileSync, statSync } from 'node:fs';
import { mkdir, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { test } from 'node:test';
import { By, until } from 'selenium-webdriver';
import { makeProfile } from '../lib/driver.mjs';
import { startIn } from '../lib/ui.mjs';

const PAGE_LOAD_MS = 30_000;
const LIMIT = 52_428_800;

/** Runs save_asset_bytes in the page with a body of `size` bytes (or the given text). */
function saveBytes(driver, headers, body) {
  return driver.executeAsyncScript(
    `const [headers, body, done] = arguments;
     const bytes = typeof body === 'number' ? new Uint8Array(body).fill(7) : new TextEncoder().encode(body);
     window.__QUELNOR_IPC__.invokeRaw('save_asset_bytes', bytes, headers).then((ok) => done({ ok }), (err) => done({ err }));`,
    headers,
    body,
  );
}

function call(driver, cmd, args) {
  return driver.executeAsyncScript(
    `const [cmd, args, done] = arguments;
     window.__QUELNOR_IPC__.invoke(cmd, args).then((ok) => done({ ok }), (err) => done({ err }));`,
    cmd,
    args,
  );
}

const mode = (p) => statSync(p).mode & 0o777;

test('assets reach their folders through the bridge, within the size limit', { timeout: 120_000 }, async () => {
  const profile = await makeProfile();
  const docs = path.join(profile.dir, 'docs');
  await mkdir(docs, { recursive: true });
  const doc = path.join(docs, 'notes.md');
  await writeFile(doc, '# Notes\n');
  try {
    const app = await startIn(docs, profile, [doc]);
    try {
      const { driver } = app;
      await driver.wait(until.elementLocated(By.css('.app[data-menu="ready"]')), PAGE_LOAD_MS);
      const id = '5f0c7a3e-1d2b-4c6a-9e8f-0a1b2c3d4e5f';
      const untitledBase = path.join(profile.env.XDG_CACHE_HOME, 'com.vardel.quelnor', 'untitled');
      const folder = path.join(untitledBase, id);

      const name = '图片 1.png';
      const headers = { 'x-untitled-id': id, 'x-file-name': encodeURIComponent(name) };
      assert.deepEqual(await saveBytes(driver, headers, 'first'), { ok: name });
      assert.deepEqual(await saveBytes(driver, headers, 'second'), { ok: '图片 1-1.png' });
      assert.equal(readFileSync(path.join(folder, name), 'utf8'), 'first');
      assert.equal(mode(untitledBase), 0o700);
      assert.equal(mode(folder), 0o700);
      assert.deepEqual(await call(driver, 'untitled_dir_path', { id }), { ok: folder });

      const big = { 'x-untitled-id': id, 'x-file-name': 'big.png' };
      assert.deepEqual(await saveBytes(driver, big, LIMIT), { ok: 'big.png' });
      assert.equal(statSync(path.join(folder, 'big.png')).size, LIMIT);
      assert.deepEqual(await saveBytes(driver, big, LIMIT + 1), { err: { code: 'image-too-large' } });
      assert.ok(!existsSync(path.join(folder, 'big-1.png')));

      // A document opened from the command line keeps its files beside it.
      const beside = { 'x-doc-path': encodeURIComponent(doc), 'x-file-name': 'shot.png' };
      assert.deepEqual(await saveBytes(driver, beside, 'png'), { ok: 'shot.png' });
      assert.equal(readFileSync(path.join(docs, 'assets', 'shot.png'), 'utf8'), 'png');
      const elsewhere = { 'x-doc-path': encodeURIComponent(path.join(profile.dir, 'other.md')), 'x-file-name': 'a.png' };
      assert.deepEqual(await saveBytes(driver, elsewhere, 'x'), { err: { code: 'no-doc-permission' } });
      assert.deepEqual(await saveBytes(driver, { 'x-file-name': 'a.png' }, 'x'), {
        err: { code: 'internal', detail: 'missing target document' },
      });

      assert.deepEqual(await call(driver, 'discard_untitled_dir', { id }), { ok: null });
      assert.ok(!existsSync(folder));
      assert.ok(existsSync(untitledBase));
    } finally {
      await app.stop();
    }
  } finally {
    await profile.remove();
  }
});
