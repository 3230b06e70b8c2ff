// Google Drive, OneDrive, Dropbox and pCloud on the real app against the strict HTTPS fake of the OAuth
// services (tests/fakes/oauth): each signs in through the fake's authorize page (the stand-in browser),
// then browses, deep-scans two ticked folders and deletes the ticked copies, while the fake holds the app to
// each service's documented rules: a token does only what its sign-in's scopes allow, Dropbox hands out a
// refresh token only for offline access, tokens expire on the fake's clock, and the services' own
// rate-limit replies come in the middle of the listing and of the deletion run. Items that hold no file
// content (Drive's shortcuts and Google documents, OneDrive's OneNote packages) stay out of the comparison
// without a warning.
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { test } from 'node:test';
import { By } from 'selenium-webdriver';
import { WORK, waitFor } from './lib/app.mjs';
import { oauthFake, oauthSession } from './lib/oauth-fake.mjs';

const ROOT = join(WORK, 'oauth-services');
const DATA = join(ROOT, 'data');
const CLIENTS = {
  VITE_GOOGLE_CLIENT_ID: 'qd-e2e-services-google.apps.example',
  VITE_GOOGLE_CLIENT_SECRET: 'qd-e2e-services-google-secret',
  VITE_ONEDRIVE_CLIENT_ID: 'qd-e2e-services-onedrive',
  VITE_DROPBOX_CLIENT_ID: 'qd-e2e-services-dropbox',
  VITE_DROPBOX_CLIENT_SECRET: 'qd-e2e-services-dropbox-secret',
  VITE_PCLOUD_CLIENT_ID: 'qd-e2e-services-pcloud',
  VITE_PCLOUD_CLIENT_SECRET: 'qd-e2e-services-pcloud-secret',
};

const fake = oauthFake(ROOT, CLIENTS);
const { control } = fake;
const session = oauthSession(fake, DATA);

/** Back from wherever the road ended to the connect screen's list of services. */
async function backToServices() {
  await waitFor(
    async () => {
      const rows = await session.app.driver.findElements(By.css('[data-provider="pCloud"]'));
      if (rows.length && (await rows[0].isDisplayed())) return true;
      await session.ui.button('Back').click();
      return false;
    },
    { timeoutMs: 15000, intervalMs: 300, what: 'the list of services' },
  );
}

const file = (name, seed, size) => ({ name, content: `${seed}:`.repeat(size).slice(0, size) });

/**
 * The road after the sign-in: the service's tree loaded, the folders alpha and beta ticked in the file
 * browser, the service's rate-limit replies of `rateLimits` asked of the fake, a deep scan whose groups must
 * be `groups`, and the deletion of the ticked copies. Checks that the scan ended without a warning and
 * that exactly the ticked copies went (trashed on Drive).
 */
async function scanAndDelete({ name, service, tree, groups, rateLimits = [] }) {
  await control('POST', '/__fake/tree', { service, tree });
  const treeNow = async () => (await control('GET', `/__fake/tree?service=${service}`)).items;
  const before = await treeNow();

  await session.ui.select(name);
  await session.ui.heading(`${name} Dashboard`);
  await (await session.ui.forwardButton()).click();
  await session.ui.heading(`${name} Files`);
  await session.ui.waitForRows(['alpha', 'beta']);
  await session.ui.tick('alpha');
  await session.ui.tick('beta');
  for (const limit of rateLimits) await control('POST', '/__fake/control', { rateLimit: { service, ...limit } });

  await session.ui.scanTicked('Deep Scan');
  await session.app.screenshot(`services-${service}-results.png`);
  assert.deepEqual(await session.ui.resultNotices(), [], 'the scan warned of something it could not read');
  const { ticked } = await session.ui.plantedGroups(groups);
  assert.equal(await session.ui.deleteTicked(ticked.length), `Successfully moved ${ticked.length} items to trash!`);
  await session.ui.button('OK').click();

  const gone = service === 'google' ? (i) => i.trashed : () => false;
  const after = await treeNow();
  const state = (items) => items.filter((i) => !i.folder && !gone(i)).map((i) => i.path).sort();
  const expected = before.filter((i) => !i.folder && !ticked.includes(i.name)).map((i) => i.path).sort();
  assert.deepEqual(state(after), expected);
  await backToServices();
}

test('Google Drive: shortcuts and Google documents stay out, rate limits on the listing and the trash are waited out', async () => {
  assert.equal(await session.ui.signIn('Google Drive'), 'connected');
  await control('POST', '/__fake/reset', {});
  await scanAndDelete({
    name: 'Google Drive',
    service: 'google',
    tree: [
      {
        name: 'alpha',
        folder: true,
        children: [file('report.pdf', 'report', 3000), { name: 'Plan', googleDoc: 'document' }, { name: 'link', shortcut: '/alpha/report.pdf' }],
      },
      {
        name: 'beta',
        folder: true,
        children: [
          file('report copy.pdf', 'report', 3000), file('report (2).pdf', 'report', 3000), { name: 'Plan', googleDoc: 'document' },
          { name: 'Budget', googleDoc: 'spreadsheet' },
          { name: 'link', shortcut: '/alpha/report.pdf' },
        ],
      },
    ],
    groups: [['report.pdf', 'report copy.pdf', 'report (2).pdf']],
    rateLimits: [{ call: 'list', count: 1, reason: 'userRateLimitExceeded' }, { call: 'delete', count: 1, reason: 'rateLimitExceeded' }],
  });
  const requests = await control('GET', '/__fake/requests');
  assert.equal(requests.filter((r) => r.method === 'PATCH').length, 3, 'the rate-limited trash was not tried again');
});

test('OneDrive: OneNote packages stay out, the 429s of the listing and the deletion are waited out', async () => {
  assert.equal(await session.ui.signIn('OneDrive'), 'connected');
  await control('POST', '/__fake/reset', {});
  await scanAndDelete({
    name: 'OneDrive',
    service: 'onedrive',
    tree: [
      { name: 'alpha', folder: true, children: [file('song.mp3', 'song', 5000), { name: 'Notes', package: 'oneNote' }] },
      {
        name: 'beta',
        folder: true,
        children: [file('song copy.mp3', 'song', 5000), file('song again.mp3', 'song', 5000), { name: 'Notes', package: 'oneNote' }],
      },
    ],
    groups: [['song.mp3', 'song copy.mp3', 'song again.mp3']],
    rateLimits: [{ call: 'list', count: 1, retryAfter: 1 }, { call: 'delete', count: 1, retryAfter: 1 }],
  });
  const deletes = (await control('GET', '/__fake/requests')).filter((r) => r.method === 'DELETE');
  assert.equal(deletes.length, 3);
});

test('Dropbox: the sign-in asks for deletion and offline access, an expired token is renewed, and the run outlasts too_many_write_operations', async () => {
  await control('POST', '/__fake/reset', {});
  // Tokens that are due at once, so the scan and the deletion renew theirs; the sign-in's own token then
  // expires on the fake's clock.
  await control('POST', '/__fake/control', { tokenLifetime: { dropbox: 200 } });
  assert.equal(await session.ui.signIn('Dropbox'), 'connected');
  const signIn = await control('GET', '/__fake/requests');
  const authorize = signIn.find((r) => r.host === 'www.dropbox.com');
  assert.equal(authorize.query.scope, 'account_info.read files.metadata.read files.content.write');
  assert.equal(authorize.query.token_access_type, 'offline');
  await control('POST', '/__fake/clock', { advance: 250 });

  await scanAndDelete({
    name: 'Dropbox',
    service: 'dropbox',
    tree: [
      { name: 'alpha', folder: true, children: [file('photo.jpg', 'photo', 4000), file('notes.txt', 'notes', 900)] },
      { name: 'beta', folder: true, children: [file('photo copy.jpg', 'photo', 4000), file('notes copy.txt', 'notes', 900), file('own.txt', 'own', 900)] },
    ],
    groups: [['photo.jpg', 'photo copy.jpg'], ['notes.txt', 'notes copy.txt']],
    rateLimits: [{ call: 'list', count: 1, retryAfter: 1 }, { call: 'delete', count: 1 }],
  });
  const requests = await control('GET', '/__fake/requests');
  const renewals = requests.filter((r) => r.path === '/oauth2/token' && r.form?.grant_type === 'refresh_token');
  assert.ok(renewals.length >= 1, 'the expired token was never renewed');
  assert.equal(requests.filter((r) => r.path === '/2/files/delete_v2').length, 3, 'the write-limited deletion was not tried again');
});

test('pCloud: a deep scan reads the candidates on the download host and the copies are deleted', async () => {
  await control('POST', '/__fake/reset', {});
  assert.equal(await session.ui.signIn('pCloud'), 'connected');
  await scanAndDelete({
    name: 'pCloud',
    service: 'pcloud',
    tree: [
      { name: 'alpha', folder: true, children: [file('movie.mkv', 'movie', 6000), file('same size a.bin', 'a', 6000)] },
      {
        name: 'beta',
        folder: true,
        children: [file('movie copy.mkv', 'movie', 6000), file('movie again.mkv', 'movie', 6000), file('same size b.bin', 'b', 6000)],
      },
    ],
    groups: [['movie.mkv', 'movie copy.mkv', 'movie again.mkv']],
  });
  const reads = (await control('GET', '/__fake/requests')).filter((r) => r.host === 'c1.pcloud.com');
  assert.ok(reads.length >= 5, 'the candidates of one size were not all read');
});
