'use strict';
// A fake of the OAuth sign-in, token, device-code and account endpoints of Google, Microsoft, Dropbox, Box
// and pCloud (US and EU hosts) on one HTTPS listener bound to loopback. Requests are told apart by their
// Host header, so a client that connects the services' real host names to this port (libcurl CONNECT_TO,
// or the stand-in browser) reaches the right fake service.
//
//   node server.js --cert CERT --key KEY [--port 0]
//
// prints one line {"port": N} when it listens, and ends when its standard input closes.
//
// Behaviour, as the real services document it:
// - sign-in pages (GET .../authorize) approve at once: 302 to redirect_uri with code and state (pCloud adds
//   locationid and hostname of the account's region); {"authorize": "deny"} makes them answer
//   error=access_denied instead;
// - a token carries the scopes its sign-in asked for (Google and Microsoft want a scope; Dropbox grants
//   exactly the scopes named, or all of the app's when none are), and every API call wants the scope the
//   service names for it: Google answers 403 insufficientPermissions, Graph 403 accessDenied, Dropbox 401
//   missing_scope with required_scope. Box and pCloud have no scopes;
// - a refresh token comes with Google's access_type=offline, Microsoft's offline_access scope, Dropbox's
//   token_access_type=offline, and always from Box; pCloud's tokens never expire and have none;
// - access tokens live as long as their expires_in says (Google and Microsoft 3599 s, Dropbox 14400 s, Box
//   3600 s) on the fake's clock, which only a test moves; an expired one is refused with 401 in the
//   service's shape;
// - token endpoints take the authorization_code, refresh_token and device_code grants (pCloud: GET
//   /oauth2_token with the code in the query, on the account's own regional host only);
// - account endpoints want a bearer token this fake issued for that service (else 401).
//
// Test controls, on any host (JSON):
//   POST /__fake/script   {"host", "path", "replies": [{status, json | body, headers, delayMs, drop}]}
//                         answers the next requests to host+path with these replies, in order
//   POST /__fake/control  {"authorize": "approve"|"deny", "pcloudRegion": "us"|"eu",
//                          "account": {"service": S, ...fields}}   (fields merged into the account)
//   POST /__fake/issue    {"service", "region", "scopes"?} issues an access and a refresh token as a full
//                         sign-in would (all the scopes the app asks for, unless `scopes` names others)
//   POST /__fake/clock    {"advance": seconds} moves the fake's clock on, so tokens expire
//   POST /__fake/control  {"tokenLifetime": {"dropbox": N, ...}} issues later tokens with this expires_in
//   POST /__fake/control  {"rateLimit": {"service", "call": "list"|"delete", "count", "reason"?, "tag"?,
//                          "retryAfter"?}} answers the next `count` such calls with the service's own
//                          rate-limit reply (storage.js)
//   POST /__fake/reset    forgets scripts, recorded requests, controls and trees (issued tokens stay valid)
//   GET  /__fake/requests every request seen so far: host, method, path, query, headers, body, form, and
//                         `at`, a monotonic time stamp in milliseconds
//   POST /__fake/tree     {"service": "google"|"onedrive"|"dropbox"|"pcloud", "tree": [nodes]} loads the
//                         service's file tree (storage.js) and answers it read back
//   GET  /__fake/tree?service=S   the tree as it is now: {"root", "items": [{id, name, folder, parent, path,
//                         size, trashed}]} without the deleted items
//   POST /__fake/control  {"pageSize": {"google": N, ...}} caps the page size of the service's listings
//   GET  /__fake/tokens   every access and refresh token issued so far
const fs = require('node:fs');
const https = require('node:https');
const crypto = require('node:crypto');
const { performance } = require('node:perf_hooks');
const { createStorage, PCLOUD_CONTENT_HOST } = require('./storage');

const DEFAULT_ACCOUNTS = {
  google: { emailAddress: 'drive.user@example.com', permissionId: '04711235813', usage: '1610612736', limit: '16106127360' },
  onedrive: {
    id: 'a1b2c3d4e5f60718', mail: 'one.user@example.com', userPrincipalName: 'one.user@example.com',
    displayName: 'One User', used: 2684354560, total: 5368709120, remaining: 2684354560,
  },
  dropbox: { email: 'drop.user@example.com', account_id: 'dbid:AAC4Xo0Qq7lZ', used: 314572800, allocated: 2147483648 },
  box: { id: '11446498', login: 'box.user@example.com', space_amount: 10737418240, space_used: 1073741824 },
  pcloud: { email: 'cloud.user@example.com', userid: 18230547, quota: 10737418240, usedquota: 2147483648 },
};

const PCLOUD_HOSTS = { us: 'api.pcloud.com', eu: 'eapi.pcloud.com' };

// Everything the app's sign-in asks for; a token from /__fake/issue holds these unless a test names others.
// Microsoft's scope names are compared without letter case, so they are kept lower-cased.
const FULL_SCOPES = {
  google: ['https://www.googleapis.com/auth/drive', 'https://www.googleapis.com/auth/userinfo.email'],
  onedrive: ['files.readwrite', 'offline_access', 'user.read'],
  dropbox: ['account_info.read', 'files.metadata.read', 'files.content.write'],
  box: [],
  pcloud: [],
};
// The scopes ticked on the Dropbox app's permissions tab: granted whole when a sign-in names none.
const DROPBOX_APP_SCOPES = FULL_SCOPES.dropbox;
const LIFETIME = { google: 3599, onedrive: 3599, dropbox: 14400, box: 3600 };
// The scopes each call accepts, from the services' API references (any one of them will do).
const DRIVE = 'https://www.googleapis.com/auth/';
const SCOPES = {
  driveRead: ['drive', 'drive.readonly', 'drive.file', 'drive.metadata', 'drive.metadata.readonly', 'drive.appdata'].map((s) => DRIVE + s),
  driveWrite: ['drive', 'drive.file', 'drive.appdata'].map((s) => DRIVE + s),
  userRead: ['User.Read', 'User.ReadWrite', 'User.Read.All', 'User.ReadWrite.All'],
  filesRead: ['Files.Read', 'Files.ReadWrite', 'Files.Read.All', 'Files.ReadWrite.All', 'Sites.Read.All', 'Sites.ReadWrite.All'],
  filesWrite: ['Files.ReadWrite', 'Files.ReadWrite.All', 'Sites.ReadWrite.All'],
};
const normalScope = (service, scope) => (service === 'onedrive' ? scope.toLowerCase() : scope);

function randomText(prefix) {
  return `${prefix}.${crypto.randomBytes(18).toString('base64url')}`;
}

function createFake({ cert, key }) {
  const state = {
    scripts: new Map(), // host+path -> [reply]
    requests: [],
    authorize: 'approve',
    pcloudRegion: 'us',
    accounts: structuredClone(DEFAULT_ACCOUNTS),
    codes: new Map(), // code -> { service, clientId, redirectUri, region }
    deviceCodes: new Map(), // device code -> { service, clientId }
    accessTokens: new Map(), // token -> { service, region, scopes, expiresAt }
    refreshTokens: new Map(), // token -> { service, region, scopes }
    clock: 0, // seconds the fake's clock has been moved on
    lifetime: {}, // service -> expires_in of later tokens
  };
  const now = () => Date.now() / 1000 + state.clock;

  function reset() {
    storage.reset();
    state.scripts.clear();
    state.requests = [];
    state.authorize = 'approve';
    state.pcloudRegion = 'us';
    state.accounts = structuredClone(DEFAULT_ACCOUNTS);
    state.lifetime = {};
    state.clock = 0;
  }

  function issueTokens(service, region, { refresh = true, scopes = FULL_SCOPES[service] } = {}) {
    const accessToken = randomText(`${service}-at`);
    const lifetime = state.lifetime[service] ?? LIFETIME[service];
    state.accessTokens.set(accessToken, {
      service, region, scopes: [...scopes], expiresAt: lifetime === undefined ? Infinity : now() + lifetime,
    });
    const reply = { access_token: accessToken, token_type: 'bearer' };
    if (lifetime !== undefined) reply.expires_in = lifetime;
    if (scopes.length) reply.scope = scopes.join(' ');
    if (refresh) {
      const refreshToken = randomText(`${service}-rt`);
      state.refreshTokens.set(refreshToken, { service, region, scopes: [...scopes] });
      reply.refresh_token = refreshToken;
    }
    return reply;
  }

  function bearer(req) {
    const auth = String(req.headers.authorization || '');
    return auth.startsWith('Bearer ') ? auth.slice(7) : '';
  }
  // The live token of the request for `service`, or null (none, another service's, or expired).
  function tokenFor(req, service) {
    const entry = state.accessTokens.get(bearer(req));
    return entry && entry.service === service && now() < entry.expiresAt ? entry : null;
  }
  // Whether the request carries a token of `service` that was good once and has expired.
  function expiredToken(req, service) {
    const entry = state.accessTokens.get(bearer(req));
    return Boolean(entry && entry.service === service && now() >= entry.expiresAt);
  }
  // Whether the token holds one of the scopes a call accepts.
  const grants = (entry, anyOf) => anyOf.some((s) => entry.scopes.includes(normalScope(entry.service, s)));

  // Google's error body: the status, its message and one entry of error.errors.
  const googleError = (res, code, status, message, error) => send(res, code, { error: { code, message, errors: [error], status } });

  // The 401 of each service for a request without a live token of its own.
  function unauthorized(res, service, expired) {
    switch (service) {
      case 'google':
        return googleError(res, 401, 'UNAUTHENTICATED',
          'Request had invalid authentication credentials. Expected OAuth 2 access token, login cookie or other valid authentication credential.',
          { message: 'Invalid Credentials', domain: 'global', reason: 'authError', location: 'Authorization', locationType: 'header' });
      case 'onedrive':
        return send(res, 401, {
          error: { code: 'InvalidAuthenticationToken', message: expired ? 'Lifetime validation failed, the token is expired.' : 'Access token is empty.' },
        });
      case 'dropbox': {
        const tag = expired ? 'expired_access_token' : 'invalid_access_token';
        return send(res, 401, { error_summary: `${tag}/`, error: { '.tag': tag } });
      }
      default:
        return send(res, 401, { type: 'error', status: 401, code: 'unauthorized' });
    }
  }

  // Each service's refusal of a token that lacks the scope of the call.
  function scopeRefused(res, service, required) {
    switch (service) {
      case 'google':
        return googleError(res, 403, 'PERMISSION_DENIED', 'Request had insufficient authentication scopes.',
          { message: 'Insufficient Permission', domain: 'global', reason: 'insufficientPermissions' });
      case 'onedrive':
        return send(res, 403, { error: { code: 'accessDenied', message: 'Access denied' } });
      default:
        return send(res, 401, { error_summary: 'missing_scope/', error: { '.tag': 'missing_scope', required_scope: required } });
    }
  }

  // The token of a call of `service` that any of the scopes `anyOf` allows (none: any live token), or null
  // once the service's refusal has been sent.
  function authorizeCall(req, res, service, anyOf = []) {
    const entry = tokenFor(req, service);
    if (!entry) {
      unauthorized(res, service, expiredToken(req, service));
      return null;
    }
    if (anyOf.length && !grants(entry, anyOf)) {
      scopeRefused(res, service, anyOf[0]);
      return null;
    }
    return entry;
  }

  const regionOfHost = (host) => Object.keys(PCLOUD_HOSTS).find((r) => PCLOUD_HOSTS[r] === host);
  const storage = createStorage({
    authorizeCall,
    scopes: SCOPES,
    // pCloud takes the token in the query or as a bearer; a region's host knows only its own tokens.
    pcloudTokenOk: (req, url, region) => {
      const entry = state.accessTokens.get(url.searchParams.get('access_token') || bearer(req));
      return Boolean(entry && entry.service === 'pcloud' && entry.region === region);
    },
    send,
  });

  // --- sign-in pages -------------------------------------------------------------------------------
  // The scopes a sign-in asking for `text` gets, or an error text when the service refuses the request.
  function grantedScopes(service, text) {
    const asked = (text || '').split(' ').filter(Boolean).map((s) => normalScope(service, s));
    if (service === 'google' || service === 'onedrive') {
      return asked.length ? asked : 'Missing required parameter: scope';
    }
    if (service === 'dropbox') {
      if (!asked.length) return [...DROPBOX_APP_SCOPES];
      const unknown = asked.find((s) => !DROPBOX_APP_SCOPES.includes(s));
      return unknown ? `Invalid scope: ${unknown} is not enabled for this app` : asked;
    }
    return [];
  }

  // Whether the sign-in's reply may carry a refresh token, as each service decides it.
  function offline(service, q, scopes) {
    switch (service) {
      case 'google': return q.get('access_type') === 'offline';
      case 'onedrive': return scopes.includes('offline_access');
      case 'dropbox': return q.get('token_access_type') === 'offline';
      case 'box': return true;
      default: return false;
    }
  }

  function authorize(service, extra = () => ({})) {
    return (req, res, url) => {
      const q = url.searchParams;
      const redirectUri = q.get('redirect_uri');
      if (q.get('response_type') !== 'code' || !q.get('client_id') || !redirectUri) {
        return send(res, 400, { error: 'invalid_request', error_description: 'response_type, client_id and redirect_uri are required' });
      }
      const scopes = grantedScopes(service, q.get('scope'));
      if (typeof scopes === 'string') return send(res, 400, { error: 'invalid_scope', error_description: scopes });
      const back = new URL(redirectUri);
      if (state.authorize === 'deny') {
        back.searchParams.set('error', 'access_denied');
      } else {
        const code = randomText(`${service}-code`);
        const region = service === 'pcloud' ? state.pcloudRegion : undefined;
        state.codes.set(code, { service, clientId: q.get('client_id'), redirectUri, region, scopes, offline: offline(service, q, scopes) });
        back.searchParams.set('code', code);
        for (const [k, v] of Object.entries(extra(region))) back.searchParams.set(k, v);
      }
      if (q.has('state')) back.searchParams.set('state', q.get('state'));
      res.writeHead(302, { Location: back.toString(), 'Content-Length': 0 });
      res.end();
    };
  }

  // --- token endpoints ------------------------------------------------------------------------------
  function oauthError(res, status, error, description) {
    send(res, status, description ? { error, error_description: description } : { error });
  }

  function tokenEndpoint(service, { deviceHere = false } = {}) {
    return (req, res, url, body) => {
      const form = new URLSearchParams(body);
      const grant = form.get('grant_type');
      if (!grant) {
        // Dropbox's device "endpoint" is this one: a request without a grant is refused as the real one does.
        return oauthError(res, 400, 'invalid_request', deviceHere ? 'No grant_type' : 'grant_type is required');
      }
      if (!form.get('client_id')) return oauthError(res, 400, 'invalid_client', 'client_id is required');
      if (grant === 'authorization_code') {
        const entry = state.codes.get(form.get('code') || '');
        if (!entry || entry.service !== service || entry.clientId !== form.get('client_id') ||
            entry.redirectUri !== form.get('redirect_uri')) {
          return oauthError(res, 400, 'invalid_grant', 'code is invalid or was issued to another client');
        }
        state.codes.delete(form.get('code'));
        return send(res, 200, issueTokens(service, undefined, { refresh: entry.offline, scopes: entry.scopes }));
      }
      if (grant === 'refresh_token') return refresh(res, service, form);
      if (grant === 'urn:ietf:params:oauth:grant-type:device_code') {
        const entry = state.deviceCodes.get(form.get('device_code') || '');
        if (!entry || entry.service !== service) return oauthError(res, 400, 'expired_token');
        return send(res, 200, issueTokens(service, undefined, { refresh: entry.offline, scopes: entry.scopes }));
      }
      return oauthError(res, 400, 'unsupported_grant_type');
    };
  }

  function refresh(res, service, form, region) {
    const entry = state.refreshTokens.get(form.get('refresh_token') || '');
    if (!entry || entry.service !== service || (region && entry.region !== region)) {
      return oauthError(res, 400, 'invalid_grant', 'refresh token is invalid');
    }
    // Box turns its refresh tokens over at every use; the others keep theirs. The new access token holds
    // the scopes of the sign-in.
    return send(res, 200, issueTokens(service, entry.region, { refresh: service === 'box', scopes: entry.scopes }));
  }

  function deviceEndpoint(service, uriKey) {
    return (req, res, url, body) => {
      const form = new URLSearchParams(body);
      if (!form.get('client_id')) return oauthError(res, 400, 'invalid_client');
      // Google's device sign-in always hands out a refresh token; Microsoft's with offline_access.
      const scopes = grantedScopes(service, form.get('scope'));
      if (typeof scopes === 'string') return oauthError(res, 400, 'invalid_scope', scopes);
      const deviceCode = randomText(`${service}-device`);
      state.deviceCodes.set(deviceCode, {
        service, clientId: form.get('client_id'), scopes, offline: service === 'google' || scopes.includes('offline_access'),
      });
      // Google names the address verification_url, Microsoft verification_uri, as each documents it.
      send(res, 200, {
        device_code: deviceCode, user_code: 'QDNM-4711', [uriKey]: `https://example.com/device/${service}`,
        expires_in: 900, interval: 5,
      });
    };
  }

  // --- account endpoints ----------------------------------------------------------------------------
  function googleAbout(req, res, url) {
    if (!authorizeCall(req, res, 'google', SCOPES.driveRead)) return;
    const fields = (url.searchParams.get('fields') || '').split(',');
    if (!fields.includes('user') || !fields.includes('storageQuota')) {
      return send(res, 400, { error: { code: 400, message: "The 'fields' parameter is required for this method." } });
    }
    const a = state.accounts.google;
    send(res, 200, {
      user: { kind: 'drive#user', displayName: 'Drive User', emailAddress: a.emailAddress, permissionId: a.permissionId },
      storageQuota: { limit: a.limit, usage: a.usage, usageInDrive: a.usage },
    });
  }

  function graphDrive(req, res) {
    if (!authorizeCall(req, res, 'onedrive', SCOPES.filesRead)) return;
    const a = state.accounts.onedrive;
    send(res, 200, {
      id: 'b!drive', driveType: 'personal',
      owner: { user: { displayName: a.displayName, id: a.id } },
      quota: { used: a.used, total: a.total, remaining: a.remaining, state: 'normal' },
    });
  }

  function graphMe(req, res, url) {
    if (!authorizeCall(req, res, 'onedrive', SCOPES.userRead)) return;
    const a = state.accounts.onedrive;
    const all = { id: a.id, displayName: a.displayName, mail: a.mail, userPrincipalName: a.userPrincipalName };
    const select = (url.searchParams.get('$select') || '').split(',').filter(Boolean);
    send(res, 200, select.length ? Object.fromEntries(select.map((k) => [k, all[k] ?? null])) : all);
  }

  // Dropbox's RPC endpoints take no body or JSON, and refuse a form content type as the real ones do.
  function dropboxRpc(answer) {
    return (req, res, url, body) => {
      const type = req.headers['content-type'];
      if (type !== undefined && !String(type).startsWith('application/json')) {
        res.writeHead(400, { 'Content-Type': 'text/plain; charset=utf-8' });
        return res.end(`Error in call to API function "${url.pathname.slice(3)}": Bad HTTP "Content-Type" header: "${type}".`);
      }
      if (body !== '' && body !== 'null') return send(res, 400, { error_summary: 'bad body' });
      if (!authorizeCall(req, res, 'dropbox', ['account_info.read'])) return;
      send(res, 200, answer(state.accounts.dropbox));
    };
  }

  function boxMe(req, res, url) {
    if (!authorizeCall(req, res, 'box')) return;
    const a = state.accounts.box;
    const all = { type: 'user', id: a.id, name: 'Box User', login: a.login, space_amount: a.space_amount, space_used: a.space_used };
    const fields = (url.searchParams.get('fields') || '').split(',').filter(Boolean);
    send(res, 200, fields.length ? Object.fromEntries([['type', 'user'], ...fields.map((k) => [k, all[k]])]) : all);
  }

  // pCloud: every answer is 200 with a result code; a region's host knows only its own codes and tokens.
  function pcloudHost(region) {
    return {
      '/oauth2_token': (req, res, url, body) => {
        const q = req.method === 'POST' ? new URLSearchParams(body) : url.searchParams;
        if (q.get('grant_type') === 'refresh_token') return refresh(res, 'pcloud', q, region);
        const entry = state.codes.get(q.get('code') || '');
        if (!q.get('client_id') || !q.has('client_secret')) return send(res, 200, { result: 1022, error: 'Please provide client_id and client_secret.' });
        if (!entry || entry.service !== 'pcloud' || entry.region !== region || entry.clientId !== q.get('client_id')) {
          return send(res, 200, { result: 2012, error: "Invalid 'code' provided." });
        }
        state.codes.delete(q.get('code'));
        // pCloud's tokens do not expire and come without a refresh token.
        const { access_token: accessToken } = issueTokens('pcloud', region, { refresh: false });
        send(res, 200, {
          result: 0, userid: state.accounts.pcloud.userid, locationid: region === 'eu' ? 2 : 1, token_type: 'bearer', access_token: accessToken,
        });
      },
      '/userinfo': (req, res, url) => {
        const token = url.searchParams.get('access_token') || bearer(req);
        const entry = state.accessTokens.get(token);
        if (!entry || entry.service !== 'pcloud' || entry.region !== region) {
          return send(res, 200, { result: 2094, error: "Invalid 'access_token' provided." });
        }
        const a = state.accounts.pcloud;
        send(res, 200, { result: 0, email: a.email, userid: a.userid, quota: a.quota, usedquota: a.usedquota, premium: false });
      },
    };
  }

  const routes = {
    'accounts.google.com': { '/o/oauth2/v2/auth': authorize('google') },
    'oauth2.googleapis.com': { '/token': tokenEndpoint('google'), '/device/code': deviceEndpoint('google', 'verification_url') },
    'www.googleapis.com': { '/drive/v3/about': googleAbout },
    'login.microsoftonline.com': {
      '/common/oauth2/v2.0/authorize': authorize('onedrive'),
      '/common/oauth2/v2.0/token': tokenEndpoint('onedrive'),
      '/common/oauth2/v2.0/devicecode': deviceEndpoint('onedrive', 'verification_uri'),
    },
    'graph.microsoft.com': { '/v1.0/me/drive': graphDrive, '/v1.0/me': graphMe },
    'www.dropbox.com': { '/oauth2/authorize': authorize('dropbox') },
    'api.dropboxapi.com': {
      '/oauth2/token': tokenEndpoint('dropbox', { deviceHere: true }),
      // A team member's account ({"account": {"service": "dropbox", "team": {"allocated", "used",
      // "user_within_team_space_allocated"}}}) gets the team allocation, with the member's own limit (0: none).
      '/2/users/get_space_usage': dropboxRpc((a) => ({
        used: a.used,
        allocation: a.team
          ? {
            '.tag': 'team', used: a.team.used ?? a.used, allocated: a.team.allocated,
            user_within_team_space_allocated: a.team.user_within_team_space_allocated ?? 0,
            user_within_team_space_limit_type: { '.tag': a.team.user_within_team_space_allocated ? 'stop_sync' : 'off' },
            user_within_team_space_used_cached: a.used,
          }
          : { '.tag': 'individual', allocated: a.allocated },
      })),
      '/2/users/get_current_account': dropboxRpc((a) => ({ account_id: a.account_id, email: a.email, name: { display_name: 'Drop User' } })),
    },
    'account.box.com': { '/api/oauth2/authorize': authorize('box') },
    'api.box.com': { '/oauth2/token': tokenEndpoint('box'), '/2.0/users/me': boxMe },
    'my.pcloud.com': {
      '/oauth2/authorize': authorize('pcloud', (region) => ({ locationid: region === 'eu' ? '2' : '1', hostname: PCLOUD_HOSTS[region] })),
    },
    [PCLOUD_HOSTS.us]: pcloudHost('us'),
    [PCLOUD_HOSTS.eu]: pcloudHost('eu'),
  };

  function control(req, res, url, body) {
    const input = body ? JSON.parse(body) : {};
    switch (`${req.method} ${url.pathname}`) {
      case 'POST /__fake/script': {
        const id = `${input.host}${input.path}`;
        state.scripts.set(id, [...(state.scripts.get(id) || []), ...input.replies]);
        return send(res, 200, { ok: true });
      }
      case 'POST /__fake/control':
        if (input.authorize) state.authorize = input.authorize;
        if (input.pcloudRegion) state.pcloudRegion = input.pcloudRegion;
        if (input.pageSize) storage.setPageSize(input.pageSize);
        if (input.rateLimit) storage.addRateLimit(input.rateLimit);
        if (input.tokenLifetime) Object.assign(state.lifetime, input.tokenLifetime);
        if (input.account) {
          const { service, ...fields } = input.account;
          Object.assign(state.accounts[service], fields);
        }
        return send(res, 200, { ok: true });
      case 'POST /__fake/reset':
        reset();
        return send(res, 200, { ok: true });
      case 'POST /__fake/issue':
        return send(res, 200, issueTokens(input.service, input.region, input.scopes ? { scopes: input.scopes } : {}));
      case 'POST /__fake/clock':
        state.clock += Number(input.advance) || 0;
        return send(res, 200, { ok: true });
      case 'POST /__fake/tree':
        return send(res, 200, storage.load(input.service, input.tree));
      case 'GET /__fake/tree':
        return send(res, 200, storage.readBack(url.searchParams.get('service')));
      case 'GET /__fake/requests':
        return send(res, 200, state.requests);
      case 'GET /__fake/tokens':
        return send(res, 200, { access: [...state.accessTokens.keys()], refresh: [...state.refreshTokens.keys()] });
      default:
        return send(res, 404, { error: 'unknown control' });
    }
  }

  function scripted(res, reply) {
    const answer = () => {
      if (reply.drop) return res.socket.destroy();
      const headers = { ...(reply.headers || {}) };
      let payload = reply.body ?? '';
      if (reply.json !== undefined) {
        payload = JSON.stringify(reply.json);
        headers['Content-Type'] ??= 'application/json';
      }
      res.writeHead(reply.status ?? 200, headers);
      res.end(payload);
    };
    if (reply.delayMs) setTimeout(answer, reply.delayMs);
    else answer();
  }

  const server = https.createServer({ cert, key }, (req, res) => {
    // One request per connection: a scripted drop then always meets a fresh connection, which a client
    // never retries on its own (it may retry a request whose kept-alive connection died).
    res.setHeader('Connection', 'close');
    const chunks = [];
    req.on('data', (c) => chunks.push(c));
    req.on('end', () => {
      const body = Buffer.concat(chunks).toString('utf8');
      const host = String(req.headers.host || '').replace(/:\d+$/, '');
      const url = new URL(req.url, `https://${host || 'localhost'}`);
      try {
        if (url.pathname.startsWith('/__fake/')) return control(req, res, url, body);
        const type = String(req.headers['content-type'] || '');
        state.requests.push({
          host, method: req.method, path: url.pathname, query: Object.fromEntries(url.searchParams), rawQuery: url.search,
          at: performance.now(),
          headers: {
            authorization: req.headers.authorization ?? null, 'content-type': req.headers['content-type'] ?? null,
            range: req.headers.range ?? null,
          },
          body, form: type.startsWith('application/x-www-form-urlencoded') ? Object.fromEntries(new URLSearchParams(body)) : null,
        });
        const queue = state.scripts.get(`${host}${url.pathname}`);
        if (queue && queue.length) return scripted(res, queue.shift());
        const handler = (routes[host] && routes[host][url.pathname]) || storage.route(host, req.method, url.pathname, regionOfHost);
        if (!handler) return send(res, 404, { error: 'not_found', host, path: url.pathname });
        handler(req, res, url, body);
      } catch (e) {
        send(res, 500, { error: String(e && e.message) });
      }
    });
  });
  return { server, state };
}

function send(res, status, value) {
  const text = JSON.stringify(value);
  res.writeHead(status, { 'Content-Type': 'application/json', 'Content-Length': Buffer.byteLength(text) });
  res.end(text);
}

// Starts a fake on loopback; resolves to { port, close, state }.
function start({ cert, key, port = 0 }) {
  const fake = createFake({ cert, key });
  return new Promise((resolve, reject) => {
    fake.server.once('error', reject);
    fake.server.listen(port, '127.0.0.1', () => {
      resolve({ port: fake.server.address().port, state: fake.state, close: () => new Promise((r) => fake.server.close(r)) });
    });
  });
}

module.exports = { start, DEFAULT_ACCOUNTS, PCLOUD_HOSTS, PCLOUD_CONTENT_HOST };

if (require.main === module) {
  const args = {};
  for (let i = 2; i < process.argv.length; i += 2) args[process.argv[i].replace(/^--/, '')] = process.argv[i + 1];
  if (!args.cert || !args.key) {
    process.stderr.write('usage: server.js --cert CERT --key KEY [--port N]\n');
    process.exit(2);
  }
  start({ cert: fs.readFileSync(args.cert), key: fs.readFileSync(args.key), port: Number(args.port || 0) }).then(({ port }) => {
    process.stdout.write(JSON.stringify({ port }) + '\n');
  }, (e) => {
    process.stderr.write(`oauth fake: ${e.message}\n`);
    process.exit(1);
  });
  process.stdin.resume();
  process.stdin.on('end', () => process.exit(0));
}
