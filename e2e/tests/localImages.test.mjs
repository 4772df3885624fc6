// Local images in the real window: an <img> whose source is the "qelimg" URL
// of a file on disk shows it; a FIFO named like an image and a link named like
// one that leads to a text file fail at once (the page gets its error event,
// nothing waits on the pipe), and an image asked for afterwards still loads.
// The image commands of exports answer for the same files.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { realpathSync } from 'node:fs';
import { mkdir, symlink, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { test } from 'node:test';
import { By, until } from 'selenium-webdriver';
import { makeProfile, startApp } from '../lib/driver.mjs';
import { ipcCall } from '../lib/ui.mjs';

const PAGE_LOAD_MS = 30_000;
// Far longer than any answer takes: an image still pending then is one that hangs.
const IMAGE_MS = 15_000;

// A 3 × 2 red PNG.
const PNG = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAMAAAACCAIAAAASFvFNAAAAEElEQVR4nGP4z8AAQQxwFgBB0gX7h/C5SAAAAABJRU5ErkJggg==', 'base64');

/** Puts an <img> for `file` into the page; resolves with its event ("load", "error" or "pending") and size. */
function showImage(driver, file) {
  return driver.executeAsyncScript(
    `const [file, ms, done] = arguments;
     const img = document.createElement('img');
     const finish = (event) => {
       clearTimeout(timer);
       done({ event, width: img.naturalWidth, height: img.naturalHeight });
       img.remove();
     };
     const timer = setTimeout(() => finish('pending'), ms);
     img.addEventListener('load', () => finish('load'));
     img.addEventListener('error', () => finish('error'));
     img.src = 'qelimg://localhost/' + encodeURIComponent(file);
     document.body.append(img);`,
    file,
    IMAGE_MS,
  );
}

test('local images load through the qelimg scheme; a FIFO and a link to a text file fail at once', async () => {
  const profile = await makeProfile();
  try {
    const dir = path.join(profile.dir, 'pictures');
    await mkdir(path.join(dir, 'linked'), { recursive: true });
    await writeFile(path.join(dir, 'pic.png'), PNG);
    await writeFile(path.join(dir, 'later.PNG'), PNG);
    await writeFile(path.join(dir, 'notes.txt'), 'not an image\n');
    await symlink(path.join(dir, 'notes.txt'), path.join(dir, 'linked', 'pic.png'));
    execFileSync('mkfifo', [path.join(dir, 'x.png')]);

    const app = await startApp({ profile });
    try {
      const { driver } = app;
      await driver.wait(until.elementLocated(By.id('app-title')), PAGE_LOAD_MS, 'the page never showed #app-title');
      await driver.manage().setTimeouts({ script: IMAGE_MS + 10_000 });

      assert.deepEqual(await showImage(driver, path.join(dir, 'pic.png')), { event: 'load', width: 3, height: 2 });
      // Nobody ever writes to the pipe: only an answer that does not wait for a writer ends this.
      assert.deepEqual(await showImage(driver, path.join(dir, 'x.png')), { event: 'error', width: 0, height: 0 });
      assert.deepEqual(await showImage(driver, path.join(dir, 'linked', 'pic.png')), { event: 'error', width: 0, height: 0 });
      assert.deepEqual(await showImage(driver, path.join(dir, 'later.PNG')), { event: 'load', width: 3, height: 2 });

      // What exports ask of the same files.
      const paths = ['pic.png', 'x.png', path.join('linked', 'pic.png'), 'missing.png'].map((name) => path.join(dir, name));
      assert.deepEqual(await ipcCall(driver, 'check_images', { paths: [...paths, 'pic.png'] }), { ok: [true, false, false, false, false] });
      assert.deepEqual(await ipcCall(driver, 'export_image_data', { paths }), {
        ok: [`data:image/png;base64,${PNG.toString('base64')}`, null, null, null],
      });
      assert.deepEqual(await ipcCall(driver, 'image_root', { path: dir }), { ok: realpathSync(dir) });
      assert.deepEqual(await ipcCall(driver, 'image_root', { path: paths[0] }), { ok: null });
    } finally {
      await app.stop();
    }
  } finally {
    await profile.remove();
  }
});
