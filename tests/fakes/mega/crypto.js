'use strict';
// The service side of MEGA's cryptography, on node:crypto: what the fake needs to build accounts that a real
// client can log in to, and to encrypt the content it serves.
const crypto = require('node:crypto');

const b64url = (buf) => Buffer.from(buf).toString('base64url');
const unb64url = (text) => Buffer.from(String(text), 'base64url');

function aesEcb(key, data, decrypt = false) {
  const c = decrypt ? crypto.createDecipheriv('aes-128-ecb', key, null) : crypto.createCipheriv('aes-128-ecb', key, null);
  c.setAutoPadding(false);
  return Buffer.concat([c.update(data), c.final()]);
}

function aesCbc(key, iv, data, decrypt = false) {
  const c = decrypt ? crypto.createDecipheriv('aes-128-cbc', key, iv) : crypto.createCipheriv('aes-128-cbc', key, iv);
  c.setAutoPadding(false);
  return Buffer.concat([c.update(data), c.final()]);
}

function padTo(buf, multiple) {
  const len = Math.ceil(buf.length / multiple) * multiple;
  const out = Buffer.alloc(len);
  buf.copy(out);
  return out;
}

// Version 1 accounts: the password key is the fixed start value encrypted 65536 times with each 16-byte
// piece of the password in turn as the key.
function v1PasswordKey(password) {
  const pw = padTo(Buffer.from(password, 'utf8'), 16);
  const ciphers = [];
  for (let i = 0; i < pw.length; i += 16) {
    const c = crypto.createCipheriv('aes-128-ecb', pw.subarray(i, i + 16), null);
    c.setAutoPadding(false);
    ciphers.push(c);
  }
  let key = Buffer.from('93c467e37db0c7a4d1be3f810152cb56', 'hex');
  for (let r = 0; r < 65536; r++) for (const c of ciphers) key = c.update(key);
  return key;
}

// The version-1 log-in hash: the lower-cased address folded into 16 bytes, encrypted 16384 times with the
// password key; words 0 and 2 of the result.
function v1LoginHash(email, passwordKey) {
  const e = padTo(Buffer.from(email.toLowerCase(), 'utf8'), 4);
  let h = Buffer.alloc(16);
  for (let i = 0; i < e.length; i++) h[i % 16] ^= e[i];
  const c = crypto.createCipheriv('aes-128-ecb', passwordKey, null);
  c.setAutoPadding(false);
  for (let r = 0; r < 16384; r++) h = c.update(h);
  return b64url(Buffer.concat([h.subarray(0, 4), h.subarray(8, 12)]));
}

// Version 2 accounts: PBKDF2-HMAC-SHA512 with the account's salt; key, then log-in hash.
function v2Derive(password, salt) {
  const d = crypto.pbkdf2Sync(Buffer.from(password, 'utf8'), salt, 100000, 32, 'sha512');
  return { passwordKey: d.subarray(0, 16), loginHash: b64url(d.subarray(16, 32)) };
}

// Big-endian bytes of a BigInt, no leading zeros.
function bigToBuf(n) {
  let hex = n.toString(16);
  if (hex.length % 2) hex = '0' + hex;
  return Buffer.from(hex, 'hex');
}
const bufToBig = (buf) => BigInt('0x' + (buf.length ? buf.toString('hex') : '0'));

function mpi(n) {
  const body = bigToBuf(n);
  const bits = n === 0n ? 0 : n.toString(2).length;
  return Buffer.concat([Buffer.from([bits >> 8, bits & 0xff]), body]);
}

function modPow(base, exp, mod) {
  let result = 1n;
  base %= mod;
  while (exp > 0n) {
    if (exp & 1n) result = (result * base) % mod;
    base = (base * base) % mod;
    exp >>= 1n;
  }
  return result;
}

function modInverse(a, m) {
  let [oldR, r] = [a % m, m];
  let [oldS, s] = [1n, 0n];
  while (r !== 0n) {
    const q = oldR / r;
    [oldR, r] = [r, oldR - q * r];
    [oldS, s] = [s, oldS - q * s];
  }
  return ((oldS % m) + m) % m;
}

// An RSA key pair in the form the account stores: the private key as the MPIs p, q, d, u (u = p^-1 mod q),
// zero-padded to whole AES blocks.
//
// The key comes out of the generation already as JWK. Generating a KeyObject and calling export({format:
// 'jwk'}) on it can deadlock Node 20's main thread for good: a garbage collection during the export may
// finalise the finished generation job, whose destructor waits for the key's lock that the export holds.
function makeRsaKey() {
  const { privateKey: jwk } = crypto.generateKeyPairSync('rsa', {
    modulusLength: 2048, publicExponent: 65537,
    publicKeyEncoding: { format: 'jwk' }, privateKeyEncoding: { format: 'jwk' },
  });
  const big = (v) => bufToBig(Buffer.from(v, 'base64url'));
  const p = big(jwk.p);
  const q = big(jwk.q);
  const d = big(jwk.d);
  const n = big(jwk.n);
  const e = big(jwk.e);
  const u = modInverse(p, q);
  const privk = padTo(Buffer.concat([mpi(p), mpi(q), mpi(d), mpi(u)]), 16);
  return { n, e, privk };
}

// The session id encrypted for the client: a number below n whose leading 43 bytes are the session id.
function encryptSessionId(rsa, sidBytes) {
  const nBytes = bigToBuf(rsa.n).length;
  const plain = Buffer.concat([sidBytes, crypto.randomBytes(nBytes - 1 - sidBytes.length)]);
  return b64url(mpi(modPow(bufToBig(plain), rsa.e, rsa.n)));
}

// Node attributes: "MEGA" + JSON, zero-padded, AES-CBC with a zero IV under the node key.
function encryptAttributes(attrs, key16) {
  const plain = padTo(Buffer.from('MEGA' + JSON.stringify(attrs), 'utf8'), 16);
  return b64url(aesCbc(key16, Buffer.alloc(16), plain));
}

// A file fingerprint carrying the modification time: 16 bytes of CRC over the content, then the time as a
// byte count and its bytes, least significant first.
function fingerprint(content, mtime) {
  const crc = crypto.createHash('sha256').update(content).digest().subarray(0, 16);
  const t = [];
  let v = BigInt(mtime);
  do {
    t.push(Number(v & 0xffn));
    v >>= 8n;
  } while (v > 0n);
  return b64url(Buffer.concat([crc, Buffer.from([t.length]), Buffer.from(t)]));
}

// The per-file key: 32 bytes, words 0-3 XOR 4-7 are the AES key, 4-5 the nonce, 6-7 the meta-MAC.
function fileKey(aesKey, nonce, metaMac) {
  const k = Buffer.alloc(32);
  for (let i = 0; i < 16; i++) k[i] = aesKey[i] ^ (i < 8 ? nonce[i] : metaMac[i - 8]);
  nonce.copy(k, 16);
  metaMac.copy(k, 24);
  return k;
}

function ctrCipher(aesKey, nonce, offset) {
  const iv = Buffer.alloc(16);
  nonce.copy(iv, 0);
  iv.writeBigUInt64BE(BigInt(Math.floor(offset / 16)), 8);
  const c = crypto.createCipheriv('aes-128-ctr', aesKey, iv);
  if (offset % 16) c.update(Buffer.alloc(offset % 16));
  return c;
}

// Chunk boundaries of the content MAC: 128 KiB, 256 KiB, ... 1 MiB, then 1 MiB each.
function* chunks(size) {
  let start = 0;
  for (let i = 1; start < size; i++) {
    const len = Math.min(i, 8) * 131072;
    yield [start, Math.min(len, size - start)];
    start += len;
  }
}

// The 8-byte meta-MAC of a whole plain text; `read(start, len)` gives its bytes.
function metaMac(aesKey, nonce, size, read) {
  const iv = Buffer.concat([nonce, nonce]);
  let fileMac = Buffer.alloc(16);
  for (const [start, len] of chunks(size)) {
    const enc = aesCbc(aesKey, iv, padTo(read(start, len), 16));
    const chunkMac = enc.subarray(enc.length - 16);
    for (let i = 0; i < 16; i++) fileMac[i] ^= chunkMac[i];
    fileMac = aesEcb(aesKey, fileMac);
  }
  const out = Buffer.alloc(8);
  for (let i = 0; i < 4; i++) {
    out[i] = fileMac[i] ^ fileMac[i + 4];
    out[i + 4] = fileMac[i + 8] ^ fileMac[i + 12];
  }
  return out;
}

module.exports = {
  b64url, unb64url, aesEcb, aesCbc, v1PasswordKey, v1LoginHash, v2Derive, makeRsaKey, encryptSessionId,
  encryptAttributes, fingerprint, fileKey, ctrCipher, metaMac,
};
