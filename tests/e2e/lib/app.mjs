// Shared helpers of the end-to-end tests: a WebDriver session on the real app, page calls through the
// bridge, X window checks and screenshots. `tests/e2e/run` sets the environment these read.
import { spawn, spawnSync } from 'node:child_process';
import { chmodSync, existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { Builder, By, until } from 'selenium-webdriver';

export const APP = required('QD_E2E_APP');
export const DRIVER_URL = required('QD_E2E_DRIVER_URL');
export const ARTIFACTS = required('QD_E2E_ARTIFACTS');
export const WORK = required('QD_E2E_WORK');
export const X11_CLOSE = required('QD_E2E_X11_CLOSE');

function required(name) {
  const value = process.env[name];
  if (!value) throw new Error(`${name} is not set: run the tests through tests/e2e/run <build-dir>`);
  return value;
}

/**
 * Waits until `check` returns a truthy value, polling every `intervalMs`; fails after `timeoutMs`. A check
 * that throws a stale-element error (the page re-rendered under the driver) counts as "not yet".
 */
export async function waitFor(check, { timeoutMs = 10000, intervalMs = 50, what = 'the condition' } = {}) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    let value;
    try {
      value = await check();
    } catch (error) {
      if (error?.name !== 'StaleElementReferenceError' || Date.now() > deadline) throw error;
    }
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out after ${timeoutMs} ms waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, intervalMs));
  }
}

function withTimeout(promise, ms, what) {
  let timer;
  const timeout = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(`${what} did not happen within ${ms} ms`)), ms);
  });
  return Promise.race([promise, timeout]).finally(() => clearTimeout(timer));
}

/** Whether a mapped X window with exactly this title exists on the test display. */
export function windowVisible(title) {
  const r = spawnSync('xdotool', ['search', '--onlyvisible', '--name', `^${title}$`], { encoding: 'utf8' });
  return r.status === 0 && r.stdout.trim() !== '';
}

/** Titles of every mapped, titled X window on the test display. */
export function visibleWindowTitles() {
  const r = spawnSync('xdotool', ['search', '--onlyvisible', '--name', '.'], { encoding: 'utf8' });
  if (r.status !== 0) return [];
  return r.stdout
    .split('\n')
    .filter(Boolean)
    .map((id) => spawnSync('xdotool', ['getwindowname', id], { encoding: 'utf8' }).stdout.trim())
    .filter(Boolean);
}

/** Closes the window with this title as a user would with the window manager's close button. */
export function closeWindow(title) {
  const r = spawnSync(X11_CLOSE, [title], { encoding: 'utf8' });
  if (r.status !== 0) throw new Error(`cannot close the window titled ${title}: ${r.stderr}`);
}

/** Gives the keyboard focus to the window with this title, then types `text` and presses `keys` in turn. */
export function typeIntoWindow(title, { text = '', keys = [] } = {}) {
  const id = spawnSync('xdotool', ['search', '--onlyvisible', '--name', `^${title}$`], { encoding: 'utf8' })
    .stdout.trim()
    .split('\n')[0];
  if (!id) throw new Error(`no window titled ${title}`);
  spawnSync('xdotool', ['windowfocus', '--sync', id]);
  if (text) {
    spawnSync('xdotool', ['key', 'ctrl+a']);
    spawnSync('xdotool', ['type', '--delay', '5', text]);
  }
  for (const key of keys) spawnSync('xdotool', ['key', key]);
}

/** Writes a screenshot of the whole test display to the artifacts folder. */
export function screenshotDisplay(name) {
  mkdirSync(ARTIFACTS, { recursive: true });
  spawnSync('/usr/bin/import', ['-window', 'root', join(ARTIFACTS, name)]);
}

const shellQuote = (text) => `'${text.replaceAll("'", `'\\''`)}'`;
let launchers = 0;

/**
 * A launcher script that changes the environment by `env` (a value of null unsets the name), writes its
 * process id to the returned pid file and execs the app, so the driver's browser binary runs the app
 * with exactly that environment under the app's own process id.
 */
function writeLauncher(env) {
  const dir = join(WORK, 'launchers');
  mkdirSync(dir, { recursive: true });
  const name = `qd-nimbrel-${++launchers}`;
  const launcher = join(dir, name);
  const pidFile = join(dir, `${name}.pid`);
  const unset = Object.keys(env).filter((k) => env[k] === null || env[k] === undefined);
  const set = Object.entries(env).filter(([, v]) => v !== null && v !== undefined);
  writeFileSync(
    launcher,
    [
      '#!/bin/sh',
      ...(unset.length ? [`unset ${unset.join(' ')}`] : []),
      ...set.map(([k, v]) => `export ${k}=${shellQuote(String(v))}`),
      `echo $$ > ${shellQuote(pidFile)}`,
      `exec ${shellQuote(APP)} "$@"`,
      '',
    ].join('\n'),
  );
  chmodSync(launcher, 0o755);
  return { launcher, pidFile };
}

/** Whether the process has ended (gone, or a zombie nobody has reaped yet). */
export function processEnded(pid) {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
    return stat.slice(stat.lastIndexOf(')') + 2).startsWith('Z');
  } catch {
    return true;
  }
}

/**
 * Starts the app through WebKitWebDriver, with the run's environment changed by `env` (null unsets a
 * name). Resolves with { driver, startedAt, invoke, screenshot, waitForMainWindow, waitForConnectScreen,
 * quit }. `startedAt` is taken just before the session request, so it is never later than the app's own
 * start. `quit` ends the session and waits until the app's process has ended.
 */
export async function startSession({ env = {}, timeoutMs = 30000 } = {}) {
  const { launcher, pidFile } = writeLauncher(env);
  const capabilities = {
    browserName: 'qd-nimbrel',
    'webkitgtk:browserOptions': { binary: launcher, args: [] },
  };
  const startedAt = Date.now();
  // The driver waits without limit when the app does not start automation; the test must not.
  const driver = await withTimeout(
    new Builder().usingServer(DRIVER_URL).withCapabilities(capabilities).build(),
    timeoutMs,
    'the WebDriver session',
  );
  const session = {
    driver,
    startedAt,
    /** Calls the bridge's invoke in the page: { ok: true, value } or { ok: false, error }. */
    async invoke(name, args) {
      return driver.executeScript(
        `return window.__qd.invoke(arguments[0], arguments[1]).then(
           (value) => ({ ok: true, value }), (e) => ({ ok: false, error: e && e.message }))`,
        name,
        args ?? {},
      );
    },
    /** Waits until the main window is on screen and its page can be used. */
    async waitForMainWindow(waitMs = 15000) {
      await waitFor(() => windowVisible('QD Nimbra'), { timeoutMs: waitMs, what: 'the main window' });
      await waitFor(async () => (await driver.executeScript('return document.visibilityState')) === 'visible', {
        timeoutMs: waitMs,
        what: 'the main page to become visible',
      });
    },
    /** Waits for the main window and its connect screen, as a user first sees them. */
    async waitForConnectScreen(waitMs = 20000) {
      await session.waitForMainWindow(waitMs);
      const screen = await driver.wait(until.elementLocated(By.css('[data-testid="connect-screen"]')), 10000);
      await driver.wait(until.elementIsVisible(screen), 10000);
    },
    /**
     * Writes a screenshot of the display, app window included, to the artifacts folder. Taken from X, not
     * through the driver: without GL compositing the web view's snapshot waits for its next repaint, which
     * a page at rest never makes.
     */
    async screenshot(name) {
      screenshotDisplay(name);
    },
    async quit() {
      const pid = existsSync(pidFile) ? Number(readFileSync(pidFile, 'utf8')) : 0;
      await driver.quit().catch(() => {});
      if (pid) await waitFor(() => processEnded(pid), { timeoutMs: 15000, what: 'the app to end' });
    },
  };
  return session;
}

/**
 * Starts the binary directly (no WebDriver) with extra environment. Resolves `exited` with
 * { code, signal, stderr } when it ends.
 */
export function launchApp(env = {}) {
  const child = spawn(APP, [], { env: { ...process.env, QD_NIMBREL_AUTOMATION: '', ...env }, stdio: ['ignore', 'ignore', 'pipe'] });
  let stderr = '';
  child.stderr.on('data', (d) => (stderr += d));
  const exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal, stderr })));
  return { child, exited, startedAt: Date.now() };
}
