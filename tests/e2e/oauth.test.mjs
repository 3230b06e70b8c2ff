// The OAuth panel of the connect screen on the real app against the HTTPS fake of the OAuth services
// (tests/fakes/oauth): Google Drive and a European pCloud account connect through the stand-in browser
// (tests/fakes/oauth/browser.js, started by the app's opener, which follows the sign-in like a browser and
// calls the loopback listener with a spare connection, a favicon request and a split request), the
// dashboard shows the fake's figures, and the store file holds the tokens sealed only. A service without a
// configured client ID shows the configuration message. On the fake's Google Drive file tree the whole road
// runs: browse, tick two folders, deep scan, trash the ticked copies.
//
// The app reaches the fake under the services' real host names through the test host map and test CA; it
// gets that environment, its client IDs (a provider-credentials file in its config folder) and the opener
// through the session's launcher.
import assert from 'node:assert/strict';
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';
import { WORK, waitFor } from './lib/app.mjs';
import { oauthFake, oauthSession } from './lib/oauth-fake.mjs';

const ROOT = join(WORK, 'oauth');
const DATA = join(ROOT, 'data');
const STORE_FILE = join(DATA, 'com.qd.nimbrel', 'connections.bin');
const CLIENTS = {
  VITE_GOOGLE_CLIENT_ID: 'qd-e2e-google.apps.example',
  VITE_GOOGLE_CLIENT_SECRET: 'qd-e2e-google-secret',
  VITE_PCLOUD_CLIENT_ID: 'qd-e2e-pcloud',
  VITE_PCLOUD_CLIENT_SECRET: 'qd-e2e-pcloud-secret',
};

const fake = oauthFake(ROOT, CLIENTS);
const { control, lastBrowserRun } = fake;
const session = oauthSession(fake, DATA);

const storedMap = () => JSON.parse(readFileSync(STORE_FILE, 'utf8')).qd_cloud_connections;


test('Google Drive connects through the browser sign-in and shows the account of the fake', async () => {
  assert.equal(await session.ui.signIn('Google Drive'), 'connected');
  assert.equal(await session.ui.dashboardValue('EMAIL'), 'drive.user@example.com');
  assert.equal(await session.ui.dashboardValue('USED SPACE'), '1.5 GB');
  assert.equal(await session.ui.dashboardValue('TOTAL SIZE'), '15.0 GB');
  assert.equal(await session.ui.dashboardValue('USERID'), '04711235813');

  // The browser's awkward habits did not end the sign-in, and its page said success.
  const run = lastBrowserRun();
  assert.equal(run.favicon, 404);
  assert.equal(run.page.status, 200);
  assert.match(run.page.body, /Authorization Successful/);
  const requests = await control('GET', '/__fake/requests');
  const authorize = requests.find((r) => r.host === 'accounts.google.com');
  assert.equal(authorize.query.client_id, CLIENTS.VITE_GOOGLE_CLIENT_ID);
  assert.equal(authorize.query.access_type, 'offline');
  const token = requests.find((r) => r.host === 'oauth2.googleapis.com' && r.path === '/token');
  assert.equal(token.form.client_secret, CLIENTS.VITE_GOOGLE_CLIENT_SECRET);
  await session.app.screenshot('oauth-google-dashboard.png');
});

test('a European pCloud account connects on the EU host and shows its figures', async () => {
  await control('POST', '/__fake/reset', {});
  await control('POST', '/__fake/control', { pcloudRegion: 'eu' });
  assert.equal(await session.ui.signIn('pCloud'), 'connected');
  assert.equal(await session.ui.dashboardValue('EMAIL'), 'cloud.user@example.com');
  assert.equal(await session.ui.dashboardValue('USED SPACE'), '2.0 GB');
  assert.equal(await session.ui.dashboardValue('TOTAL SIZE'), '10.0 GB');
  assert.equal(await session.ui.dashboardValue('USERID'), '18230547');
  const requests = await control('GET', '/__fake/requests');
  const exchanges = requests.filter((r) => r.path === '/oauth2_token');
  assert.deepEqual(exchanges.map((r) => r.host), ['eapi.pcloud.com']);
  assert.equal(lastBrowserRun().page.status, 200);
});

test('the store file holds both records with sealed tokens only', async () => {
  await waitFor(() => existsSync(STORE_FILE) && Object.keys(storedMap()).length === 2, { what: 'both records in the store' });
  const text = readFileSync(STORE_FILE, 'utf8');
  const map = storedMap();
  const sealed = /^sealed-credential:[A-Za-z0-9+/]+={0,2}$/;
  assert.ok(sealed.test(map['Google Drive'].accessToken), 'the Google access token is not sealed');
  assert.ok(sealed.test(map['Google Drive'].refreshToken), 'the Google refresh token is not sealed');
  assert.ok(sealed.test(map.pCloud.accessToken), 'the pCloud access token is not sealed');
  assert.equal(map.pCloud.refreshToken, null);
  const { access, refresh } = await control('GET', '/__fake/tokens');
  for (const token of [...access, ...refresh]) assert.ok(!text.includes(token), 'a token of the fake is in the file in clear');
  // The EU marker is part of the sealed token, so it never shows in the file.
  assert.ok(!text.includes('EU:::'), 'the pCloud token stands in the file unsealed');
  for (const secret of Object.values(CLIENTS)) assert.ok(!text.includes(secret), 'a client value is in the file');
});

test('a service without a configured client ID asks for its setting', async () => {
  assert.equal(
    await session.ui.signIn('Dropbox'),
    'error: Configuration required: Please add VITE_DROPBOX_CLIENT_ID to your .env file to enable live authentication.',
  );
});

test('the whole road on Google Drive: two folders deep-scanned, the ticked copies trashed, every original kept', async () => {
  const file = (name, seed, size) => ({ name, content: `${seed}:`.repeat(size).slice(0, size) });
  await control('POST', '/__fake/tree', {
    service: 'google',
    tree: [
      { name: 'alpha', folder: true, children: [file('report.pdf', 'report', 3000), file('song.mp3', 'song', 5000), file('unique a.txt', 'ua', 700)] },
      {
        name: 'beta',
        folder: true,
        children: [
          file('report copy.pdf', 'report', 3000),
          { name: 'sub', folder: true, children: [file('report (2).pdf', 'report', 3000)] },
          file('Sång kopia.mp3', 'song', 5000),
          file('unique b.txt', 'ub', 700),
        ],
      },
      { name: 'gamma', folder: true, children: [file('report elsewhere.pdf', 'report', 3000)] },
    ],
  });
  const treeNow = async () => (await control('GET', '/__fake/tree?service=google')).items;
  const before = await treeNow();

  await session.ui.select('Google Drive');
  await session.ui.heading('Google Drive Dashboard');
  await (await session.ui.forwardButton()).click();
  await session.ui.heading('Google Drive Files');
  await session.ui.waitForRows(['alpha', 'beta', 'gamma']);
  await session.ui.openFolder('beta');
  await session.ui.waitForRows(['sub', 'report copy.pdf', 'Sång kopia.mp3', 'unique b.txt']);
  await session.ui.openCrumb('🏠 Root');
  await waitFor(async () => (await session.ui.crumbs()).length === 1, { what: 'the breadcrumb to go back' });
  await session.ui.waitForRows(['alpha', 'beta', 'gamma']);
  await session.ui.tick('alpha');
  await session.ui.tick('beta');
  await session.app.screenshot('road-google-1-ticked.png');

  await session.ui.scanTicked('Deep Scan');
  await session.app.screenshot('road-google-2-results.png');
  const { ticked } = await session.ui.plantedGroups([
    ['song.mp3', 'Sång kopia.mp3'],
    ['report.pdf', 'report copy.pdf', 'report (2).pdf'],
  ]);
  assert.equal(await session.ui.deleteTicked(ticked.length), `Successfully moved ${ticked.length} items to trash!`);
  await session.app.screenshot('road-google-3-deleted.png');

  // In the fake's tree exactly the ticked copies are trashed; everything else stays as it was.
  const after = await treeNow();
  const state = (items) => items.filter((i) => !i.folder).map((i) => `${i.path} ${i.trashed ? 'trashed' : 'kept'}`).sort();
  const expected = before
    .filter((i) => !i.folder)
    .map((i) => `${i.path} ${ticked.includes(i.name) ? 'trashed' : 'kept'}`)
    .sort();
  assert.deepEqual(state(after), expected);
  await session.ui.button('OK').click();
});
