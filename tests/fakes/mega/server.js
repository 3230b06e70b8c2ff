'use strict';
// A fake MEGA service for the tests: the JSON API ("/cs") and the content host ("/dl/...") on one HTTPS
// listener bound to loopback, serving the accounts of a fixture file.
//
//   node server.js --fixture FILE --cert CERT --key KEY [--port 0]
//
// prints one line {"port": N} when it listens. Requests that arrive with a MEGA host name in Host (a client
// that connects the real names to this port) get content addresses on a MEGA storage host name; requests
// to 127.0.0.1 or localhost get addresses on this listener itself.
//
// Content addresses take a byte range as a path suffix ("/0-1048575", both ends inclusive, the end clipped
// to the file) and answer 200 with just those bytes. Every byte a download sends counts against the
// account's transfer quota, as at MEGA; once a test has set one, a content request that would take the
// account past it is answered 509 (Bandwidth Limit Exceeded) before any byte is sent.
//
// Test controls (JSON, same listener): POST /__fake/control {"eagain": N} answers the next N API requests
// with the "try again" code; {"bandwidth": "exceeded"|"ok", "email": E} makes downloads of that account (or
// every account) answer 509; {"transfer_quota": N|null, "email": E} gives that account (or every account) a
// fresh quota of N bytes (null: none) and forgets its downloads; GET /__fake/requests gives the API requests
// seen (sequence number, session present, commands); GET /__fake/tree?email=E gives that account's nodes
// with their paths; GET /__fake/transfers?email=E gives the bytes counted, the quota and every content
// request (node, path, range asked, status, bytes sent).
const fs = require('node:fs');
const https = require('node:https');
const crypto = require('node:crypto');
const mc = require('./crypto');
const { Account } = require('./account');

const CONTENT_HOST = 'gfs262n300.userstorage.mega.co.nz';
const ERR = { EINTERNAL: -1, EARGS: -2, EAGAIN: -3, ENOENT: -9, EACCESS: -11, ESID: -15, EMFAREQUIRED: -26 };

function loadAccounts(fixturePath) {
  const fixture = JSON.parse(fs.readFileSync(fixturePath, 'utf8'));
  return fixture.accounts.map((spec) => new Account(spec));
}

function createFake({ accounts, cert, key }) {
  const byEmail = new Map(accounts.map((a) => [a.email.toLowerCase(), a]));
  const sessions = new Map(); // sid -> account
  const downloads = new Map(); // token -> { account, handle }
  const state = { eagain: 0, requests: [] };

  function contentBase(req) {
    const host = String(req.headers.host || '');
    const name = host.replace(/:\d+$/, '');
    if (/^\d+\.\d+\.\d+\.\d+$/.test(name) || name === 'localhost' || name.startsWith('[')) return `https://${host}`;
    return `https://${CONTENT_HOST}`;
  }

  const commands = {
    us0(cmd) {
      const account = byEmail.get(String(cmd.user || '').toLowerCase());
      if (account && account.version === 2) return { v: 2, s: mc.b64url(account.salt) };
      return { v: 1 };
    },
    us(cmd) {
      const account = byEmail.get(String(cmd.user || '').toLowerCase());
      if (!account || cmd.uh !== account.loginHash) return ERR.ENOENT;
      if (account.mfa && !cmd.mfa) return ERR.EMFAREQUIRED;
      const sidBytes = crypto.randomBytes(43);
      sidBytes[0] |= 0x80;
      const sid = mc.b64url(sidBytes);
      sessions.set(sid, account);
      return {
        k: mc.b64url(mc.aesEcb(account.passwordKey, account.masterKey)),
        privk: mc.b64url(mc.aesEcb(account.masterKey, account.rsa.privk)),
        csid: mc.encryptSessionId(account.rsa, sidBytes),
        u: account.userHandle,
        ach: 1,
      };
    },
    ug(cmd, account) {
      return {
        u: account.userHandle, email: account.email, name: account.email.split('@')[0],
        k: mc.b64url(mc.aesEcb(account.passwordKey, account.masterKey)),
        privk: mc.b64url(mc.aesEcb(account.masterKey, account.rsa.privk)), s: 1, c: 0, ts: 'AAAA', since: 1600000000,
        aav: 1, flags: {},
      };
    },
    uq(cmd, account) {
      return { mstrg: 21474836480, cstrg: account.usedBytes(), mxfer: 0, caxfer: 0, utype: 0 };
    },
    f(cmd, account) {
      return { f: account.listNodes(), ok: [], s: [], u: [{ u: account.userHandle, c: 2, m: account.email }], sn: 'AAAAAAAAAAA', noc: 1 };
    },
    g(cmd, account, req) {
      const node = account.nodes.get(String(cmd.n || ''));
      if (!node) return ERR.ENOENT;
      if (node.t !== 0) return { e: ERR.EACCESS };
      const token = mc.b64url(crypto.randomBytes(24));
      downloads.set(token, { account, handle: node.h });
      return { s: node.s, at: node.a, msd: 1, tl: 0, g: `${contentBase(req)}/dl/${token}` };
    },
    m(cmd, account) {
      const node = account.nodes.get(String(cmd.n || ''));
      const target = account.nodes.get(String(cmd.t || ''));
      if (!node || !target) return ERR.ENOENT;
      if (node.t > 1 || target.t === 0) return ERR.EACCESS;
      for (let t = target; t; t = account.nodes.get(t.p)) if (t.h === node.h) return ERR.EARGS;
      node.p = target.h;
      return 0;
    },
    sml(cmd, account, req, sid) {
      sessions.delete(sid);
      return 0;
    },
    d(cmd, account) {
      const node = account.nodes.get(String(cmd.n || ''));
      if (!node) return ERR.ENOENT;
      if (node.t > 1) return ERR.EACCESS;
      account.remove(node.h);
      return 0;
    },
  };
  const needsSession = new Set(['ug', 'uq', 'f', 'g', 'm', 'd', 'sml']);

  function api(req, res, url, body) {
    let batch;
    try {
      batch = JSON.parse(body);
    } catch {
      return send(res, 400, '-2');
    }
    if (!Array.isArray(batch)) return send(res, 200, String(ERR.EARGS));
    const sid = url.searchParams.get('sid');
    state.requests.push({ id: url.searchParams.get('id'), session: !!sid, commands: batch.map((c) => c && c.a) });
    if (state.eagain > 0) {
      state.eagain--;
      return send(res, 200, String(ERR.EAGAIN));
    }
    const account = sid ? sessions.get(sid) : undefined;
    if (sid && !account) return send(res, 200, String(ERR.ESID));
    const results = batch.map((cmd) => {
      const handler = cmd && commands[cmd.a];
      if (!handler) {
        process.stderr.write(`mega fake: unknown command ${JSON.stringify(cmd && cmd.a)}\n`);
        return ERR.EARGS;
      }
      if (needsSession.has(cmd.a) && !account) return ERR.EACCESS;
      return handler(cmd, account, req, sid);
    });
    send(res, 200, JSON.stringify(results), 'application/json');
  }

  function content(req, res, url) {
    const m = /^\/dl\/([A-Za-z0-9_-]+)(?:\/(\d+)-(\d+))?$/.exec(url.pathname);
    const entry = m && downloads.get(m[1]);
    if (!entry) return send(res, 404, '');
    const { account, handle } = entry;
    const node = account.nodes.get(handle);
    if (!node) return send(res, 404, '');
    const range = m[2] === undefined ? null : [Number(m[2]), Number(m[3])];
    const record = { handle, path: account.pathOf(node), range, status: 0, bytes: 0 };
    account.downloads.push(record);
    const refuse = (status) => {
      record.status = status;
      send(res, status, '');
    };
    if (account.bandwidthExceeded) return refuse(509);
    if (node.faults.status) return refuse(node.faults.status);
    let start = 0;
    let end = node.s - 1;
    if (m[2] !== undefined) {
      start = Number(m[2]);
      end = Math.min(Number(m[3]), node.s - 1);
    } else if (req.headers.range) {
      const r = /^bytes=(\d+)-(\d*)$/.exec(req.headers.range);
      if (r) {
        start = Number(r[1]);
        end = r[2] ? Math.min(Number(r[2]), node.s - 1) : node.s - 1;
      }
    }
    if (node.s > 0 && (start > end || start >= node.s)) return refuse(416);
    const length = node.s === 0 ? 0 : end - start + 1;
    if (account.transferQuota !== null && account.transferUsed + length > account.transferQuota) return refuse(509);
    const status = m[2] === undefined && req.headers.range ? 206 : 200;
    record.status = status;
    const headers = { 'Content-Type': 'application/octet-stream', 'Content-Length': length };
    if (status === 206) headers['Content-Range'] = `bytes ${start}-${end}/${node.s}`;
    res.writeHead(status, headers);
    const cutAt = node.faults.cut_after === undefined ? Infinity : Number(node.faults.cut_after);
    const cipher = mc.ctrCipher(node.aesKey, node.nonce, start);
    const piece = 1 << 20;
    let pos = start;
    const count = (bytes) => {
      record.bytes += bytes;
      account.transferUsed += bytes;
    };
    const pump = () => {
      while (pos <= end) {
        const len = Math.min(piece, end - pos + 1);
        let enc = cipher.update(node.content.read(pos, len));
        if (pos + len > cutAt) {
          enc = enc.subarray(0, Math.max(0, cutAt - pos));
          count(enc.length);
          res.write(enc, () => res.destroy());
          return;
        }
        pos += len;
        count(enc.length);
        if (!res.write(enc)) return res.once('drain', pump);
      }
      res.end();
    };
    pump();
  }

  function control(req, res, url, body) {
    if (url.pathname === '/__fake/requests') return send(res, 200, JSON.stringify(state.requests), 'application/json');
    if (url.pathname === '/__fake/tree') {
      const account = byEmail.get(String(url.searchParams.get('email') || '').toLowerCase());
      if (!account) return send(res, 404, '');
      const nodes = [...account.nodes.values()].map((n) => ({
        handle: n.h, parent: n.p, kind: n.t, name: n.name || '', size: n.s || 0, path: account.pathOf(n),
      }));
      return send(res, 200, JSON.stringify(nodes), 'application/json');
    }
    if (url.pathname === '/__fake/transfers') {
      const account = byEmail.get(String(url.searchParams.get('email') || '').toLowerCase());
      if (!account) return send(res, 404, '');
      const reply = { used: account.transferUsed, quota: account.transferQuota, downloads: account.downloads };
      return send(res, 200, JSON.stringify(reply), 'application/json');
    }
    if (url.pathname === '/__fake/control' && req.method === 'POST') {
      let c;
      try {
        c = JSON.parse(body || '{}');
      } catch {
        return send(res, 400, '');
      }
      if (Number.isInteger(c.eagain)) state.eagain = c.eagain;
      if (c.bandwidth) {
        for (const a of accounts) {
          if (!c.email || a.email.toLowerCase() === String(c.email).toLowerCase()) a.bandwidthExceeded = c.bandwidth === 'exceeded';
        }
      }
      if (c.transfer_quota !== undefined) {
        if (c.transfer_quota !== null && !(Number.isSafeInteger(c.transfer_quota) && c.transfer_quota >= 0)) {
          return send(res, 400, '');
        }
        for (const a of accounts) {
          if (!c.email || a.email.toLowerCase() === String(c.email).toLowerCase()) a.resetTransfers(c.transfer_quota);
        }
      }
      if (c.clear_requests) state.requests = [];
      return send(res, 200, '{}', 'application/json');
    }
    send(res, 404, '');
  }

  function send(res, status, text, type = 'text/plain') {
    res.writeHead(status, { 'Content-Type': type, 'Content-Length': Buffer.byteLength(text) });
    res.end(text);
  }

  const server = https.createServer({ cert, key }, (req, res) => {
    const url = new URL(req.url, 'https://fake.invalid');
    const chunks = [];
    let size = 0;
    req.on('data', (c) => {
      size += c.length;
      if (size > (8 << 20)) req.destroy();
      else chunks.push(c);
    });
    req.on('end', () => {
      const body = Buffer.concat(chunks).toString('utf8');
      try {
        if (url.pathname === '/cs' && req.method === 'POST') return api(req, res, url, body);
        if (url.pathname.startsWith('/dl/') && req.method === 'GET') return content(req, res, url);
        if (url.pathname.startsWith('/__fake/')) return control(req, res, url, body);
        send(res, 404, '');
      } catch (e) {
        process.stderr.write(`mega fake: ${e.stack}\n`);
        if (!res.headersSent) send(res, 500, '');
        else res.destroy();
      }
    });
  });
  return { server, state, accounts };
}

// Starts a fake on loopback; resolves to { port, close, state, accounts }.
function start({ fixture, accounts, cert, key, port = 0 }) {
  const fake = createFake({ accounts: accounts || loadAccounts(fixture), cert, key });
  return new Promise((resolve, reject) => {
    fake.server.once('error', reject);
    fake.server.listen(port, '127.0.0.1', () => {
      resolve({
        port: fake.server.address().port,
        state: fake.state,
        accounts: fake.accounts,
        close: () => new Promise((r) => { fake.server.closeAllConnections(); fake.server.close(() => r()); }),
      });
    });
  });
}

function parseArgs(argv) {
  const args = {};
  for (let i = 0; i < argv.length; i += 2) args[argv[i].replace(/^--/, '')] = argv[i + 1];
  return args;
}

if (require.main === module) {
  const args = parseArgs(process.argv.slice(2));
  if (!args.fixture || !args.cert || !args.key) {
    process.stderr.write('usage: server.js --fixture FILE --cert CERT --key KEY [--port N]\n');
    process.exit(2);
  }
  start({
    fixture: args.fixture, cert: fs.readFileSync(args.cert), key: fs.readFileSync(args.key), port: Number(args.port || 0),
  }).then(({ port }) => {
    process.stdout.write(JSON.stringify({ port }) + '\n');
  }, (e) => {
    process.stderr.write(`mega fake: ${e.message}\n`);
    process.exit(1);
  });
  // The test that started the fake ends it by closing stdin or by a signal.
  process.stdin.on('end', () => process.exit(0));
  process.stdin.resume();
  process.on('SIGTERM', () => process.exit(0));
}

module.exports = { start, loadAccounts, CONTENT_HOST };
