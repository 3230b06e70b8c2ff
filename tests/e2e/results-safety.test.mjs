// What keeps a user from deleting the last copy by mistake, on the real app against the Nextcloud peer
// (scripts/peers/dav): partial matches are never pre-ticked and say so, a deletion of every copy of a
// group is warned of, a browser tick follows its folder after a deletion changed it, and a scan that
// could not read a folder says its results may be incomplete. Each test plants its own folder in the
// peer's tree and starts its own app.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { chmodSync, chownSync, existsSync, mkdirSync, readdirSync, rmSync, statSync, utimesSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { test } from 'node:test';

import { WORK, startSession, waitFor } from './lib/app.mjs';
import { screens } from './lib/screens.mjs';

const PEERS = ['QD_PEER_DAV_URL', 'QD_PEER_DAV_USER', 'QD_PEER_DAV_PASS', 'QD_PEER_DAV_ROOT'];
const missing = PEERS.filter((name) => !process.env[name]);
const skip = missing.length > 0 && `the DAV peer is not running (scripts/peers/start-all): ${missing.join(', ')}`;
const peer = (name) => process.env[name];

const MiB = 1024 * 1024;
/** Content of `size` bytes made from `seed`: equal seeds give equal files. */
const content = (seed, size) => Buffer.alloc(size, `${seed}:`);

/** Plants `files` (path -> content) under `folder` of the peer's tree, owned by the server's user, for the test `t`. */
function plant(t, folder, files) {
  const base = join(peer('QD_PEER_DAV_ROOT'), folder);
  rmSync(base, { recursive: true, force: true });
  t.after(() => rmSync(base, { recursive: true, force: true }));
  for (const [path, bytes] of Object.entries(files)) {
    mkdirSync(dirname(join(base, path)), { recursive: true });
    writeFileSync(join(base, path), bytes);
  }
  const id = (flag) => Number(spawnSync('id', [flag, 'www-data'], { encoding: 'utf8' }).stdout.trim());
  const [uid, gid] = [id('-u'), id('-g')];
  const own = (path) => {
    chownSync(path, uid, gid);
    if (statSync(path).isDirectory()) for (const entry of readdirSync(path)) own(join(path, entry));
  };
  own(base);
  return base;
}

/** An app of its own, connected to the peer, in the browser inside the test's own folder. */
async function browseOwnFolder(t, folder) {
  const data = join(WORK, `results-safety-${folder}`);
  mkdirSync(data, { recursive: true, mode: 0o700 });
  const app = await startSession({ env: { XDG_DATA_HOME: data } });
  t.after(() => app.quit());
  await app.waitForConnectScreen();
  const ui = screens(app.driver);
  const outcome = await ui.connectWithForm('Nextcloud', {
    Username: peer('QD_PEER_DAV_USER'),
    'App Password': peer('QD_PEER_DAV_PASS'),
    'Server URL': peer('QD_PEER_DAV_URL'),
  });
  assert.equal(outcome, 'connected');
  await (await ui.forwardButton()).click();
  await ui.heading('Nextcloud Files');
  // Searched for: the peer's root is shared with other suites.
  await ui.search(folder);
  await waitFor(async () => (await ui.listing()).includes(folder), { what: `${folder} in the root listing` });
  await ui.openFolder(folder);
  await waitFor(async () => (await ui.crumbs()).at(-1) === folder, { what: `the breadcrumb to reach ${folder}` });
  await ui.search('');
  return { app, ui };
}

const nameOf = (path) => path.split('/').at(-1);

test('a deep scan leaves partial matches unticked with their note, small groups pre-ticked; every copy ticked is warned of', { skip }, async (t) => {
  // Two 2 MiB archives that differ only in one middle byte, a true 2 MiB pair, and a small pair that is
  // hashed whole.
  const changed = content('archive', 2 * MiB);
  changed[MiB] ^= 0xff;
  plant(t, 'e2e-partial', {
    'one/archive.bin': content('archive', 2 * MiB),
    'two/archive edited.bin': changed,
    'one/video.bin': content('video', 2 * MiB),
    'two/video copy.bin': content('video', 2 * MiB),
    'one/note.txt': content('note', 3000),
    'two/note copy.txt': content('note', 3000),
  });
  const { app, ui } = await browseOwnFolder(t, 'e2e-partial');
  await ui.waitForRows(['one', 'two']);
  await ui.tick('one');
  await ui.tick('two');
  await ui.scanTicked('Deep Scan');
  await app.screenshot('results-safety-partial.png');

  const groups = await ui.resultGroups();
  const notes = await ui.groupNotes();
  const seen = groups.map((g, i) => ({
    files: g.files.map((f) => nameOf(f.path)).sort(),
    note: notes[i],
    ticked: g.files.filter((f) => f.ticked).length,
  }));
  const partial = 'partial match: first and last 512 KiB';
  assert.deepEqual(
    seen.sort((a, b) => a.files[0].localeCompare(b.files[0])),
    [
      { files: ['archive edited.bin', 'archive.bin'], note: partial, ticked: 0 },
      { files: ['note copy.txt', 'note.txt'], note: '', ticked: 1 },
      { files: ['video copy.bin', 'video.bin'], note: partial, ticked: 0 },
    ],
  );

  // Both archives ticked: with the small group's copy, three files, one group left without a copy.
  const archives = groups.find((g) => g.files.some((f) => nameOf(f.path) === 'archive.bin'));
  for (const file of archives.files) await ui.toggleResult(file.path);
  const remove = await ui.forwardButton();
  await waitFor(async () => (await remove.getText()) === 'Remove (3)', { what: 'Remove (3)' });
  await remove.click();
  const confirm = await ui.dialogTitled('Confirm Deletion');
  assert.ok(confirm.text.startsWith('Are you sure you want to delete 3 selected duplicate files?'), confirm.text);
  assert.equal(await ui.dialogWarning(), 'Warning: every copy is selected in 1 group.');
  const red = await app.driver.executeScript("return getComputedStyle(document.querySelector('.task-warning')).color");
  assert.equal(red, 'rgb(255, 59, 48)');
  await app.screenshot('results-safety-warning.png');
  await ui.button('Cancel').click();
});

test('after a deletion inside a ticked folder, the browser still shows it ticked and the count matches', { skip }, async (t) => {
  const base = plant(t, 'e2e-follow', {
    'alpha/dup.txt': content('dup', 4000),
    'beta/dup.txt': content('dup', 4000),
  });
  // An old date on both folders: the deletion gives the one it changes today's date, a new key.
  const old = new Date('2020-03-02T10:00:00Z');
  for (const folder of ['alpha', 'beta']) utimesSync(join(base, folder), old, old);
  const { app, ui } = await browseOwnFolder(t, 'e2e-follow');
  await ui.waitForRows(['alpha', 'beta']);

  // The window's default size shows a row's date on one line, uncut; names are isolated.
  const cells = await app.driver.executeScript(`
    return [...document.querySelectorAll('[data-testid="browser-row"]')].map((row) => {
      const date = row.querySelector('.fb-modified');
      const name = row.querySelector('.fb-name');
      return { text: date.textContent, fits: date.scrollWidth <= date.clientWidth, lines: date.getClientRects().length,
        height: date.getBoundingClientRect().height, lineHeight: parseFloat(getComputedStyle(date).lineHeight) || 16,
        bidi: getComputedStyle(name).unicodeBidi, window: [innerWidth, innerHeight] };
    });`);
  for (const cell of cells) {
    assert.equal(cell.text, 'Mon, 02 Mar 2020');
    assert.ok(cell.fits && cell.height < cell.lineHeight * 1.5, `the date does not fit one line: ${JSON.stringify(cell)}`);
    assert.equal(cell.bidi, 'isolate');
  }

  await ui.tick('alpha');
  await ui.tick('beta');
  await ui.scanTicked('Deep Scan');
  const { ticked } = await ui.plantedGroups([['dup.txt', 'dup.txt']]);
  assert.equal(ticked.length, 1);
  await (await ui.forwardButton()).click();
  await ui.dialogTitled('Confirm Deletion');
  assert.equal(await ui.dialogWarning(), null, 'one copy of two is no whole group');
  await ui.button('Delete Files').click();
  assert.equal((await ui.dialogTitled('Deletion Successful', 30000)).text, 'Successfully moved 1 item to trash!');
  await ui.button('OK').click();
  await ui.heading('Nextcloud Files');

  await ui.waitForRows(['alpha', 'beta']);
  await waitFor(async () => (await ui.tickedRows()).length === 2, { what: 'both folders shown ticked' }).catch(async (e) => {
    throw new Error(`${e.message}: ticked ${JSON.stringify(await ui.tickedRows())}, ${await ui.browserSubtitle()}`);
  });
  assert.deepEqual(await ui.tickedRows(), ['alpha', 'beta']);
  assert.equal(await ui.browserSubtitle(), '2 items selected for scan');
  await app.screenshot('results-safety-follow.png');
});

test('a stopped scan says that its results are the duplicates found before the stop', { skip }, async (t) => {
  // Enough folders that the scan is still listing when Stop comes.
  const files = { 'other/x.bin': content('x', 10) };
  for (let i = 0; i < 60; i++) for (let j = 0; j < 30; j++) files[`tree/d${i}/e${j}/f.bin`] = content(`${i}-${j}`, 600);
  plant(t, 'e2e-stopped', files);
  const { app, ui } = await browseOwnFolder(t, 'e2e-stopped');
  await ui.waitForRows(['other', 'tree']);
  await ui.tick('other');
  await ui.tick('tree');
  await (await ui.forwardButton()).click();
  await ui.dialogTitled('Choose Scan Type');
  await ui.startScan('Deep Scan');
  await waitFor(async () => / \| Files: [1-9]/.test((await ui.scanState())?.summary ?? ''), { what: 'the scan to count files' });
  assert.deepEqual(await ui.resultNotices(), [], 'no line while the scan runs');
  await ui.button('Stop Scan').click();
  await ui.scanEnded();
  await app.screenshot('results-safety-stopped.png');
  assert.deepEqual(await ui.resultNotices(), ['Scan stopped: these are the duplicates found before the stop.']);
});

test('a scan that could not list a folder says its results may be incomplete', { skip }, async (t) => {
  const base = plant(t, 'e2e-unreadable', {
    'open/a.txt': content('same', 2000),
    'open/b.txt': content('same', 2000),
    'locked/c.txt': content('c', 100),
  });
  const { app, ui } = await browseOwnFolder(t, 'e2e-unreadable');
  await ui.waitForRows(['locked', 'open']);
  await ui.tick('locked');
  await ui.tick('open');
  // Unreadable for the server from now on: its listing in the scan fails.
  chmodSync(join(base, 'locked'), 0o000);
  // The planted tree may already be gone when this runs (its own clean-up comes first).
  t.after(() => existsSync(join(base, 'locked')) && chmodSync(join(base, 'locked'), 0o755));
  await ui.scanTicked('Deep Scan');
  await app.screenshot('results-safety-unreadable.png');
  assert.deepEqual(await ui.resultNotices(), ['1 folder could not be read; the results may be incomplete. See View Logs.']);
  // What could be read is still there.
  await ui.plantedGroups([['a.txt', 'b.txt']]);
});
