'use strict';
// Builds fake MEGA accounts from a fixture: keys of either account version, an RSA key pair, the node tree
// (cloud drive, inbox, rubbish bin, nested folders, files) with encrypted keys and attributes, and the
// content of every file, generated on demand so that large files cost no memory.
//
// Fixture: {"accounts": [{email, password, version (1 or 2), cloud: {...}, rubbish: {...}, no_rubbish,
// mfa, bandwidth_exceeded}]}. In a tree, a name ending in "/" is a folder whose value is its own tree; any
// other name is a file: {text} | {seed, size} | {fill, size} | {parts: [...]} | {size, virtual: true},
// optionally with mtime (a fingerprint attribute), bad_mac, and faults {status: 509} or {cut_after: N}
// (the content host closes the connection after N bytes).
const crypto = require('node:crypto');
const mc = require('./crypto');

const DEFAULT_TS = 1700000000;

function randomHandle(bytes) {
  return mc.b64url(crypto.randomBytes(bytes));
}

// A deterministic byte stream per seed, readable at any offset (AES-CTR over zeros).
function seededReader(seed) {
  const key = crypto.createHash('sha256').update(String(seed)).digest().subarray(0, 16);
  const nonce = Buffer.alloc(8);
  return (start, len) => mc.ctrCipher(key, nonce, start).update(Buffer.alloc(len));
}

// A file's content from its fixture spec: {text}, {seed, size}, {fill, size}, {parts: [...]} or
// {size, virtual: true} (zeros, whose MAC is never computed: for account figures only).
function contentOf(spec) {
  const parts = spec.parts || [spec];
  const pieces = parts.map((p) => {
    if (typeof p.text === 'string') {
      const buf = Buffer.from(p.text, 'utf8');
      return { size: buf.length, read: (s, l) => buf.subarray(s, s + l) };
    }
    const size = Number(p.size || 0);
    if (p.seed !== undefined) return { size, read: seededReader(p.seed) };
    const fill = p.fill === undefined ? 0 : (typeof p.fill === 'string' ? p.fill.charCodeAt(0) : p.fill);
    return { size, read: (s, l) => Buffer.alloc(l, fill) };
  });
  const size = pieces.reduce((a, p) => a + p.size, 0);
  const read = (start, len) => {
    const out = [];
    let base = 0;
    for (const p of pieces) {
      const from = Math.max(start, base);
      const to = Math.min(start + len, base + p.size);
      if (from < to) out.push(p.read(from - base, to - from));
      base += p.size;
    }
    return Buffer.concat(out);
  };
  return { size, read };
}

class Account {
  constructor(spec) {
    this.email = spec.email;
    this.password = spec.password;
    this.version = spec.version === 1 ? 1 : 2;
    this.mfa = !!spec.mfa;
    this.bandwidthExceeded = !!spec.bandwidth_exceeded;
    this.resetTransfers(null);
    this.userHandle = randomHandle(8);
    this.masterKey = crypto.randomBytes(16);
    if (this.version === 2) this.salt = crypto.randomBytes(32);
    this.nodes = new Map(); // handle -> node
    this.order = [];
    this.root = this.addSpecial(2);
    this.inbox = this.addSpecial(3);
    this.rubbish = spec.no_rubbish ? null : this.addSpecial(4);
    this.addChildren(this.root.h, spec.cloud || {});
    if (this.rubbish) this.addChildren(this.rubbish.h, spec.rubbish || {});
  }

  // A new quota period: nothing downloaded yet, `quota` bytes allowed (null: no limit).
  resetTransfers(quota) {
    this.transferQuota = quota;
    this.transferUsed = 0;
    this.downloads = [];
  }

  // Keys are made on first use: most accounts of a fixture are never logged in to by a given test.
  get passwordKey() {
    this.deriveKeys();
    return this._passwordKey;
  }

  get loginHash() {
    this.deriveKeys();
    return this._loginHash;
  }

  deriveKeys() {
    if (this._passwordKey) return;
    if (this.version === 1) {
      this._passwordKey = mc.v1PasswordKey(this.password);
      this._loginHash = mc.v1LoginHash(this.email, this._passwordKey);
    } else {
      const d = mc.v2Derive(this.password, this.salt);
      this._passwordKey = d.passwordKey;
      this._loginHash = d.loginHash;
    }
  }

  get rsa() {
    if (!this._rsa) this._rsa = mc.makeRsaKey();
    return this._rsa;
  }

  addSpecial(t) {
    const node = { h: randomHandle(6), p: '', t, ts: DEFAULT_TS };
    this.nodes.set(node.h, node);
    this.order.push(node.h);
    return node;
  }

  addChildren(parent, entries) {
    for (const [rawName, value] of Object.entries(entries)) {
      if (rawName.endsWith('/')) {
        const name = rawName.slice(0, -1);
        const key = crypto.randomBytes(16);
        const node = { h: randomHandle(6), p: parent, t: 1, ts: value.__mtime || DEFAULT_TS, name, key };
        node.a = mc.encryptAttributes({ n: name }, key);
        this.nodes.set(node.h, node);
        this.order.push(node.h);
        const { __mtime, ...children } = value;
        this.addChildren(node.h, children);
      } else {
        this.addFile(parent, rawName, value);
      }
    }
  }

  addFile(parent, name, spec) {
    const content = contentOf(spec);
    const aesKey = crypto.randomBytes(16);
    const nonce = crypto.randomBytes(8);
    const attrs = { n: name };
    if (spec.mtime !== undefined) attrs.c = mc.fingerprint(content.read(0, Math.min(content.size, 4096)), spec.mtime);
    const node = {
      h: randomHandle(6), p: parent, t: 0, ts: spec.ts || DEFAULT_TS, s: content.size, name, aesKey, nonce, content,
      faults: spec.faults || {},
    };
    // The key holds the MAC of the whole content: made when the file is first listed, so the large files of
    // one account cost nothing to the tests that never log in to it.
    let key;
    Object.defineProperty(node, 'key', {
      enumerable: true,
      get() {
        if (!key) {
          let metaMac = Buffer.alloc(8);
          if (!spec.virtual) metaMac = mc.metaMac(aesKey, nonce, content.size, content.read);
          if (spec.bad_mac) metaMac = Buffer.from(metaMac.map((b) => b ^ 0xff));
          key = mc.fileKey(aesKey, nonce, metaMac);
        }
        return key;
      },
    });
    node.a = mc.encryptAttributes(attrs, aesKey);
    this.nodes.set(node.h, node);
    this.order.push(node.h);
    return node;
  }

  // The node as the "f" command lists it.
  wire(node) {
    const out = { h: node.h, p: node.p, u: this.userHandle, t: node.t, ts: node.ts };
    if (node.t <= 1) {
      out.a = node.a;
      out.k = `${this.userHandle}:${mc.b64url(mc.aesEcb(this.masterKey, node.key))}`;
    } else {
      out.a = '';
      out.k = '';
    }
    if (node.t === 0) out.s = node.s;
    return out;
  }

  listNodes() {
    return this.order.filter((h) => this.nodes.has(h)).map((h) => this.wire(this.nodes.get(h)));
  }

  // Removes a node and everything below it.
  remove(handle) {
    for (const [h, n] of this.nodes) if (n.p === handle) this.remove(h);
    this.nodes.delete(handle);
  }

  pathOf(node) {
    const names = [];
    for (let n = node, guard = 0; n && guard < 1000; n = this.nodes.get(n.p), guard++) {
      names.unshift(n.t <= 1 ? n.name : ({ 2: 'Cloud Drive', 3: 'Inbox', 4: 'Rubbish Bin' })[n.t]);
    }
    return '/' + names.join('/');
  }

  usedBytes() {
    let used = 0;
    for (const n of this.nodes.values()) if (n.t === 0) used += n.s;
    return used;
  }
}

module.exports = { Account, contentOf };
