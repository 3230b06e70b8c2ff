// MEGA on the real app against the fake MEGA service (tests/fakes/mega), reached under MEGA's own host
// names through the test host map and a test CA: connect through the form with a password that holds "::",
// browse, a deep scan within a transfer quota and the deletion of the ticked copies into the rubbish bin; a
// wrong password's text.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { dirname, join } from 'node:path';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';

import { WORK, startSession, waitFor } from './lib/app.mjs';
import { screens } from './lib/screens.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const fakeDir = join(here, '..', 'fakes', 'mega');
const require = createRequire(import.meta.url);
const { start, CONTENT_HOST } = require(join(fakeDir, 'server.js'));
const API_HOST = 'g.api.mega.co.nz';

const COLON = { email: 'colon@example.test', password: 'pa::ss::word' };

let fake;
let env;

test.before(async () => {
  const ca = join(WORK, 'mega-ca');
  execFileSync(join(here, '..', 'support', 'make-test-ca'), [ca, API_HOST, CONTENT_HOST]);
  fake = await start({
    fixture: join(fakeDir, 'fixtures', 'accounts.json'),
    cert: readFileSync(join(ca, 'server.pem')),
    key: readFileSync(join(ca, 'server.key')),
  });
  env = {
    QD_NIMBREL_TEST_CONNECT_TO: [API_HOST, CONTENT_HOST].map((h) => `${h}:443:127.0.0.1:${fake.port}`).join(','),
    QD_NIMBREL_TEST_CA: join(ca, 'ca.pem'),
  };
});

test.after(async () => {
  await fake?.close();
});

/** The fake's account: path -> node. */
function tree(email) {
  const account = fake.accounts.find((a) => a.email === email);
  const out = new Map();
  for (const node of account.nodes.values()) out.set(account.pathOf(node), node);
  return out;
}

async function freshApp(t, name) {
  const data = join(WORK, `mega-${name}`);
  mkdirSync(data, { recursive: true, mode: 0o700 });
  const app = await startSession({ env: { ...env, XDG_DATA_HOME: data } });
  t.after(() => app.quit());
  await app.waitForConnectScreen();
  return { app, ui: screens(app.driver) };
}

test('a wrong MEGA password shows the log-in failure and nothing is stored', async (t) => {
  const { app, ui } = await freshApp(t, 'wrong');
  const outcome = await ui.connectWithForm('Mega', { 'Email Address': COLON.email, 'Password (Master Key)': 'pa::ss' });
  assert.equal(outcome, 'error: Mega login failed: Wrong e-mail address or password');
  assert.equal(await ui.hasDot('Mega'), false);
  await app.screenshot('mega-wrong-password.png');
});

test('MEGA through the form: browse, deep scan, and the ticked copies go to the rubbish bin', async (t) => {
  const { app, ui } = await freshApp(t, 'road');
  const outcome = await ui.connectWithForm('Mega', {
    'Email Address': COLON.email,
    'Password (Master Key)': COLON.password,
  });
  assert.equal(outcome, 'connected');
  assert.equal(await ui.dashboardValue('EMAIL'), COLON.email);
  await app.screenshot('mega-dashboard.png');

  const next = await ui.forwardButton();
  await next.click();
  await ui.heading('Mega Files');
  await ui.waitForRows(['Sub', 'a.txt', 'b.txt']);
  await ui.openFolder('Sub');
  await waitFor(async () => (await ui.crumbs()).at(-1) === 'Sub', { what: 'the sub-folder to open' });
  await ui.waitForRows(['c.txt']);
  await ui.openCrumb('🏠 Root');
  await waitFor(async () => (await ui.crumbs()).length === 1, { what: 'the breadcrumb to go back' });
  await ui.waitForRows(['Sub', 'a.txt', 'b.txt']);
  for (const name of ['Sub', 'a.txt', 'b.txt']) await ui.tick(name);

  // The transfer quota holds the three 10-byte candidates and not a byte more (the fake answers 509 past it).
  const account = fake.accounts.find((a) => a.email === COLON.email);
  account.resetTransfers(30);
  t.after(() => account.resetTransfers(null));
  await (await ui.forwardButton()).click();
  await waitFor(async () => (await ui.dialog())?.title === 'Choose Scan Type', { what: 'the scan type dialog' });
  await ui.startScan('Deep Scan');
  const ended = await ui.scanEnded();
  assert.equal(ended.error, null, `the scan failed: ${ended.error}`);
  assert.deepEqual(account.downloads.map((d) => [d.status, d.bytes]), [[200, 10], [200, 10], [200, 10]]);
  const groups = await ui.resultGroups();
  assert.equal(groups.length, 1);
  assert.deepEqual(groups[0].files.map((f) => f.path).sort(), ['/Sub/c.txt', '/a.txt', '/b.txt']);
  await app.screenshot('mega-results.png');

  const ticked = groups[0].files.filter((f) => f.ticked).map((f) => f.path);
  assert.equal(ticked.length, 2);
  await (await ui.forwardButton()).click();
  await waitFor(async () => (await ui.dialog())?.title === 'Confirm Deletion', { what: 'the deletion dialog' });
  await ui.button('Delete Files').click();
  const done = await waitFor(async () => {
    const dialog = await ui.dialog();
    return dialog?.title === 'Deletion Successful' && dialog;
  }, { timeoutMs: 30000, what: 'the deletion to succeed' });
  assert.equal(done.text, 'Successfully moved 2 items to trash!');
  await app.screenshot('mega-deleted.png');

  // In the account: exactly the ticked copies lie in the rubbish bin, the original where it was.
  const after = tree(COLON.email);
  const kept = groups[0].files.find((f) => !f.ticked).path;
  assert.ok(after.has(`/Cloud Drive${kept}`), `${kept} is kept`);
  for (const path of ticked) {
    const name = path.split('/').at(-1);
    assert.ok(after.has(`/Rubbish Bin/${name}`), `${name} is in the rubbish bin`);
    assert.ok(!after.has(`/Cloud Drive${path}`), `${path} left the drive`);
  }
});
