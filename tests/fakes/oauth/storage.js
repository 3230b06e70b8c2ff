'use strict';
// The file trees of the fake services: one stateful tree per service (google, onedrive, dropbox, pcloud)
// answering the listing, download-link, ranged-read and delete requests the app makes, in the shapes and
// with the errors the real services use. server.js hands every request it has no fixed route for to
// handle(); the tests load a tree and read it back through the controls.
//
// A tree is given as nested nodes: {name, folder: true, children: [...]} or {name, content (text) |
// contentBase64, modified (ISO date)}. Ids are given out in order of the nodes, so loading the same
// shape again gives the same ids (a test can change a file's content under its listed id). Items that
// hold no file content: on Google Drive {name, shortcut: "/path/of/target"} (a shortcut) and {name,
// googleDoc: "document" | "spreadsheet" | ...} (a Google document, listed without size or md5Checksum);
// on OneDrive {name, package: "oneNote"} (a notebook: neither file nor folder).
//
// Every call wants a live token holding the call's scope (server.js answers the refusals). A test may ask
// for the services' documented rate-limit replies (addRateLimit): Drive's 403 with the usageLimits reason
// rateLimitExceeded or userRateLimitExceeded; Graph's 429 with Retry-After; Dropbox's 429
// too_many_requests with Retry-After on a listing and 409 too_many_write_operations on a deletion (inside
// path_write, or at the top with tag "top").
const crypto = require('node:crypto');

const SERVICES = ['google', 'onedrive', 'dropbox', 'pcloud'];
const DEFAULT_PAGE = { google: 100, onedrive: 200, dropbox: 2000 };
const MAX_PAGE = { google: 1000, onedrive: 1000, dropbox: 2000 };
const DEFAULT_MODIFIED = '2026-11-02T10:15:30.000Z';
const DRIVE_FOLDER = 'application/vnd.google-apps.folder';
const DRIVE_SHORTCUT = 'application/vnd.google-apps.shortcut';
const GOOGLE_APPS = 'application/vnd.google-apps.';
// Where pCloud's getfilelink sends the download; the launcher maps this host to the fake too.
const PCLOUD_CONTENT_HOST = 'c1.pcloud.com';

// OneDrive's content hash: the bytes XORed into a 160-bit ring at 11-bit steps, the length XORed into the
// last 8 bytes, base64.
function quickXorHash(data) {
  const cell = new Uint8Array(20);
  for (let i = 0; i < data.length; ++i) {
    const bit = (i * 11) % 160;
    const at = bit >> 3;
    const shift = bit & 7;
    const value = data[i] << shift;
    cell[at] ^= value & 0xff;
    if (shift) cell[(at + 1) % 20] ^= value >> 8;
  }
  const length = Buffer.alloc(8);
  length.writeBigUInt64LE(BigInt(data.length));
  for (let i = 0; i < 8; ++i) cell[12 + i] ^= length[i];
  return Buffer.from(cell).toString('base64');
}

// Dropbox's content hash: SHA-256 over the SHA-256 of every 4 MiB block.
function dropboxContentHash(data) {
  const outer = crypto.createHash('sha256');
  for (let at = 0; at < data.length; at += 4 * 1024 * 1024) {
    outer.update(crypto.createHash('sha256').update(data.subarray(at, at + 4 * 1024 * 1024)).digest());
  }
  return outer.digest('hex');
}

function httpDate(iso) {
  return new Date(iso).toUTCString().replace('GMT', '+0000');
}

function createStorage({ authorizeCall, scopes, pcloudTokenOk, send }) {
  const trees = new Map(); // service -> { root, nodes: Map(id -> node) }
  const pageSize = {};
  let rateLimits = []; // { service, call, count, reason, tag, retryAfter }
  const links = new Map(); // pCloud download path -> file id
  const cursors = new Map(); // Dropbox cursor -> { folder, offset }

  function idFor(service, n, folder) {
    switch (service) {
      case 'google': return `1Qd${folder ? 'F' : 'f'}${String(n).padStart(4, '0')}-x_Z`;
      case 'onedrive': return `A1B2C3D4E5F60718!${100 + n}`;
      case 'dropbox': return `id:qdAAAAAAAAAAAAAAAAA${n}`;
      default: return String(folder ? 1000 + n : 50000 + n);
    }
  }

  function load(service, spec) {
    if (!SERVICES.includes(service)) throw new Error(`no tree for ${service}`);
    const root = {
      id: { google: '0AQdRootFolderUk9PVA', onedrive: 'A1B2C3D4E5F60718!101', dropbox: '', pcloud: '0' }[service],
      name: '', folder: true, parent: null, children: [], path: '', modified: DEFAULT_MODIFIED,
    };
    const nodes = new Map([[root.id, root]]);
    let n = 1;
    const shortcuts = [];
    const add = (parent, entries) => {
      for (const entry of entries || []) {
        const folder = entry.folder === true || Array.isArray(entry.children);
        const kind = ['shortcut', 'googleDoc', 'package'].find((k) => entry[k] !== undefined);
        if (kind && (kind === 'package' ? service !== 'onedrive' : service !== 'google')) {
          throw new Error(`${kind} items exist on ${kind === 'package' ? 'onedrive' : 'google'} only`);
        }
        const node = {
          id: entry.id ?? idFor(service, ++n, folder), name: String(entry.name), folder, parent, children: [],
          path: `${parent.path}/${entry.name}`, modified: entry.modified || DEFAULT_MODIFIED,
          content: folder ? null : Buffer.from(entry.contentBase64 ?? entry.content ?? '', entry.contentBase64 ? 'base64' : 'utf8'),
          kind, googleDoc: entry.googleDoc, package: entry.package,
        };
        if (kind === 'shortcut') shortcuts.push([node, entry.shortcut]);
        if (service === 'dropbox') node.id = node.path.toLowerCase();
        node.dropboxId = idFor('dropbox', n, folder);
        nodes.set(node.id, node);
        parent.children.push(node);
        if (folder) add(node, entry.children);
      }
    };
    add(root, spec);
    for (const [node, path] of shortcuts) {
      node.target = [...nodes.values()].find((t) => t.path === path);
      if (!node.target) throw new Error(`the shortcut ${node.path} points at nothing: ${path}`);
    }
    trees.set(service, { root, nodes });
    return readBack(service);
  }

  function readBack(service) {
    const tree = trees.get(service);
    if (!tree) return { items: [] };
    const items = [];
    const walk = (node) => {
      for (const child of node.children) {
        if (child.deleted) continue;
        items.push({
          id: child.id, name: child.name, folder: child.folder, parent: node.id, path: child.path,
          size: child.folder ? 0 : child.content.length, trashed: Boolean(child.trashed), kind: child.kind ?? null,
        });
        if (child.folder) walk(child);
      }
    };
    walk(tree.root);
    return { root: tree.root.id, items };
  }

  function reset() {
    trees.clear();
    links.clear();
    cursors.clear();
    rateLimits = [];
    for (const k of Object.keys(pageSize)) delete pageSize[k];
  }

  function setPageSize(settings) {
    for (const [service, size] of Object.entries(settings || {})) pageSize[service] = Number(size);
  }

  function addRateLimit(setting) {
    if (!['google', 'onedrive', 'dropbox'].includes(setting.service) || !['list', 'delete'].includes(setting.call)) {
      throw new Error('rateLimit wants service google, onedrive or dropbox and call list or delete');
    }
    rateLimits.push({ count: 1, ...setting });
  }

  // Sends the service's rate-limit reply when a test asked for one for this call; true when it did.
  function rateLimited(res, service, call) {
    const limit = rateLimits.find((l) => l.service === service && l.call === call && l.count > 0);
    if (!limit) return false;
    limit.count -= 1;
    const retryAfter = String(limit.retryAfter ?? 1);
    if (service === 'google') {
      // Drive names no wait: its guide asks for exponential back-off.
      const reason = limit.reason || 'userRateLimitExceeded';
      const message = reason === 'rateLimitExceeded' ? 'Rate Limit Exceeded' : 'User Rate Limit Exceeded';
      send(res, 403, { error: { code: 403, message, errors: [{ domain: 'usageLimits', reason, message }] } });
    } else if (service === 'onedrive') {
      sendWith(res, 429, { 'Retry-After': retryAfter }, {
        error: { code: 'TooManyRequests', message: `Please retry after ${retryAfter} seconds.`, innerError: { code: '429' } },
      });
    } else if (call === 'delete') {
      const body = limit.tag === 'top'
        ? { error_summary: 'too_many_write_operations/..', error: { '.tag': 'too_many_write_operations' } }
        : { error_summary: 'path_write/too_many_write_operations/..', error: { '.tag': 'path_write', path_write: { '.tag': 'too_many_write_operations' } } };
      send(res, 409, body);
    } else {
      sendWith(res, 429, { 'Retry-After': retryAfter }, {
        error_summary: 'too_many_requests/..', error: { reason: { '.tag': 'too_many_requests' }, retry_after: Number(retryAfter) },
      });
    }
    return true;
  }

  function sendWith(res, status, headers, value) {
    const text = JSON.stringify(value);
    res.writeHead(status, { ...headers, 'Content-Type': 'application/json', 'Content-Length': Buffer.byteLength(text) });
    res.end(text);
  }

  // A service whose tree was never loaded holds an empty root.
  function treeOf(service) {
    if (!trees.has(service)) load(service, []);
    return trees.get(service);
  }
  const nodesOf = (service) => treeOf(service).nodes;
  const rootOf = (service) => treeOf(service).root;
  const live = (node) => node && !node.deleted && !node.trashed;
  const visible = (node) => node.children.filter(live);

  function removeSubtree(node) {
    node.deleted = true;
    for (const child of node.children) removeSubtree(child);
  }

  function page(service, asked) {
    const limit = Math.min(Number(asked) > 0 ? Number(asked) : DEFAULT_PAGE[service], MAX_PAGE[service]);
    return Math.max(1, Math.min(limit, pageSize[service] || Infinity));
  }
  const encodeToken = (value) => Buffer.from(JSON.stringify(value)).toString('base64url');
  function decodeToken(text) {
    try {
      return JSON.parse(Buffer.from(text, 'base64url').toString('utf8'));
    } catch {
      return null;
    }
  }

  // Only the fields a request names come back, as the real services answer a field selection.
  function pick(value, fields) {
    if (!fields) return value;
    return Object.fromEntries(fields.filter((f) => value[f] !== undefined).map((f) => [f, value[f]]));
  }

  // --- Google Drive --------------------------------------------------------------------------------
  const driveError = (res, status, message, reason) =>
    send(res, status, { error: { code: status, message, errors: [{ domain: 'global', reason, message }] } });

  function driveType(node) {
    if (node.folder) return DRIVE_FOLDER;
    if (node.kind === 'shortcut') return DRIVE_SHORTCUT;
    if (node.kind === 'googleDoc') return GOOGLE_APPS + node.googleDoc;
    return 'application/octet-stream';
  }

  function driveFile(node, rootId) {
    const value = {
      kind: 'drive#file', id: node.id, name: node.name, mimeType: driveType(node),
      modifiedTime: node.modified, parents: [node.parent ? node.parent.id : rootId], ownedByMe: true, shared: false,
      owners: [{ kind: 'drive#user', emailAddress: 'drive.user@example.com', displayName: 'Drive User' }],
    };
    if (node.kind === 'shortcut') {
      value.shortcutDetails = { targetId: node.target.id, targetMimeType: driveType(node.target) };
    } else if (!node.folder && !node.kind) {
      // Shortcuts and Google's own documents have no blob: Drive gives them neither size nor checksum.
      value.size = String(node.content.length);
      value.md5Checksum = crypto.createHash('md5').update(node.content).digest('hex');
    }
    return value;
  }

  // "nextPageToken,files(id,name)" -> { top: [...], files: [...] }; none: everything.
  function driveFields(text) {
    if (!text) return null;
    const match = /^(.*?)files\(([^)]*)\)(.*)$/.exec(text);
    if (!match) return { top: text.split(','), files: null };
    return { top: `${match[1]}${match[3]}`.split(',').filter(Boolean).concat('files'), files: match[2].split(',') };
  }

  function driveList(req, res, url) {
    if (!authorizeCall(req, res, 'google', scopes.driveRead) || rateLimited(res, 'google', 'list')) return;
    const q = url.searchParams.get('q') || '';
    const match = /^'((?:[^'\\]|\\.)*)' in parents and trashed\s*=\s*false$/.exec(q);
    if (!match) return driveError(res, 400, 'Invalid Value', 'invalid');
    const wanted = match[1].replace(/\\(.)/g, '$1');
    const nodes = nodesOf('google');
    const folder = wanted === 'root' ? rootOf('google') : nodes.get(wanted);
    if (!live(folder) || !folder.folder) return driveError(res, 404, `File not found: ${wanted}.`, 'notFound');
    let children = visible(folder);
    if ((url.searchParams.get('orderBy') || '').startsWith('folder')) {
      children = [...children].sort((a, b) => (a.folder !== b.folder ? (a.folder ? -1 : 1) : a.name.localeCompare(b.name)));
    }
    let offset = 0;
    if (url.searchParams.has('pageToken')) {
      const token = decodeToken(url.searchParams.get('pageToken'));
      if (!token || token.folder !== folder.id) return driveError(res, 400, 'Invalid Value', 'invalid');
      offset = token.offset;
    }
    const size = page('google', url.searchParams.get('pageSize'));
    const fields = driveFields(url.searchParams.get('fields'));
    const reply = {
      kind: 'drive#fileList', incompleteSearch: false,
      files: children.slice(offset, offset + size).map((c) => pick(driveFile(c, rootOf('google').id), fields && fields.files)),
    };
    if (offset + size < children.length) reply.nextPageToken = encodeToken({ folder: folder.id, offset: offset + size });
    send(res, 200, pick(reply, fields && fields.top));
  }

  function driveTrash(req, res, url, body, id) {
    if (!authorizeCall(req, res, 'google', scopes.driveWrite) || rateLimited(res, 'google', 'delete')) return;
    const node = nodesOf('google').get(id);
    if (!node || node.deleted || node === rootOf('google')) return driveError(res, 404, `File not found: ${id}.`, 'notFound');
    let change;
    try {
      change = JSON.parse(body || '{}');
    } catch {
      return driveError(res, 400, 'Invalid JSON payload received.', 'parseError');
    }
    if (change.trashed === true) node.trashed = true;
    send(res, 200, { kind: 'drive#file', id: node.id, name: node.name, mimeType: driveType(node), trashed: Boolean(node.trashed) });
  }

  // --- OneDrive (Microsoft Graph) --------------------------------------------------------------------
  const graphError = (res, status, code, message) => send(res, status, { error: { code, message } });

  function graphItem(node) {
    const value = {
      id: node.id, name: node.name, size: node.folder ? 0 : node.content.length,
      lastModifiedDateTime: node.modified.replace(/\.\d+Z$/, 'Z'),
      parentReference: { driveId: 'a1b2c3d4e5f60718', driveType: 'personal', id: node.parent ? node.parent.id : undefined },
    };
    if (node.folder) {
      value.folder = { childCount: visible(node).length };
    } else if (node.kind === 'package') {
      value.package = { type: node.package };
    } else {
      value.file = {
        mimeType: 'application/octet-stream',
        hashes: { quickXorHash: quickXorHash(node.content), sha1Hash: crypto.createHash('sha1').update(node.content).digest('hex').toUpperCase() },
      };
    }
    return value;
  }

  function graphChildren(req, res, url, id) {
    if (!authorizeCall(req, res, 'onedrive', scopes.filesRead) || rateLimited(res, 'onedrive', 'list')) return;
    const folder = id === 'root' ? rootOf('onedrive') : nodesOf('onedrive').get(id);
    if (!live(folder)) return graphError(res, 404, 'itemNotFound', 'Item not found');
    const children = visible(folder);
    let offset = 0;
    if (url.searchParams.has('$skiptoken')) {
      const token = decodeToken(url.searchParams.get('$skiptoken'));
      if (!token || token.folder !== folder.id) return graphError(res, 400, 'invalidRequest', 'Invalid skip token.');
      offset = token.offset;
    }
    const size = page('onedrive', url.searchParams.get('$top'));
    const select = (url.searchParams.get('$select') || '').split(',').filter(Boolean);
    const reply = {
      '@odata.context': 'https://graph.microsoft.com/v1.0/$metadata#users(\'one.user%40example.com\')/drive/items(\'root\')/children',
      value: children.slice(offset, offset + size).map((c) => pick(graphItem(c), select.length ? select : null)),
    };
    if (offset + size < children.length) {
      const next = new URL(url.toString());
      next.searchParams.set('$skiptoken', encodeToken({ folder: folder.id, offset: offset + size }));
      reply['@odata.nextLink'] = next.toString();
    }
    send(res, 200, reply);
  }

  function graphDelete(req, res, url, id) {
    if (!authorizeCall(req, res, 'onedrive', scopes.filesWrite) || rateLimited(res, 'onedrive', 'delete')) return;
    const node = nodesOf('onedrive').get(id);
    if (!live(node) || node === rootOf('onedrive')) return graphError(res, 404, 'itemNotFound', 'Item not found');
    removeSubtree(node);
    res.writeHead(204);
    res.end();
  }

  // --- Dropbox ---------------------------------------------------------------------------------------
  const LIST_FIELDS = new Set(['path', 'recursive', 'include_media_info', 'include_deleted', 'include_has_explicit_shared_members',
    'include_mounted_folders', 'limit', 'shared_link', 'include_property_groups', 'include_non_downloadable_files']);

  function dropboxEntry(node) {
    const value = { '.tag': node.folder ? 'folder' : 'file', name: node.name, path_lower: node.id, path_display: node.path, id: node.dropboxId };
    if (!node.folder) {
      Object.assign(value, {
        client_modified: node.modified.replace(/\.\d+Z$/, 'Z'), server_modified: node.modified.replace(/\.\d+Z$/, 'Z'),
        rev: '015f3a4c2b1d00000000001', size: node.content.length, is_downloadable: true, content_hash: dropboxContentHash(node.content),
      });
    }
    return value;
  }

  // The scope each Dropbox route names in its reference.
  const DROPBOX_SCOPE = {
    'files/list_folder': 'files.metadata.read', 'files/list_folder/continue': 'files.metadata.read', 'files/delete_v2': 'files.content.write',
  };

  // The RPC checks every Dropbox call makes: JSON content type, a JSON object body, a live token with the
  // route's scope; then a rate limit a test asked for.
  function dropboxCall(req, res, url, body, name) {
    const type = String(req.headers['content-type'] || '');
    const fail = (text) => {
      res.writeHead(400, { 'Content-Type': 'text/plain; charset=utf-8' });
      res.end(`Error in call to API function "${name}": ${text}`);
      return null;
    };
    if (!type.startsWith('application/json')) return fail(`Bad HTTP "Content-Type" header: "${type}".`);
    let input;
    try {
      input = JSON.parse(body);
    } catch {
      return fail('request body: could not decode input as JSON');
    }
    if (!input || typeof input !== 'object' || Array.isArray(input)) return fail('request body: expected an object');
    if (!authorizeCall(req, res, 'dropbox', [DROPBOX_SCOPE[name]])) return null;
    if (rateLimited(res, 'dropbox', name === 'files/delete_v2' ? 'delete' : 'list')) return null;
    return { input, fail };
  }

  function dropboxPage(res, folder, offset, limit) {
    const children = visible(folder);
    const end = Math.min(children.length, offset + limit);
    const cursor = `AAQd${crypto.randomBytes(12).toString('base64url')}`;
    cursors.set(cursor, { folder: folder.id, offset: end, limit });
    send(res, 200, { entries: children.slice(offset, end).map(dropboxEntry), cursor, has_more: end < children.length });
  }

  function dropboxNotFound(res, tag, path) {
    send(res, 409, { error_summary: `${tag}/not_found/..`, error: { '.tag': tag, [tag]: { '.tag': 'not_found' } }, path });
  }

  function dropboxListFolder(req, res, url, body) {
    const call = dropboxCall(req, res, url, body, 'files/list_folder');
    if (!call) return;
    const { input, fail } = call;
    for (const key of Object.keys(input)) if (!LIST_FIELDS.has(key)) return fail(`request body: unknown field '${key}'`);
    if (typeof input.path !== 'string') return fail("request body: missing required field 'path'");
    if (!/^$|^\/(.|[\r\n])+$|^id:.+$/.test(input.path)) {
      return fail(`request body: path: '${input.path}' did not match pattern '(/(.|[\\r\\n])*)?|id:.*|(ns:[0-9]+(/.*)?)'`);
    }
    const nodes = nodesOf('dropbox');
    const folder = input.path.startsWith('id:')
      ? [...nodes.values()].find((n) => n.dropboxId === input.path)
      : nodes.get(input.path.toLowerCase());
    if (!live(folder)) return dropboxNotFound(res, 'path', input.path);
    if (!folder.folder) return send(res, 409, { error_summary: 'path/not_folder/..', error: { '.tag': 'path', path: { '.tag': 'not_folder' } } });
    dropboxPage(res, folder, 0, page('dropbox', input.limit));
  }

  function dropboxContinue(req, res, url, body) {
    const call = dropboxCall(req, res, url, body, 'files/list_folder/continue');
    if (!call) return;
    const { input, fail } = call;
    if (Object.keys(input).some((k) => k !== 'cursor') || typeof input.cursor !== 'string') return fail("request body: expected only 'cursor'");
    const at = cursors.get(input.cursor);
    if (!at) return fail('request body: cursor: invalid cursor');
    const folder = nodesOf('dropbox').get(at.folder);
    if (!live(folder)) return send(res, 409, { error_summary: 'reset/..', error: { '.tag': 'reset' } });
    dropboxPage(res, folder, at.offset, at.limit);
  }

  function dropboxDelete(req, res, url, body) {
    const call = dropboxCall(req, res, url, body, 'files/delete_v2');
    if (!call) return;
    const { input, fail } = call;
    if (typeof input.path !== 'string' || Object.keys(input).some((k) => k !== 'path' && k !== 'parent_rev')) {
      return fail("request body: expected 'path'");
    }
    const nodes = nodesOf('dropbox');
    const node = input.path.startsWith('id:')
      ? [...nodes.values()].find((n) => n.dropboxId === input.path)
      : nodes.get(input.path.toLowerCase());
    if (!live(node) || node === rootOf('dropbox')) return dropboxNotFound(res, 'path_lookup', input.path);
    const metadata = dropboxEntry(node);
    removeSubtree(node);
    send(res, 200, { metadata });
  }

  // --- pCloud ----------------------------------------------------------------------------------------
  function pcloudEntry(node) {
    const value = {
      name: node.name, isfolder: node.folder, modified: httpDate(node.modified), created: httpDate(node.modified),
      parentfolderid: node.parent ? Number(node.parent.id) : 0, id: `${node.folder ? 'd' : 'f'}${node.id}`,
    };
    if (node.folder) {
      value.folderid = Number(node.id);
    } else {
      Object.assign(value, {
        fileid: Number(node.id), size: node.content.length, contenttype: 'application/octet-stream',
        hash: Number(BigInt(`0x${crypto.createHash('sha1').update(node.content).digest('hex').slice(0, 13)}`)),
      });
    }
    return value;
  }

  // pCloud answers every call with 200 and a result code.
  function pcloudCall(req, res, url, region) {
    if (!pcloudTokenOk(req, url, region)) {
      send(res, 200, { result: 2094, error: "Invalid 'access_token' provided." });
      return false;
    }
    return true;
  }

  function pcloudNode(url, key) {
    const text = url.searchParams.get(key);
    if (text === null || !/^\d+$/.test(text)) return undefined;
    return nodesOf('pcloud').get(String(Number(text)));
  }

  function pcloudListFolder(req, res, url, region) {
    if (!pcloudCall(req, res, url, region)) return;
    if (!url.searchParams.has('folderid') && !url.searchParams.has('path')) {
      return send(res, 200, { result: 1002, error: 'No full path or folderid provided.' });
    }
    const folder = url.searchParams.has('folderid') ? pcloudNode(url, 'folderid') : url.searchParams.get('path') === '/' ? rootOf('pcloud') : undefined;
    if (!live(folder) || !folder.folder) return send(res, 200, { result: 2005, error: 'Directory does not exist.' });
    const metadata = { ...pcloudEntry(folder), folderid: Number(folder.id), contents: visible(folder).map(pcloudEntry) };
    if (folder === rootOf('pcloud')) metadata.name = '/';
    send(res, 200, { result: 0, metadata });
  }

  function pcloudFileLink(req, res, url, region) {
    if (!pcloudCall(req, res, url, region)) return;
    const node = pcloudNode(url, 'fileid');
    if (!live(node) || node.folder) return send(res, 200, { result: 2009, error: 'File not found.' });
    const path = `/cQd${crypto.randomBytes(9).toString('base64url')}/${encodeURIComponent(node.name)}`;
    links.set(path, node.id);
    send(res, 200, {
      result: 0, path, hosts: [PCLOUD_CONTENT_HOST, 'c2.pcloud.com'], expires: new Date(Date.now() + 86400000).toUTCString(),
      dwltag: crypto.randomBytes(6).toString('hex'),
    });
  }

  function pcloudDeleteFile(req, res, url, region) {
    if (!pcloudCall(req, res, url, region)) return;
    const node = pcloudNode(url, 'fileid');
    if (!live(node) || node.folder) return send(res, 200, { result: 2009, error: 'File not found.' });
    const metadata = { ...pcloudEntry(node), isdeleted: true };
    removeSubtree(node);
    send(res, 200, { result: 0, metadata });
  }

  // The download host: the link's bytes, whole or one range ("bytes=a-b", "bytes=a-", "bytes=-n"), as they
  // are now (a tree loaded again after the listing changes them under the link).
  function serveContent(req, res, url) {
    const node = links.has(url.pathname) ? nodesOf('pcloud').get(links.get(url.pathname)) : undefined;
    if (!live(node)) {
      res.writeHead(410, { 'Content-Type': 'text/plain', 'Content-Length': 0 });
      return res.end();
    }
    const data = node.content;
    const range = /^bytes=(\d*)-(\d*)$/.exec(String(req.headers.range || ''));
    if (!req.headers.range) {
      res.writeHead(200, { 'Content-Type': 'application/octet-stream', 'Content-Length': data.length, 'Accept-Ranges': 'bytes' });
      return res.end(data);
    }
    let start;
    let end;
    if (range && range[1] !== '') {
      start = Number(range[1]);
      end = range[2] === '' ? data.length - 1 : Math.min(Number(range[2]), data.length - 1);
    } else if (range && range[2] !== '') {
      start = Math.max(0, data.length - Number(range[2]));
      end = data.length - 1;
    }
    if (start === undefined || start > end || start >= data.length) {
      res.writeHead(416, { 'Content-Range': `bytes */${data.length}`, 'Content-Length': 0 });
      return res.end();
    }
    res.writeHead(206, {
      'Content-Type': 'application/octet-stream', 'Content-Range': `bytes ${start}-${end}/${data.length}`,
      'Content-Length': end - start + 1, 'Accept-Ranges': 'bytes',
    });
    res.end(data.subarray(start, end + 1));
  }

  // The handler for host+path, or none.
  function route(host, method, path, regionOf) {
    if (host === 'www.googleapis.com') {
      if (method === 'GET' && path === '/drive/v3/files') return driveList;
      const m = /^\/drive\/v3\/files\/([^/]+)$/.exec(path);
      if (m && method === 'PATCH') return (req, res, url, body) => driveTrash(req, res, url, body, decodeURIComponent(m[1]));
    }
    if (host === 'graph.microsoft.com') {
      if (method === 'GET' && path === '/v1.0/me/drive/root/children') return (req, res, url) => graphChildren(req, res, url, 'root');
      const children = /^\/v1\.0\/me\/drive\/items\/([^/]+)\/children$/.exec(path);
      if (children && method === 'GET') return (req, res, url) => graphChildren(req, res, url, decodeURIComponent(children[1]));
      const item = /^\/v1\.0\/me\/drive\/items\/([^/]+)$/.exec(path);
      if (item && method === 'DELETE') return (req, res, url) => graphDelete(req, res, url, decodeURIComponent(item[1]));
    }
    if (host === 'api.dropboxapi.com' && method === 'POST') {
      if (path === '/2/files/list_folder') return dropboxListFolder;
      if (path === '/2/files/list_folder/continue') return dropboxContinue;
      if (path === '/2/files/delete_v2') return dropboxDelete;
    }
    const region = regionOf(host);
    if (region && method === 'GET') {
      const calls = { '/listfolder': pcloudListFolder, '/getfilelink': pcloudFileLink, '/deletefile': pcloudDeleteFile };
      if (calls[path]) return (req, res, url) => calls[path](req, res, url, region);
    }
    if (host === PCLOUD_CONTENT_HOST && method === 'GET') return serveContent;
    return null;
  }

  return { load, readBack, reset, setPageSize, addRateLimit, route };
}

module.exports = { createStorage, quickXorHash, dropboxContentHash, PCLOUD_CONTENT_HOST, SERVICES };
