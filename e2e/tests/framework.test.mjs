// The shell's IPC boundary and framework services in the real window: error
// shapes, the fs scope, scripted dialogs, menu accelerators and navigation.
import assert from 'node:assert/strict';
import { mkdir, writeFile, readFile, readdir } from 'node:fs/promises';
import path from 'node:path';
import { test } from 'node:test';
import { By, until } from 'selenium-webdriver';
import { execFileSync } from 'node:child_process';
import { answerDialogs, makeProfile, startApp } from '../lib/driver.mjs';
import { ipcCall as call } from '../lib/ui.mjs';

// Real key presses through the X server, so they travel the same way as a
// user's: GTK window first, then the page, then menu accelerators.
function pressKeys(combo) {
  const win = execFileSync('xdotool', ['search', '--onlyvisible', '--name', 'Quelnor$']).toString().trim().split('\n')[0];
  execFileSync('xdotool', ['windowfocus', '--sync', win]);
  execFileSync('xdotool', ['key', '--clearmodifiers', '--window', win, combo]);
}

async function withApp(prepare, body) {
  const profile = await makeProfile();
  try {
    await prepare?.(profile);
    const app = await startApp({ profile });
    try {
      await app.driver.wait(until.elementLocated(By.id('app-title')), 30_000);
      // The page installs its own menu bar; tests that install theirs wait for it first.
      await app.driver.wait(until.elementLocated(By.css('.app[data-menu="ready"]')), 30_000);
      await body(app.driver, profile);
    } finally {
      await app.stop();
    }
  } finally {
    await profile.remove();
  }
}

test('a body error arrives as an error record, a decoding failure as a string', () =>
  withApp(null, async (driver) => {
    const bad = await call(driver, 'open_external', { url: 'javascript:alert(1)' });
    assert.deepEqual(bad, { err: { code: 'unsupported-link' } });
    const undecodable = await call(driver, 'open_external', {});
    assert.equal(undecodable.err, 'invalid args `url` for command `open_external`: command open_external missing required key url');
    const unknown = await call(driver, 'Open_External', { url: 'https://x.org' });
    assert.equal(unknown.err, 'Command Open_External not found');
  }));

test('the fs service reads only what the scope grants; dialogs grant what they pick', () =>
  withApp(
    async (profile) => {
      const own = path.join(profile.env.XDG_DATA_HOME, 'com.vardel.quelnor');
      await mkdir(own, { recursive: true });
      await writeFile(path.join(own, 'state.json'), '{"v":1}');
      const outside = path.join(profile.dir, 'docs');
      await mkdir(outside, { recursive: true });
      await writeFile(path.join(outside, 'note.md'), '# Note\n');
      await answerDialogs(profile, [path.join(outside, 'note.md'), 'Discard']);
    },
    async (driver, profile) => {
      const own = path.join(profile.env.XDG_DATA_HOME, 'com.vardel.quelnor', 'state.json');
      const note = path.join(profile.dir, 'docs', 'note.md');
      assert.deepEqual(await call(driver, 'plugin:fs|read_text_file', { path: own }), { ok: '{"v":1}' });
      assert.deepEqual(await call(driver, 'plugin:fs|read_text_file', { path: note }), {
        err: `forbidden path: ${note}`,
      });
      // The web views' own data folder is never reachable.
      const webData = path.join(profile.env.XDG_DATA_HOME, 'com.vardel.quelnor', 'webview');
      assert.match((await call(driver, 'plugin:fs|read_dir', { path: webData })).err, /^forbidden path/);
      // Copying, removing and renaming are refused everywhere.
      assert.deepEqual(await call(driver, 'plugin:fs|copy_file', { path: own }), {
        err: 'fs.copy_file not allowed',
      });
      assert.deepEqual(await call(driver, 'plugin:fs|remove', { path: own }), { err: 'fs.remove not allowed' });

      // Writing replaces the file whole and leaves nothing beside it; a pipe named
      // like a file is refused at once, never opened for writing.
      assert.deepEqual(await call(driver, 'plugin:fs|write_text_file', { path: own, data: '{"v":2}' }), { ok: null });
      assert.equal(await readFile(own, 'utf8'), '{"v":2}');
      const pipe = path.join(path.dirname(own), 'pipe.json');
      execFileSync('mkfifo', [pipe]);
      assert.deepEqual(await call(driver, 'plugin:fs|write_text_file', { path: pipe, data: 'x' }), {
        err: `not a regular file: ${pipe}`,
      });
      assert.deepEqual(
        (await readdir(path.dirname(own))).filter((n) => n.endsWith('.tmp')),
        [],
      );

      assert.deepEqual(await call(driver, 'plugin:dialog|open', { multiple: false }), { ok: note });
      assert.deepEqual(await call(driver, 'plugin:fs|read_text_file', { path: note }), { ok: '# Note\n' });
      const bytes = await driver.executeAsyncScript(
        `const [p, done] = arguments;
         window.__QUELNOR_IPC__.invokeBytes('plugin:fs|read_file', { path: p })
           .then((b) => done(Array.from(b)), (e) => done(String(e)));`,
        note,
      );
      assert.deepEqual(bytes, [...Buffer.from('# Note\n')]);
      const answer = await call(driver, 'plugin:dialog|message', {
        title: 'Unsaved Changes',
        message: 'Save?',
        kind: 'warning',
        buttons: ['Save', 'Discard', 'Cancel'],
      });
      assert.deepEqual(answer, { ok: 'Discard' });
      assert.equal(await readFile(profile.env.QUELNOR_DIALOG_ANSWERS, 'utf8'), '[]');
    },
  ));

test('a menu accelerator reaches the page once, and never steals a key the page uses', () =>
  withApp(null, async (driver) => {
    await driver.executeAsyncScript(`
      const done = arguments[0];
      const ipc = window.__QUELNOR_IPC__;
      window.__menuHits = [];
      (async () => {
        await ipc.listen('quelnor://menu', (e) => window.__menuHits.push(e.id));
        const mk = (o) => ipc.invoke('plugin:menu|new', o);
        const item = await mk({ kind: 'item', id: 'test-item', text: 'Test Item', accelerator: 'CmdOrCtrl+Shift+K' });
        const copy = await mk({ kind: 'item', id: 'test-copy', text: 'Copy Test', accelerator: 'CmdOrCtrl+C' });
        const sub = await mk({ kind: 'submenu', text: 'Test', items: [item, copy] });
        const bar = await mk({ kind: 'menu', items: [sub] });
        await ipc.invoke('plugin:menu|set_as_app_menu', { rid: bar });
        const a = document.createElement('input'); a.id = 'field-a'; a.value = 'copied text';
        const b = document.createElement('input'); b.id = 'field-b';
        document.body.append(a, b);
      })().then(() => done(), (e) => done(String(e)));`);

    // The key goes to the page itself, not to the editor or a field.
    await driver.executeScript('document.activeElement?.blur();');
    pressKeys('ctrl+shift+k');
    await driver.wait(async () => (await driver.executeScript('return window.__menuHits.length')) > 0, 5000);
    // Give a duplicate the chance to arrive before counting.
    await driver.sleep(300);
    assert.deepEqual(await driver.executeScript('return window.__menuHits'), ['test-item']);

    await driver.findElement(By.id('field-a')).click();
    pressKeys('ctrl+a');
    pressKeys('ctrl+c');
    await driver.findElement(By.id('field-b')).click();
    pressKeys('ctrl+v');
    await driver.wait(
      async () => (await driver.findElement(By.id('field-b')).getAttribute('value')) === 'copied text',
      5000,
      'Ctrl+C in a text field must copy',
    );
    assert.deepEqual(await driver.executeScript('return window.__menuHits'), ['test-item']);
  }));

test('the main view refuses to leave the app origin', () =>
  withApp(null, async (driver) => {
    await driver.executeScript("window.location.href = 'https://example.com/'");
    await driver.sleep(500);
    assert.match(await driver.getCurrentUrl(), /^quelnor:\/\/localhost\//);
    assert.equal(await driver.findElement(By.id('app-title')).getAttribute('textContent'), 'Quelnor');
  }));
