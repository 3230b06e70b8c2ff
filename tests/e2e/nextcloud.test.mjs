// Nextcloud on the real app against the apache mod_dav peer (scripts/peers/dav): connect through the form,
// browse folders, and the whole road of a deep scan and a deletion; Stop Scan on a large tree. Each test
// plants its own folder in the peer's tree (owned by the server's user) and starts its own app.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { chownSync, existsSync, mkdirSync, readdirSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { dirname, join, relative } from 'node:path';
import { test } from 'node:test';

import { WORK, startSession, waitFor } from './lib/app.mjs';
import { screens } from './lib/screens.mjs';

const PEERS = ['QD_PEER_DAV_URL', 'QD_PEER_DAV_USER', 'QD_PEER_DAV_PASS', 'QD_PEER_DAV_ROOT'];
const missing = PEERS.filter((name) => !process.env[name]);
const skip = missing.length > 0 && `the DAV peer is not running (scripts/peers/start-all): ${missing.join(', ')}`;
const peer = (name) => process.env[name];

// ---- the server's tree ----

const serverUser = () => {
  const id = (flag) => Number(spawnSync('id', [flag, 'www-data'], { encoding: 'utf8' }).stdout.trim());
  return { uid: id('-u'), gid: id('-g') };
};

/**
 * Plants `files` (path under `folder` -> content) in the peer's tree, owned by the server's user; the
 * folder goes again when the test `t` ends, since other suites list the same tree.
 */
function plant(t, folder, files) {
  const base = join(peer('QD_PEER_DAV_ROOT'), folder);
  rmSync(base, { recursive: true, force: true });
  t.after(() => rmSync(base, { recursive: true, force: true }));
  mkdirSync(base, { recursive: true });
  for (const [path, content] of Object.entries(files)) {
    mkdirSync(dirname(join(base, path)), { recursive: true });
    writeFileSync(join(base, path), content);
  }
  const { uid, gid } = serverUser();
  const own = (path) => {
    chownSync(path, uid, gid);
    if (statSync(path).isDirectory()) for (const entry of readdirSync(path)) own(join(path, entry));
  };
  own(base);
  return base;
}

/** Every file under `base`, as sorted paths relative to it. */
function listTree(base) {
  const out = [];
  const walk = (dir) => {
    for (const entry of readdirSync(dir, { withFileTypes: true })) {
      if (entry.isDirectory()) walk(join(dir, entry.name));
      else out.push(relative(base, join(dir, entry.name)));
    }
  };
  walk(base);
  return out.sort();
}

/** Content of `size` bytes made from `seed`: equal seeds give equal files. */
const content = (seed, size) => Buffer.alloc(size, `${seed}:`);

// ---- the app ----

/** An app of its own with an empty store, on the connect screen; it ends with the test `t`. */
async function freshApp(t, name) {
  const data = join(WORK, `nextcloud-${name}`);
  mkdirSync(data, { recursive: true, mode: 0o700 });
  const app = await startSession({ env: { XDG_DATA_HOME: data } });
  // The driver holds one session at a time: the next test's app can start only once this one ended.
  t.after(() => app.quit());
  await app.waitForConnectScreen();
  return { app, ui: screens(app.driver) };
}

/** Connects Nextcloud through its form and goes on to the file browser's root. */
async function connectAndBrowse(ui) {
  const outcome = await ui.connectWithForm('Nextcloud', {
    Username: peer('QD_PEER_DAV_USER'),
    'App Password': peer('QD_PEER_DAV_PASS'),
    'Server URL': peer('QD_PEER_DAV_URL'),
  });
  assert.equal(outcome, 'connected');
  const next = await ui.forwardButton();
  assert.equal(await next.getText(), 'Next');
  await next.click();
  await ui.heading('Nextcloud Files');
  await ui.listing();
}

/** Opens the test's own folder at the root: searched for, since the peer's root is shared. */
async function openOwnFolder(ui, folder) {
  await ui.search(folder);
  await waitFor(async () => (await ui.listing()).includes(folder), { what: `${folder} in the root listing` });
  await ui.openFolder(folder);
  await waitFor(async () => (await ui.crumbs()).at(-1) === folder, { what: `the breadcrumb to reach ${folder}` });
}

// ---- the tests ----

test('Nextcloud connects through its form; folders open, the breadcrumb leads back, ticks enable the scan', { skip }, async (t) => {
  plant(t, 'e2e-browse', {
    'Holiday Photos/beach 1.jpg': content('beach', 2048),
    'Holiday Photos/Zürich night.png': content('night', 1024),
    'Zürich docs/tax return.pdf': content('tax', 4096),
    'Empty folder/.keep': '',
    'notes.txt': content('notes', 10),
  });
  const { app, ui } = await freshApp(t, 'browse');
  await connectAndBrowse(ui);
  await openOwnFolder(ui, 'e2e-browse');
  await ui.search('');
  await ui.waitForRows(['Empty folder', 'Holiday Photos', 'Zürich docs', 'notes.txt']);

  await ui.openFolder('Holiday Photos');
  await waitFor(async () => (await ui.crumbs()).at(-1) === 'Holiday Photos', { what: 'the sub-folder to open' });
  assert.deepEqual(await ui.crumbs(), ['🏠 Root', 'e2e-browse', 'Holiday Photos']);
  await ui.waitForRows(['beach 1.jpg', 'Zürich night.png']);
  await app.screenshot('nextcloud-browse-subfolder.png');

  await ui.openCrumb('e2e-browse');
  await waitFor(async () => (await ui.crumbs()).length === 2, { what: 'the breadcrumb to go back' });
  await ui.waitForRows(['Empty folder', 'Holiday Photos', 'Zürich docs', 'notes.txt']);

  const scan = await ui.forwardButton();
  assert.equal(await scan.getText(), 'Scan for Duplicates');
  assert.equal(await scan.isEnabled(), false, 'nothing ticked yet');
  await ui.tick('Holiday Photos');
  await ui.tick('Zürich docs');
  assert.deepEqual(await ui.tickedRows(), ['Holiday Photos', 'Zürich docs']);
  assert.equal(await app.driver.findElement({ css: '.fb-subtitle' }).getText(), '2 items selected for scan');
  assert.equal(await scan.isEnabled(), true, 'two ticked folders enable the scan');
  await app.screenshot('nextcloud-browse-ticked.png');
});

test('the whole road: two folders deep-scanned, the copies deleted on the server, every original kept', { skip }, async (t) => {
  // Equal content under different names (a deep scan's groups), a file outside the ticked folders with
  // that content, and files of equal size but other content that must not be grouped.
  const base = plant(t, 'e2e-road', {
    'alpha/report.pdf': content('report', 3000),
    'alpha/song.mp3': content('song', 5000),
    'alpha/unique a.txt': content('unique-a', 700),
    'beta/report copy.pdf': content('report', 3000),
    'beta/sub/report (2).pdf': content('report', 3000),
    'beta/Sång kopia.mp3': content('song', 5000),
    'beta/unique b.txt': content('unique-b', 700),
    'gamma/report elsewhere.pdf': content('report', 3000),
  });
  const before = listTree(base);
  const { app, ui } = await freshApp(t, 'road');
  await connectAndBrowse(ui);
  await app.screenshot('road-nextcloud-1-browser.png');
  await openOwnFolder(ui, 'e2e-road');
  await ui.search('');
  await ui.waitForRows(['alpha', 'beta', 'gamma']);
  await ui.tick('alpha');
  await ui.tick('beta');
  await app.screenshot('road-nextcloud-2-ticked.png');

  const shot = (stage) => app.screenshot(`road-nextcloud-${{ 'scan-type': 3, confirm: 5 }[stage]}-${stage}.png`);
  const ended = await ui.scanTicked('Deep Scan', shot);
  await app.screenshot('road-nextcloud-4-results.png');

  // Each group holds exactly the planted copies; the first is the original, unticked; the rest ticked.
  const { ticked, originals } = await ui.plantedGroups([
    ['song.mp3', 'Sång kopia.mp3'],
    ['report.pdf', 'report copy.pdf', 'report (2).pdf'],
  ]);
  assert.equal(ended.summary, `Found ${ticked.length} duplicate files. Wasted space: ${wasted(ticked)}`);
  assert.equal(await ui.deleteTicked(ticked.length, shot), `Successfully moved ${ticked.length} items to trash!`);
  await app.screenshot('road-nextcloud-6-deleted.png');

  // On the server: exactly the ticked copies are gone.
  const byName = (list) => list.filter((path) => !ticked.includes(path.split('/').at(-1)));
  assert.deepEqual(listTree(base), byName(before));
  for (const name of originals) assert.ok(listTree(base).some((p) => p.endsWith(`/${name}`)), `${name} is kept`);
  assert.ok(existsSync(join(base, 'gamma/report elsewhere.pdf')), 'the untouched folder is kept');

  await ui.button('OK').click();
  await ui.heading('Nextcloud Files');
});

/** The summary's wasted space of the planted copies, as the results view writes it. */
function wasted(names) {
  const sizes = { pdf: 3000, mp3: 5000 };
  const bytes = names.reduce((sum, name) => sum + sizes[name.split('.').at(-1)], 0);
  return `${(bytes / (1024 * 1024)).toFixed(2)} MB`;
}

// What the Stop Scan test saw: every summary line shown, and every status the back end sent.
let stopped = null;

test('Stop Scan on a large tree ends the scan with "Scan cancelled." within a second, and no group follows', { skip }, async (t) => {
  // Many folders, and files of one size in thirty contents, so that a deep scan lists and hashes long and
  // groups keep forming while it runs.
  const files = {};
  for (let i = 0; i < 60; i++) {
    for (let j = 0; j < 30; j++) files[`big/d${i}/e${j}/f${i}-${j}.bin`] = content(`${j}`, 600);
  }
  files['other/x.bin'] = content('x', 600);
  plant(t, 'e2e-stop', files);
  const { app, ui } = await freshApp(t, 'stop');
  await connectAndBrowse(ui);
  await openOwnFolder(ui, 'e2e-stop');
  await ui.search('');
  await ui.waitForRows(['big', 'other']);
  await ui.tick('big');
  await ui.tick('other');
  await (await ui.forwardButton()).click();
  await waitFor(async () => (await ui.dialog())?.title === 'Choose Scan Type', { what: 'the scan type dialog' });

  // Every summary the view shows is recorded, so a status shown only for a moment is seen too; and
  // every status the back end sends.
  await app.driver.executeScript(`
    window.__summaries = [];
    new MutationObserver(() => {
      const line = document.querySelector('[data-testid="results-summary"]');
      if (line && window.__summaries.at(-1) !== line.textContent) window.__summaries.push(line.textContent);
    }).observe(document.body, { subtree: true, childList: true, characterData: true });
    window.__statuses = [];
    window.__endedAt = null;
    window.__qd.listen('scan-progress', (p) => {
      window.__statuses.push(p.status);
      if (p.status === 'Scan cancelled.' && window.__endedAt === null) window.__endedAt = performance.now();
    });
    window.__groupTimes = [];
    window.__qd.listen('duplicate-found', () => window.__groupTimes.push(performance.now()));
    window.__stoppedAt = null;
    document.addEventListener('click', (e) => {
      if (e.target.closest('button')?.textContent.trim() === 'Stop Scan') window.__stoppedAt = performance.now();
    }, true);`);
  await ui.startScan('Deep Scan');
  await waitFor(async () => / \| Files: [1-9]/.test((await ui.scanState())?.summary ?? ''), { what: 'the scan to count files' });
  const stop = await waitFor(async () => (await app.driver.findElements({ xpath: "//button[normalize-space(.)='Stop Scan']" }))[0], {
    what: 'the Stop Scan button',
  });
  await stop.click();
  const ended = await ui.scanEnded();
  // A group still on its way when the cancel was seen may arrive; none may come after the end.
  const groupsAtEnd = await app.driver.executeScript('return window.__groupTimes.length');
  await new Promise((resolve) => setTimeout(resolve, 1500));
  const times = await app.driver.executeScript('return { stoppedAt: window.__stoppedAt, endedAt: window.__endedAt, groups: window.__groupTimes }');
  assert.ok(times.stoppedAt !== null && times.endedAt !== null, JSON.stringify(times));
  assert.ok(times.endedAt - times.stoppedAt <= 1000, `the scan ended ${Math.round(times.endedAt - times.stoppedAt)} ms after Stop`);
  assert.equal(times.groups.length, groupsAtEnd, 'a group came after the scan had ended');
  assert.ok(times.groups.every((at) => at <= times.endedAt), 'a group came after "Scan cancelled."');
  assert.deepEqual(await ui.resultNotices(), ['Scan stopped: these are the duplicates found before the stop.']);
  stopped = {
    shown: await app.driver.executeScript('return window.__summaries'),
    sent: await app.driver.executeScript('return window.__statuses'),
  };
  await app.screenshot('nextcloud-scan-stopped.png');
  assert.equal(ended.error, null);
  assert.equal(stopped.sent.at(-1), 'Scan cancelled.', 'the last status of the stopped scan');
  assert.ok(!stopped.sent.includes('Scan completed.'), 'the stopped scan completed');
  assert.ok(
    stopped.shown.some((s) => s.startsWith('Cancelling scan... |')),
    `"Cancelling scan..." was not shown: ${stopped.shown.slice(-4).join(' / ')}`,
  );
  const lines = stopped.shown.filter((s) => s.includes('Files:'));
  const counted = Number(/Files: (\d+)/.exec(lines.at(-1))[1]);
  assert.ok(counted < 1801, `the scan went through the whole tree (${counted} files) instead of stopping`);
  assert.match(ended.summary, /^Found \d+ duplicate files\. Wasted space: /);
});
