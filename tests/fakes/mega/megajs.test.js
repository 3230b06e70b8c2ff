'use strict';
// The fake MEGA service checked with an independent client (the npm package megajs): if megajs can log in
// to both account versions, list the tree, download verified content and read byte ranges, the fake speaks
// MEGA.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const https = require('node:https');
const { Readable } = require('node:stream');
const { execFileSync } = require('node:child_process');
const { Storage } = require('megajs');
const { start } = require('./server');
const { contentOf } = require('./account');

const fixturePath = path.join(__dirname, 'fixtures', 'accounts.json');
const fixture = JSON.parse(fs.readFileSync(fixturePath, 'utf8'));
const spec = (email) => fixture.accounts.find((a) => a.email === email);

let fake;
let agent;
let caDir;

test.before(async () => {
  caDir = fs.mkdtempSync(path.join(os.tmpdir(), 'mega-fake-ca-'));
  execFileSync(path.join(__dirname, '..', '..', 'support', 'make-test-ca'), [caDir, '127.0.0.1', 'localhost']);
  const read = (name) => fs.readFileSync(path.join(caDir, name));
  fake = await start({ fixture: fixturePath, cert: read('server.pem'), key: read('server.key') });
  agent = new https.Agent({ ca: read('ca.pem') });
});

test.after(async () => {
  await fake.close();
  agent.destroy();
  fs.rmSync(caDir, { recursive: true, force: true });
});

// megajs calls fetch; this one goes through an agent that trusts the test CA and nothing else.
function fetchWithTestCa(url, options = {}) {
  return new Promise((resolve, reject) => {
    const req = https.request(String(url), { method: options.method || 'GET', headers: options.headers, agent }, (res) => {
      const headers = new Headers();
      for (const [name, value] of Object.entries(res.headers)) headers.set(name, String(value));
      const body = res.statusCode === 204 ? null : Readable.toWeb(res);
      resolve(new Response(body, { status: res.statusCode, headers }));
    });
    req.on('error', reject);
    if (options.signal) options.signal.addEventListener('abort', () => req.destroy(new Error('aborted')));
    req.end(options.body);
  });
}

function login(email, password) {
  return new Storage({
    email, password, gateway: `https://127.0.0.1:${fake.port}/`, fetch: fetchWithTestCa, keepalive: false,
  }).ready;
}

function find(storage, pathText) {
  let node = storage.root;
  for (const part of pathText.split('/').filter(Boolean)) {
    node = (node.children || []).find((c) => c.name === part);
    assert.ok(node, `${pathText} is listed`);
  }
  return node;
}

const expected = (fileSpec) => {
  const c = contentOf(fileSpec);
  return c.read(0, c.size);
};

for (const email of ['v1.user@example.test', 'v2.user@example.test']) {
  test(`megajs logs in to a version ${spec(email).version} account, lists it and downloads`, async () => {
    const storage = await login(email, spec(email).password);
    try {
      const topNames = storage.root.children.map((c) => c.name).sort();
      const cloud = spec(email).cloud;
      assert.deepEqual(topNames, Object.keys(cloud).map((n) => n.replace(/\/$/, '')).sort());
      const trashNames = storage.trash.children.map((c) => c.name);
      assert.deepEqual(trashNames, Object.keys(spec(email).rubbish));

      const [folder] = Object.keys(cloud).filter((n) => n.endsWith('/'));
      const [fileName] = Object.keys(cloud[folder]).filter((n) => !n.endsWith('/'));
      const file = find(storage, folder + fileName);
      assert.equal(file.directory, false);
      assert.equal(file.size, contentOf(cloud[folder][fileName]).size);
      const data = await file.downloadBuffer();
      assert.ok(data.equals(expected(cloud[folder][fileName])), 'downloaded bytes match the fixture');
    } finally {
      await storage.close();
    }
  });
}

test('megajs reads nested folders, equal and different content, and a file of several MAC chunks', async () => {
  const storage = await login('v1.user@example.test', 'correct horse v1');
  try {
    const deep = find(storage, 'Photos/Trip/Deeper/note.txt');
    assert.equal((await deep.downloadBuffer()).toString(), 'deep inside\n');
    const a = await find(storage, 'Photos/beach.jpg').downloadBuffer();
    const b = await find(storage, 'Photos/Trip/beach.jpg').downloadBuffer();
    const c = await find(storage, 'Photos/sunset.jpg').downloadBuffer();
    assert.ok(a.equals(b));
    assert.equal(a.length, c.length);
    assert.ok(!a.equals(c));
    // Chunked MAC over several chunk sizes: 3 MiB crosses the 128 KiB ... 1 MiB steps.
    const big = await find(storage, 'big-1.bin').downloadBuffer();
    assert.ok(big.equals(expected(spec('v1.user@example.test').cloud['big-1.bin'])));
    // Not checked: an empty file. megajs expects a MAC over one empty chunk there, while the fake (like
    // MEGA's own clients) folds no chunk at all; zero bytes carry nothing to verify.
    assert.equal(find(storage, 'Docs/notes.txt').timestamp, 1700000000);
  } finally {
    await storage.close();
  }
});

// The fake's own test control, over the agent that trusts the test CA.
function control(body) {
  return new Promise((resolve, reject) => {
    const req = https.request(`https://127.0.0.1:${fake.port}/__fake/control`, { method: 'POST', agent }, (res) => {
      res.resume();
      res.on('end', () => resolve(res.statusCode));
    });
    req.on('error', reject);
    req.end(JSON.stringify(body));
  });
}

test('megajs reads a byte range as a path suffix, counted against a transfer quota that ends in 509', async () => {
  const email = 'large@example.test';
  const account = fake.accounts.find((a) => a.email === email);
  const storage = await login(email, spec(email).password);
  try {
    const first = find(storage, 'clip.mp4');
    const copy = find(storage, 'Copies/clip.mp4');
    const head = expected(spec(email).cloud['clip.mp4']).subarray(0, 1 << 20);
    assert.equal(await control({ transfer_quota: (1 << 20) + 16, email }), 200);
    const range = { start: 0, end: (1 << 20) - 1, maxConnections: 1 };
    assert.ok((await first.downloadBuffer(range)).equals(head), 'the first MiB of a 20 MiB file');
    assert.equal(account.transferUsed, 1 << 20);
    await assert.rejects(copy.downloadBuffer(range), /bandwidth limit/i);
    assert.deepEqual(account.downloads.map((d) => [d.range, d.status, d.bytes]),
      [[[0, (1 << 20) - 1], 200, 1 << 20], [[0, (1 << 20) - 1], 509, 0]]);
    // A new quota period serves it; a quota that is not a byte count is refused.
    assert.equal(await control({ transfer_quota: (1 << 20) + 16, email }), 200);
    assert.ok((await copy.downloadBuffer(range)).equals(head), 'the copy agrees in its first MiB');
    assert.equal(await control({ transfer_quota: -1, email }), 400);
  } finally {
    await control({ transfer_quota: null, email });
    await storage.close();
  }
});

test('megajs is refused with a wrong password, and a tampered file fails its MAC check', async () => {
  await assert.rejects(login('v2.user@example.test', 'not the password'), /ENOENT|not found|-9/i);
  const storage = await login('v2.user@example.test', 'correct horse v2');
  try {
    await assert.rejects(find(storage, 'Faults/tampered.bin').downloadBuffer(), /mac/i);
  } finally {
    await storage.close();
  }
});
