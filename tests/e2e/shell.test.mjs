// One app session driven through WebKitWebDriver: the splash hand-over, the page bridge and its access
// table, events and the store facility.
import assert from 'node:assert/strict';
import { readFileSync, statSync, existsSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import {
  WORK,
  closeWindow,
  screenshotDisplay,
  startSession,
  typeIntoWindow,
  visibleWindowTitles,
  waitFor,
  windowVisible,
} from './lib/app.mjs';

let app;
before(async () => {
  app = await startSession();
});
after(async () => {
  await app?.quit();
});

test('the splash shows alone, and after about 4 s the main window replaces it', async () => {
  assert.ok(windowVisible('Splashscreen'), 'the splash window is on screen at start');
  assert.ok(!windowVisible('QD Nimbra'), 'the main window is hidden at start');
  // The picture for the artifacts only: taken once the splash page has had time to paint.
  await waitFor(() => Date.now() - app.startedAt > 2500, { what: 'the splash picture' });
  screenshotDisplay('splash-window.png');
  await app.waitForMainWindow();
  const elapsed = Date.now() - app.startedAt;
  assert.ok(elapsed >= 3900, `the main window came after ${elapsed} ms, before the 4 s hand-over`);
  assert.ok(elapsed < 15000, `the main window came only after ${elapsed} ms`);
  assert.deepEqual(visibleWindowTitles(), ['QD Nimbra'], 'the splash is gone and no other window shows');
  await app.screenshot('main-window.png');
});

test('own commands reach the dispatcher; unknown names are not found', async () => {
  assert.deepEqual(await app.invoke('get_logs'), { ok: true, value: [] });
  for (const name of ['x', 'Get_Logs', 'get_logs ', 'get-logs']) {
    assert.deepEqual(await app.invoke(name), { ok: false, error: `Command ${name} not found` });
  }
});

test('facility calls outside the access table are refused, granted ones without an operation are not found', async () => {
  for (const op of ['maximize', 'unmaximize', 'set_size', 'set_position', 'set_title', 'show', 'hide', 'create']) {
    const name = `plugin:window|${op}`;
    assert.deepEqual(await app.invoke(name, { label: 'main' }), { ok: false, error: `Command ${name} not allowed by ACL` });
  }
  assert.deepEqual(await app.invoke('plugin:opener|open_path', { path: '/etc' }), {
    ok: false,
    error: 'Command plugin:opener|open_path not allowed by ACL',
  });
  assert.deepEqual(await app.invoke('plugin:store|delete', { rid: 1, key: 'k' }), {
    ok: false,
    error: 'Command plugin:store|delete not found',
  });
  assert.deepEqual(await app.invoke('plugin:window|is_maximized'), { ok: true, value: false });
  for (const url of ['file:///etc/passwd', 'ftp://example.com/', 'HTTPS://example.com/', 'javascript:alert(1)']) {
    assert.deepEqual(await app.invoke('plugin:opener|open_url', { url }), {
      ok: false,
      error: `Not allowed to open url ${url}`,
    });
  }
});

test('a window resize reaches the page as the qd://resize event', async () => {
  await app.driver.executeScript(`
    window.__e2eResizes = [];
    return window.__qd.listen('qd://resize', (p) => window.__e2eResizes.push(p)).then(() => true);`);
  await app.driver.manage().window().setRect({ width: 1000, height: 700 });
  const sizes = await waitFor(
    async () => {
      const got = await app.driver.executeScript('return window.__e2eResizes');
      return got.some((p) => p.width === 1000 && p.height === 700) && got;
    },
    { what: 'the resize event' },
  );
  assert.ok(sizes.every((p) => Number.isInteger(p.width) && Number.isInteger(p.height)));
});

test('the store keeps connections.bin in the data folder and refuses other names and seals clear secrets', async () => {
  const load = await app.invoke('plugin:store|load', { path: 'connections.bin' });
  assert.equal(load.ok, true);
  const rid = load.value;
  assert.deepEqual(await app.invoke('plugin:store|load', { path: 'connections.bin' }), { ok: true, value: rid });
  for (const path of ['../connections.bin', '/tmp/connections.bin', 'sub/connections.bin', 'other.bin']) {
    const r = await app.invoke('plugin:store|load', { path });
    assert.equal(r.ok, false);
    assert.match(r.error, /is not allowed: only "connections.bin"/);
  }

  const before = await app.invoke('plugin:store|get', { rid, key: 'qd_cloud_connections' });
  assert.equal(before.ok, true);
  const record = { email: 'e2e@example.com', accessToken: 'sealed-credential:QUJD', refreshToken: null };
  const map = { ...(before.value[0] ?? {}), 'E2E Probe': record };
  assert.deepEqual(await app.invoke('plugin:store|set', { rid, key: 'qd_cloud_connections', value: map }), {
    ok: true,
    value: null,
  });
  assert.deepEqual(await app.invoke('plugin:store|get', { rid, key: 'qd_cloud_connections' }), {
    ok: true,
    value: [map, true],
  });
  assert.deepEqual(await app.invoke('plugin:store|get', { rid, key: 'no_such_key' }), { ok: true, value: [null, false] });
  assert.deepEqual(await app.invoke('plugin:store|save', { rid }), { ok: true, value: null });

  const file = join(WORK, 'data', 'com.qd.nimbrel', 'connections.bin');
  assert.ok(existsSync(file));
  assert.equal(statSync(file).mode & 0o777, 0o600);
  assert.equal(statSync(join(WORK, 'data', 'com.qd.nimbrel')).mode & 0o777, 0o700);
  assert.deepEqual(JSON.parse(readFileSync(file, 'utf8')).qd_cloud_connections['E2E Probe'], record);

  const secret = 'clear-token-e2e';
  const clear = { ...map, 'E2E Probe': { ...record, accessToken: secret } };
  await app.invoke('plugin:store|set', { rid, key: 'qd_cloud_connections', value: clear });
  // A clear secret is sealed on save: the file holds only its sealed form, the page keeps what it set.
  assert.deepEqual(await app.invoke('plugin:store|save', { rid }), { ok: true, value: null });
  const text = readFileSync(file, 'utf8');
  assert.ok(!text.includes(secret));
  assert.match(JSON.parse(text).qd_cloud_connections['E2E Probe'].accessToken, /^sealed-credential:/);

  // Without an explicit save the facility writes the file by itself shortly after the last change.
  const restored = before.value[0] ?? {};
  await app.invoke('plugin:store|set', { rid, key: 'qd_cloud_connections', value: restored });
  await waitFor(() => !('E2E Probe' in (JSON.parse(readFileSync(file, 'utf8')).qd_cloud_connections ?? {})), {
    timeoutMs: 5000,
    what: 'the automatic save',
  });
  assert.deepEqual(JSON.parse(readFileSync(file, 'utf8')).qd_cloud_connections, restored);
});

test('the native save dialog answers a dismissal and a chosen file', async () => {
  // The dialog has no owner and no title of its own: the desktop shows the application's name.
  let pending = app.invoke('save_logs_csv_dialog');
  await waitFor(() => windowVisible('QD Nimbrel'), { what: 'the save dialog' });
  screenshotDisplay('save-dialog.png');
  closeWindow('QD Nimbrel');
  assert.deepEqual(await pending, { ok: false, error: 'Save cancelled' });

  const target = join(WORK, 'activity log.csv');
  pending = app.invoke('save_logs_csv_dialog');
  await waitFor(() => windowVisible('QD Nimbrel'), { what: 'the save dialog' });
  typeIntoWindow('QD Nimbrel', { text: target, keys: ['Return'] });
  assert.deepEqual(await pending, { ok: true, value: `Saved to ${target}` });
  assert.ok(readFileSync(target, 'utf8').startsWith('Timestamp,Level,Component,Action,Details\n'));
});

test('the page cannot navigate away from the app or load a frame from elsewhere', async () => {
  const { driver } = app;
  const start = await driver.getCurrentUrl();
  assert.equal(start, 'qd://localhost/index.html');
  await driver.executeScript(`
    const a = document.createElement('a');
    a.id = 'e2e-away'; a.href = 'https://example.com/'; a.textContent = 'away';
    a.style.cssText = 'position:fixed;left:200px;top:200px;z-index:99999;background:#fff';
    document.body.appendChild(a);
    const f = document.createElement('iframe');
    f.id = 'e2e-frame'; f.src = 'https://example.com/';
    document.body.appendChild(f);`);
  await driver.findElement({ id: 'e2e-away' }).click();
  await driver.executeScript(`location.href = 'file:///etc/passwd';`);
  // A refusal has no event to wait for: the check looks again after a short while that a load from the
  // UI process would need, and finds the document and the frame unchanged.
  const state = await driver.executeScript(`
    return new Promise((resolve) => setTimeout(() => {
      let frame;
      try { frame = document.getElementById('e2e-frame').contentWindow.location.href; } catch (e) { frame = 'cross-origin'; }
      resolve({ url: location.href, probe: !!document.getElementById('e2e-away'), frame });
    }, 300));`);
  assert.deepEqual(state, { url: start, probe: true, frame: 'about:blank' });
  await driver.executeScript(`document.getElementById('e2e-away').remove(); document.getElementById('e2e-frame').remove();`);
});
