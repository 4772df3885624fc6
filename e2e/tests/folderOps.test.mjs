// The open folder in the real window, through the bridge: a folder never
// picked is refused as the tree root; once the folder dialog picked it, it is
// accepted, new entries land on disk and the watcher reports the change; a
// trashed entry goes to the Trash of the profile; after a restart the last
// folder comes back with its expanded list.
import assert from 'node:assert/strict';
import { mkdir, readFile, readdir, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { test } from 'node:test';
import { By, until } from 'selenium-webdriver';
import { answerDialogs, makeProfile, startApp } from '../lib/driver.mjs';
import { ipcCall as call, waitFor } from '../lib/ui.mjs';

const PAGE_LOAD_MS = 30_000;

async function started(profile) {
  const app = await startApp({ profile });
  await app.driver.wait(until.elementLocated(By.id('app-title')), PAGE_LOAD_MS);
  return app;
}

test('a picked folder becomes the tree root, takes new entries and comes back after a restart', async () => {
  const profile = await makeProfile();
  const docs = path.join(profile.dir, 'docs');
  const sub = path.join(docs, 'sub');
  await mkdir(sub, { recursive: true });
  await writeFile(path.join(docs, 'Notes.md'), '# Notes\n');
  await writeFile(path.join(docs, 'old.md'), 'old\n');
  await answerDialogs(profile, [docs]);
  try {
    let app = await started(profile);
    try {
      const { driver } = app;
      assert.deepEqual(await call(driver, 'set_tree_root', { path: docs }), { err: { code: 'outside-root' } });
      assert.deepEqual(await call(driver, 'create_file', { dir: docs, name: 'New.md' }), { err: { code: 'outside-root' } });

      assert.deepEqual(await call(driver, 'plugin:dialog|open', { directory: true, recursive: true }), { ok: docs });
      await driver.executeScript(`
        window.__treeChanges = [];
        window.__QUELNOR_IPC__.listen('tree-changed', (p) => window.__treeChanges.push(p.root));
      `);
      assert.deepEqual(await call(driver, 'set_tree_root', { path: docs }), { ok: null });

      assert.deepEqual(await call(driver, 'create_file', { dir: docs, name: 'Notes.md' }), {
        ok: path.join(docs, 'Notes 2.md'),
      });
      assert.equal(await readFile(path.join(docs, 'Notes 2.md'), 'utf8'), '');
      assert.equal(await readFile(path.join(docs, 'Notes.md'), 'utf8'), '# Notes\n');
      await waitFor('"tree-changed" for the root', async () => {
        const roots = await driver.executeScript('return window.__treeChanges');
        return roots.includes(docs) || roots;
      });
      assert.deepEqual(await call(driver, 'create_dir', { dir: sub, name: 'Folder' }), { ok: path.join(sub, 'Folder') });
      assert.deepEqual(await call(driver, 'rename_path', { from: path.join(docs, 'Notes 2.md'), toName: 'Notes.md' }), {
        err: { code: 'name-exists' },
      });
      assert.deepEqual(await call(driver, 'rename_path', { from: path.join(docs, 'Notes 2.md'), toName: 'Ideas.md' }), {
        ok: path.join(docs, 'Ideas.md'),
      });
      // The new name is granted: the page can read it at once.
      assert.deepEqual(await call(driver, 'plugin:fs|read_text_file', { path: path.join(docs, 'Ideas.md') }), { ok: '' });

      assert.deepEqual(await call(driver, 'trash_path', { path: path.join(docs, 'old.md') }), { ok: null });
      const trash = path.join(profile.env.XDG_DATA_HOME, 'Trash');
      assert.deepEqual(await readdir(path.join(trash, 'files')), ['old.md']);
      assert.match(await readFile(path.join(trash, 'info', 'old.md.trashinfo'), 'utf8'), new RegExp(`^Path=${docs}/old.md$`, 'm'));
      assert.deepEqual(await call(driver, 'trash_path', { path: docs }), { err: { code: 'outside-root' } });

      assert.deepEqual(await call(driver, 'remember_expanded', { path: docs, expanded: [sub, '/elsewhere', sub] }), {
        ok: null,
      });
      assert.deepEqual(await call(driver, 'set_tree_root', { path: null }), { ok: null });
      assert.deepEqual(await call(driver, 'create_file', { dir: docs, name: 'Late.md' }), { err: { code: 'outside-root' } });
    } finally {
      await app.stop();
    }

    // A new run restores the last folder as the page loads, and with it the grant.
    app = await started(profile);
    try {
      const { driver } = app;
      await driver.wait(until.elementLocated(By.css(`.tree-row[data-path="${sub}"][aria-expanded="true"]`)), PAGE_LOAD_MS);
      assert.deepEqual(await call(driver, 'restore_last_folder', {}), { ok: { path: docs, expanded: [docs, sub] } });
      assert.deepEqual(await call(driver, 'set_tree_root', { path: docs }), { ok: null });
    } finally {
      await app.stop();
    }
  } finally {
    await profile.remove();
  }
});
