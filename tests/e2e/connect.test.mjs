// The connect screen on the real app against the real test peers (scripts/peers): SFTP, FTP, Azure Blob
// (azurite), S3 (the signature-checking s3rver) and Nextcloud (apache with the OCS answer) are connected
// through their forms, the store file is checked for clear secrets, and the connections outlive a restart.
//
// Azure is reached at its public address only, so the app runs with the test host map: the account's
// host goes to a local TLS relay (certificate from a CA made here) that hands the requests to azurite.
// The app gets that environment through the session's launcher.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import http from 'node:http';
import https from 'node:https';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { By } from 'selenium-webdriver';

import { WORK, startSession, waitFor } from './lib/app.mjs';
import { screens } from './lib/screens.mjs';

const PEERS = [
  'QD_PEER_SFTP_HOST', 'QD_PEER_SFTP_PORT', 'QD_PEER_SFTP_USER', 'QD_PEER_SFTP_PASS',
  'QD_PEER_FTP_HOST', 'QD_PEER_FTP_PORT', 'QD_PEER_FTP_USER', 'QD_PEER_FTP_PASS',
  'QD_PEER_AZURE_BLOB_ENDPOINT', 'QD_PEER_AZURE_ACCOUNT', 'QD_PEER_AZURE_KEY',
  'QD_PEER_S3V4_ENDPOINT', 'QD_PEER_S3_KEY', 'QD_PEER_S3_SECRET',
  'QD_PEER_DAV_URL', 'QD_PEER_DAV_USER', 'QD_PEER_DAV_PASS',
];
const missing = PEERS.filter((name) => !process.env[name]);
const skip = missing.length > 0 && `the test peers are not running (scripts/peers/start-all): ${missing.join(', ')}`;
const peer = (name) => process.env[name];

const DATA = join(WORK, 'connect-data');
const STORE_FILE = join(DATA, 'com.qd.nimbrel', 'connections.bin');

/** Each service: what is typed into its form, and the e-mail its dashboard then shows. */
function services() {
  const azureAccount = peer('QD_PEER_AZURE_ACCOUNT');
  return [
    {
      name: 'SFTP',
      fields: {
        Username: peer('QD_PEER_SFTP_USER'),
        Password: peer('QD_PEER_SFTP_PASS'),
        'Host (IP or Domain)': peer('QD_PEER_SFTP_HOST'),
        Port: peer('QD_PEER_SFTP_PORT'),
      },
      email: `${peer('QD_PEER_SFTP_USER')}@sftp`,
      secrets: [peer('QD_PEER_SFTP_PASS')],
    },
    {
      name: 'FTP',
      fields: {
        Username: peer('QD_PEER_FTP_USER'),
        Password: peer('QD_PEER_FTP_PASS'),
        'Host (IP or Domain)': peer('QD_PEER_FTP_HOST'),
        Port: peer('QD_PEER_FTP_PORT'),
      },
      email: `${peer('QD_PEER_FTP_USER')}@ftp`,
      secrets: [peer('QD_PEER_FTP_PASS')],
    },
    {
      name: 'Azure Blob Storage',
      fields: {
        'Connection String (or Account Name)':
          `DefaultEndpointsProtocol=https;AccountName=${azureAccount};AccountKey=${peer('QD_PEER_AZURE_KEY')};` +
          'EndpointSuffix=core.windows.net',
      },
      email: 'azure_user@azureblobstorage',
      secrets: [peer('QD_PEER_AZURE_KEY')],
    },
    {
      name: 'Amazon S3',
      fields: {
        'Access Key ID': peer('QD_PEER_S3_KEY'),
        'Secret Access Key': peer('QD_PEER_S3_SECRET'),
        'Region / Endpoint': peer('QD_PEER_S3V4_ENDPOINT'),
      },
      email: `${peer('QD_PEER_S3_KEY').slice(0, 6)}...@amazons3`,
      // The peer's secret equals its key ID, which the record holds in clear by design (userId): what
      // must not be in the file is the packed credential, key and secret together.
      secrets: [`${peer('QD_PEER_S3_KEY')}:::${peer('QD_PEER_S3_SECRET')}`],
    },
    {
      name: 'Nextcloud',
      fields: {
        Username: peer('QD_PEER_DAV_USER'),
        'App Password': peer('QD_PEER_DAV_PASS'),
        'Server URL': peer('QD_PEER_DAV_URL'),
      },
      email: `${peer('QD_PEER_DAV_USER')}@nextcloud`,
      secrets: [peer('QD_PEER_DAV_PASS')],
    },
  ];
}

// ---- the Azure relay ----

function openssl(...args) {
  const r = spawnSync('openssl', args, { cwd: join(WORK, 'connect-tls'), encoding: 'utf8' });
  assert.equal(r.status, 0, `openssl ${args[0]}: ${r.stderr}`);
}

/** A CA of this run and a server certificate for `host` signed by it; returns the file paths. */
function makeCertificates(host) {
  const dir = join(WORK, 'connect-tls');
  mkdirSync(dir, { recursive: true });
  const ec = ['-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:P-256', '-nodes'];
  openssl('req', '-x509', ...ec, '-keyout', 'ca.key', '-out', 'ca.pem', '-days', '1', '-subj', '/CN=QD e2e test CA',
    '-addext', 'basicConstraints=critical,CA:TRUE', '-addext', 'keyUsage=critical,keyCertSign');
  openssl('req', ...ec, '-keyout', 'server.key', '-out', 'server.csr', '-subj', `/CN=${host}`);
  writeFileSync(join(dir, 'server.ext'), `subjectAltName=DNS:${host}\nextendedKeyUsage=serverAuth\n`);
  openssl('x509', '-req', '-in', 'server.csr', '-CA', 'ca.pem', '-CAkey', 'ca.key', '-CAcreateserial',
    '-out', 'server.pem', '-days', '1', '-extfile', 'server.ext');
  return { ca: join(dir, 'ca.pem'), key: join(dir, 'server.key'), cert: join(dir, 'server.pem') };
}

/** HTTPS on a free loopback port, passing every request unchanged (Host included) to `target`. */
async function startRelay(certs, target) {
  const upstream = new URL(target);
  const server = https.createServer(
    { key: readFileSync(certs.key), cert: readFileSync(certs.cert) },
    (req, res) => {
      const forward = http.request(
        { host: upstream.hostname, port: upstream.port, method: req.method, path: req.url, headers: req.headers },
        (reply) => {
          res.writeHead(reply.statusCode, reply.headers);
          reply.pipe(res);
        },
      );
      forward.on('error', () => {
        res.writeHead(502);
        res.end();
      });
      req.pipe(forward);
    },
  );
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return server;
}

// ---- the app ----

let relay;
let appEnv;
let app;
let ui;

async function startApp() {
  app = await startSession({ env: appEnv });
  ui = screens(app.driver);
  await app.waitForConnectScreen();
}

async function stopApp() {
  await app?.quit();
  app = undefined;
}

const storedMap = () => JSON.parse(readFileSync(STORE_FILE, 'utf8')).qd_cloud_connections;

before(async () => {
  if (skip) return;
  const account = peer('QD_PEER_AZURE_ACCOUNT');
  const host = `${account}.blob.core.windows.net`;
  const certs = makeCertificates(host);
  const origin = new URL(peer('QD_PEER_AZURE_BLOB_ENDPOINT')).origin;
  relay = await startRelay(certs, origin);
  mkdirSync(DATA, { recursive: true, mode: 0o700 });
  appEnv = {
    XDG_DATA_HOME: DATA,
    QD_NIMBREL_TEST_CONNECT_TO: `${host}:443:127.0.0.1:${relay.address().port}`,
    QD_NIMBREL_TEST_CA: certs.ca,
    QD_NIMBREL_TEST_LOOPBACK_ONLY: '1',
  };
  await startApp();
});

after(async () => {
  await stopApp();
  relay?.close();
});

test("a wrong password shows the back end's error text", { skip }, async () => {
  const outcome = await ui.connectWithForm('Nextcloud', {
    Username: peer('QD_PEER_DAV_USER'),
    'App Password': 'not-the-password',
    'Server URL': peer('QD_PEER_DAV_URL'),
  });
  assert.equal(outcome, 'error: Nextcloud auth failed: HTTP 401 Unauthorized');
  assert.equal(await ui.hasDot('Nextcloud'), false);
  await app.screenshot('connect-form-error.png');
});

test('SFTP, FTP, Azure, S3 and Nextcloud connect through their forms and show their dashboards', { skip }, async () => {
  for (const service of services()) {
    assert.equal(await ui.connectWithForm(service.name, service.fields), 'connected', `${service.name} did not connect`);
    assert.equal(await ui.dashboardValue('EMAIL'), service.email, `${service.name} e-mail`);
    assert.ok(await ui.hasDot(service.name), `${service.name} is marked connected`);
  }
  await app.driver.findElement(By.css('[data-testid="usage-ring"]'));
  await app.screenshot('connect-dashboard.png');
});

test('the store file holds the five records with sealed secrets only', { skip }, async () => {
  const text = readFileSync(STORE_FILE, 'utf8');
  const map = storedMap();
  assert.deepEqual(Object.keys(map).sort(), services().map((s) => s.name).sort());
  for (const [name, record] of Object.entries(map)) {
    // Checked without printing the value: were it clear, it would be a secret.
    assert.ok(/^sealed-credential:[A-Za-z0-9+/]+={0,2}$/.test(record.accessToken), `${name} access token is not sealed`);
    assert.equal(record.refreshToken, null, `${name} refresh token`);
  }
  for (const service of services()) {
    for (const secret of service.secrets) assert.ok(!text.includes(secret), `a secret of ${service.name} is in the file in clear`);
  }
  // Every packed credential joins its parts with ":::"; none may stand in the file unsealed.
  assert.ok(!text.includes(':::'), 'a packed credential is in the file in clear');
});

test('after a restart the services are still connected, and Disconnect removes one', { skip }, async () => {
  await stopApp();
  await startApp();
  for (const service of services()) await waitFor(() => ui.hasDot(service.name), { what: `${service.name} marked connected` });
  await ui.select('FTP');
  await ui.heading('FTP Dashboard');
  assert.equal(await ui.dashboardValue('EMAIL'), `${peer('QD_PEER_FTP_USER')}@ftp`);

  await ui.select('SFTP');
  await ui.heading('SFTP Dashboard');
  await ui.button('Disconnect').click();
  await ui.heading('Connect to SFTP');
  assert.equal(await ui.hasDot('SFTP'), false);
  assert.equal(await (await ui.field('Password')).getProperty('value'), '');
  await waitFor(() => !('SFTP' in storedMap()), { what: 'the SFTP record to leave the file' });
  assert.deepEqual(Object.keys(storedMap()).sort(), ['Amazon S3', 'Azure Blob Storage', 'FTP', 'Nextcloud']);
  for (const name of ['FTP', 'Nextcloud']) assert.ok(await ui.hasDot(name));
});
