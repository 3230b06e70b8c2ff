// The HTTPS fake of the OAuth services (tests/fakes/oauth) for the end-to-end tests: started on loopback
// with a test CA for the services' real host names, its test controls, and the app environment that
// reaches it (client IDs in a provider-credentials file of the app's config folder, the host map, the CA and
// the stand-in browser as the opener).
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import https from 'node:https';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before } from 'node:test';
import { startSession } from './app.mjs';
import { screens } from './screens.mjs';

const HERE = dirname(fileURLToPath(import.meta.url));
export const FAKES = join(HERE, '..', '..', 'fakes', 'oauth');
const MAKE_CA = join(HERE, '..', '..', 'support', 'make-test-ca');
export const HOSTS = [
  'accounts.google.com', 'oauth2.googleapis.com', 'www.googleapis.com', 'login.microsoftonline.com',
  'graph.microsoft.com', 'www.dropbox.com', 'api.dropboxapi.com', 'account.box.com', 'api.box.com',
  'my.pcloud.com', 'api.pcloud.com', 'eapi.pcloud.com', 'c1.pcloud.com',
];

/**
 * A fake under `root` (its TLS files, the app's config folder and the browser log live there); `clients`
 * are the settings written for the app. start() runs the fake; stop() ends it.
 */
export function oauthFake(root, clients) {
  const config = join(root, 'config');
  const browserLog = join(root, 'browser.log');
  let child;
  let port;
  let ca;

  async function start() {
    const tls = join(root, 'tls');
    const made = spawnSync(MAKE_CA, [tls, ...HOSTS, '127.0.0.1'], { encoding: 'utf8' });
    assert.equal(made.status, 0, `make-test-ca: ${made.stderr}`);
    ca = readFileSync(join(tls, 'ca.pem'));
    child = spawn('node', [join(FAKES, 'server.js'), '--cert', join(tls, 'server.pem'), '--key', join(tls, 'server.key')], {
      stdio: ['pipe', 'pipe', 'inherit'],
    });
    const line = await new Promise((resolve, reject) => {
      let out = '';
      child.stdout.on('data', (d) => {
        out += d;
        if (out.includes('\n')) resolve(out.split('\n')[0]);
      });
      child.on('exit', () => reject(new Error('the OAuth fake ended before it listened')));
    });
    port = JSON.parse(line).port;
  }

  function stop() {
    child?.stdin.end();
    child?.kill();
  }

  /** One call to the fake's test controls. */
  function control(method, path, body) {
    return new Promise((resolve, reject) => {
      const req = https.request(
        { host: '127.0.0.1', port, method, path, ca, headers: { 'Content-Type': 'application/json' } },
        (res) => {
          let text = '';
          res.on('data', (d) => (text += d));
          res.on('end', () => (res.statusCode === 200 ? resolve(JSON.parse(text)) : reject(new Error(text))));
        },
      );
      req.on('error', reject);
      req.end(body === undefined ? undefined : JSON.stringify(body));
    });
  }

  /** The client settings of this run in the app's config folder, and the environment that reaches the fake. */
  function appEnvironment(extra = {}) {
    mkdirSync(join(config, 'com.qd.nimbrel'), { recursive: true, mode: 0o700 });
    writeFileSync(
      join(config, 'com.qd.nimbrel', 'provider-credentials.env'),
      ['# client registrations of this run', ...Object.entries(clients).map(([k, v]) => `${k}="${v}"`), ''].join('\n'),
      { mode: 0o600 },
    );
    // Client IDs of the run's own environment would win over the file: none may reach the app.
    const unset = Object.fromEntries(
      ['VITE_GOOGLE', 'VITE_ONEDRIVE', 'VITE_DROPBOX', 'VITE_BOX', 'VITE_PCLOUD'].flatMap((v) => [
        [`${v}_CLIENT_ID`, null],
        [`${v}_CLIENT_SECRET`, null],
      ]),
    );
    return {
      ...unset,
      XDG_CONFIG_HOME: config,
      QD_NIMBREL_TEST_CONNECT_TO: HOSTS.map((h) => `${h}:443:127.0.0.1:${port}`).join(','),
      QD_NIMBREL_TEST_CA: join(root, 'tls', 'ca.pem'),
      QD_NIMBREL_TEST_LOOPBACK_ONLY: '1',
      QD_NIMBREL_TEST_OPENER: join(FAKES, 'browser.js'),
      QD_TEST_BROWSER_LOG: browserLog,
      ...extra,
    };
  }

  /** The stand-in browser's record of its last run. */
  function lastBrowserRun() {
    const lines = readFileSync(browserLog, 'utf8').trim().split('\n');
    return JSON.parse(lines[lines.length - 1]);
  }

  return { start, stop, control, appEnvironment, lastBrowserRun };
}

/**
 * Hooks of a test file on one fake and one app session whose data lives in `data`: the fake and the app
 * start before the file's first test (the app at its connect screen) and end after its last. The returned
 * object's `app` and `ui` are set once the session is up.
 */
export function oauthSession(fake, data) {
  const session = { app: null, ui: null };
  before(async () => {
    mkdirSync(data, { recursive: true, mode: 0o700 });
    await fake.start();
    session.app = await startSession({ env: fake.appEnvironment({ XDG_DATA_HOME: data }) });
    session.ui = screens(session.app.driver);
    await session.app.waitForConnectScreen();
  });
  after(async () => {
    await session.app?.quit().catch(() => {});
    fake.stop();
  });
  return session;
}
