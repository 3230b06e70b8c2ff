// The shell around the page on the real app: malformed calls through the bridge are refused, the page's
// alert and confirm and the export's save dialog are windows that belong to the main window, and a store
// file that cannot be read is kept aside with a word to the user and to the activity log.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { ARTIFACTS, WORK, screenshotDisplay, startSession, waitFor } from './lib/app.mjs';

const MAIN_TITLE = 'QD Nimbra';
const SAVE_TITLE = 'QD Nimbrel'; // the save dialog has no title of its own: X shows the application's name

// ---- X windows, as the display sees them

const run = (cmd, args) => spawnSync(cmd, args, { encoding: 'utf8' });

/** Ids of the mapped windows with exactly this title. */
function windowIds(title) {
  const r = run('xdotool', ['search', '--onlyvisible', '--name', `^${title}$`]);
  return r.status === 0 ? r.stdout.split('\n').filter(Boolean).map(Number) : [];
}

/** The X facts of a window: its owner (WM_TRANSIENT_FOR), its states and type, and its geometry. */
function windowFacts(id) {
  const props = run('xprop', ['-id', String(id), 'WM_TRANSIENT_FOR', '_NET_WM_STATE', '_NET_WM_WINDOW_TYPE']).stdout;
  const owner = /WM_TRANSIENT_FOR\(WINDOW\): window id # (0x[0-9a-f]+)/.exec(props);
  const geometry = Object.fromEntries(
    run('xdotool', ['getwindowgeometry', '--shell', String(id)])
      .stdout.split('\n')
      .filter((l) => l.includes('='))
      .map((l) => l.split('='))
      .map(([k, v]) => [k, Number(v)]),
  );
  return {
    transientFor: owner ? Number(owner[1]) : null,
    modal: /_NET_WM_STATE_MODAL/.test(props),
    dialog: /_NET_WM_WINDOW_TYPE_DIALOG/.test(props),
    x: geometry.X,
    y: geometry.Y,
    width: geometry.WIDTH,
    height: geometry.HEIGHT,
  };
}

/** The main window and the dialogs over it, which carry the same title. */
function mainAndDialogs() {
  const windows = windowIds(MAIN_TITLE).map((id) => ({ id, ...windowFacts(id) }));
  return { main: windows.find((w) => w.transientFor === null), dialogs: windows.filter((w) => w.transientFor !== null) };
}

const focusedWindow = () => Number(run('xdotool', ['getwindowfocus']).stdout.trim());

/** Gives the keyboard focus to the window and presses one key. */
function pressIn(id, key) {
  run('xdotool', ['windowfocus', '--sync', String(id)]);
  run('xdotool', ['key', key]);
}

/** How many pixels differ (beyond a small colour tolerance) between the same area of two screenshots. */
function differingPixels(a, b, { x, y, width, height }) {
  const area = `[${width}x${height}+${x}+${y}]`;
  const r = run('compare', ['-metric', 'AE', '-fuzz', '8%', `${a}${area}`, `${b}${area}`, 'null:']);
  return Number.parseFloat(r.stderr);
}

/** How many colours an area of a screenshot holds: 1 for a window that shows nothing. */
function colours(file, { x, y, width, height }) {
  return Number(run('identify', ['-format', '%k', `${file}[${width}x${height}+${x}+${y}]`]).stdout);
}

/** The script dialogs the app has shown so far (the test build records them when asked to). */
function shownDialogs(log) {
  if (!existsSync(log)) return [];
  return readFileSync(log, 'utf8').split('\n').filter(Boolean).map((line) => JSON.parse(line));
}

/** Starts `script` in the page on a later task, so the driver's call returns while a dialog blocks it. */
const later = (script) => `setTimeout(() => { ${script} }, 0); return true;`;

describe('one session', () => {
  let app;
  const home = mkdtempSync(join(WORK, 'home-'));
  const documents = join(home, 'Papers');
  const dialogLog = join(WORK, 'bridge-dialogs.jsonl');

  before(async () => {
    mkdirSync(join(home, '.config'), { recursive: true });
    writeFileSync(join(home, '.config', 'user-dirs.dirs'), 'XDG_DOCUMENTS_DIR="$HOME/Papers"\n');
    mkdirSync(documents);
    app = await startSession({
      env: { HOME: home, XDG_CONFIG_HOME: join(home, '.config'), QD_NIMBREL_TEST_DIALOG_LOG: dialogLog },
    });
    await app.waitForMainWindow();
  });
  after(async () => {
    await app?.quit();
  });

  // <NUL> and <U+D800> stand for single UTF-16 code units, made in the page: the driver's JSON would not
  // carry a lone surrogate as it is.
  const unitsIn = (text) =>
    `${text}.replaceAll('<NUL>', String.fromCharCode(0))` +
    `.replace(/<U\\+([0-9A-F]{4})>/g, (_, hex) => String.fromCharCode(parseInt(hex, 16)))`;
  const post = (message) =>
    app.driver.executeScript(
      `const m = arguments[0];
       if (typeof m.name === 'string') m.name = ${unitsIn('m.name')};
       if (typeof m.args === 'string') m.args = ${unitsIn('m.args')};
       return window.webkit.messageHandlers.invoke.postMessage(m).then(
         (reply) => ({ ok: true, value: JSON.parse(reply) }), (e) => ({ ok: false, error: e && e.message }))`,
      message,
    );
  /** A call through the page's own bridge, as the page makes it. */
  const invokeInPage = (name, args) =>
    app.driver.executeScript(
      `return window.__qd.invoke(${unitsIn('arguments[0]')}, arguments[1]).then(
         (value) => ({ ok: true, value }), (e) => ({ ok: false, error: e && e.message }))`,
      name,
      args,
    );
  const e2eLogEntries = async () => {
    const logs = await post({ name: 'get_logs' });
    assert.equal(logs.ok, true);
    return logs.value.filter((e) => e.component === 'E2E');
  };

  test('a name with a NUL or arguments that are not a JSON object are refused and nothing runs', async () => {
    const nul = 'Invalid command name: it contains a NUL character';
    const cases = [
      [{ name: 'get_logs<NUL>x', args: '{}' }, nul],
      [{ name: 'get_logs<NUL>', args: '{}' }, nul],
      [
        { name: 'log_frontend_action<NUL>x', args: JSON.stringify({ level: 'INFO', component: 'E2E', action: 'Cut Name', details: '' }) },
        nul,
      ],
      [{ name: 'get_logs', args: '{nope' }, 'invalid args for command `get_logs`: the argument text is not valid JSON'],
      [{ name: 'get_logs', args: '' }, 'invalid args for command `get_logs`: the argument text is not valid JSON'],
      [
        { name: 'log_frontend_action', args: '{}<NUL>{"level":"INFO"}' },
        'invalid args for command `log_frontend_action`: the argument text is not valid JSON',
      ],
      [
        { name: 'plugin:window|is_maximized', args: '[]' },
        'invalid args for command `plugin:window|is_maximized`: the arguments are not a JSON object',
      ],
      [{ name: 'get_logs', args: 5 }, 'invalid args for command `get_logs`: the arguments are not a JSON text'],
      [{ name: 7, args: '{}' }, 'Invalid command name: it is not a string'],
    ];
    for (const [message, error] of cases) {
      assert.deepEqual(await post(message), { ok: false, error }, JSON.stringify(message));
    }
    // Through the page's own bridge as well.
    assert.deepEqual(
      await app.driver.executeScript(
        `return window.__qd.invoke('get_logs' + String.fromCharCode(0) + 'x').then(() => 'ran', (e) => e.message)`,
      ),
      nul,
    );
    // A call without arguments still means none, and the refused log entry was never written.
    assert.deepEqual(await e2eLogEntries(), []);
  });

  test('a name or argument text with a lone surrogate is refused whole and nothing runs', async () => {
    const badName = 'Invalid command name: it is not valid Unicode text';
    const entry = (action) => JSON.stringify({ level: 'INFO', component: 'E2E', action, details: '' });
    const cases = [
      [{ name: 'get_logs<U+D800>xyz', args: '{}' }, badName],
      [{ name: 'get_logs<U+D800>' }, badName],
      [{ name: 'get_logs<U+DC00>' }, badName],
      [{ name: 'plugin:store|load<U+DC00>zz', args: '{"path":"connections.bin"}' }, badName],
      [{ name: 'log_frontend_action<U+D800>x', args: entry('Cut At A Surrogate') }, badName],
      [{ name: 'get_logs<U+DC00><U+D800>', args: '{}' }, badName],
      // What comes before the surrogate is a whole object: read as far as there, the call would run.
      [
        { name: 'log_frontend_action', args: `${entry('Args Cut At A Surrogate')}<U+D800>` },
        'invalid args for command `log_frontend_action`: the argument text is not valid Unicode text',
      ],
      // A pair is one character, read whole: an unknown command, named as it was sent.
      [{ name: 'get_logs<U+D83D><U+DE00>', args: '{}' }, 'Command get_logs\u{1F600} not found'],
    ];
    for (const [message, error] of cases) {
      assert.deepEqual(await post(message), { ok: false, error }, JSON.stringify(message));
    }
    // Through the page's own bridge: never answered as get_logs or as the store's load.
    assert.deepEqual(await invokeInPage('get_logs<U+D800>xyz'), { ok: false, error: badName });
    assert.deepEqual(await invokeInPage('plugin:store|load<U+DC00>zz', { path: 'connections.bin' }), {
      ok: false,
      error: badName,
    });
    assert.deepEqual(await e2eLogEntries(), []);
  });

  test('an error text comes to the page whole, a NUL in it marked', async () => {
    assert.deepEqual(await invokeInPage('plugin:store|load', { path: 'a\u0000b.bin' }), {
      ok: false,
      error:
        'The store file "a\uFFFDb.bin" is not allowed: only "connections.bin" in the app\'s data folder can be opened',
    });
  });

  test('alert and confirm are dialog windows of the main window, titled like it, and the page beneath repaints', async () => {
    const { main } = mainAndDialogs();
    assert.ok(main, 'the main window is on screen');
    const before = join(ARTIFACTS, 'script-dialog-before.png');
    screenshotDisplay('script-dialog-before.png');

    await app.driver.executeScript(later(`window.__e2eConfirm = window.confirm('Delete 2 selected files?');`));
    const dialog = await waitFor(() => mainAndDialogs().dialogs[0], { what: 'the confirm dialog' });
    assert.equal(dialog.transientFor, main.id, 'the dialog belongs to the main window');
    assert.ok(dialog.modal, 'the dialog is modal');
    assert.ok(dialog.dialog, 'the dialog is a dialog window');
    assert.deepEqual(shownDialogs(dialogLog).at(-1), { type: 'confirm', title: MAIN_TITLE, message: 'Delete 2 selected files?' });
    screenshotDisplay('script-dialog-confirm.png');

    // Moved off the main window, the dialog leaves behind the page as it was, not its own picture.
    run('xdotool', ['windowmove', '--sync', String(dialog.id), String(main.x + main.width + 20), '0']);
    await waitFor(() => windowFacts(dialog.id).x >= main.x + main.width, { what: 'the dialog to move' });
    const uncovered = join(ARTIFACTS, 'script-dialog-moved.png');
    await waitFor(
      () => {
        screenshotDisplay('script-dialog-moved.png');
        return differingPixels(before, uncovered, dialog) < (dialog.width * dialog.height) / 100;
      },
      { timeoutMs: 5000, what: 'the page to repaint where the dialog was' },
    );

    pressIn(dialog.id, 'Return');
    await waitFor(() => mainAndDialogs().dialogs.length === 0, { what: 'the dialog to close' });
    assert.equal(await app.driver.executeScript('return window.__e2eConfirm'), true);

    await app.driver.executeScript(later(`window.__e2eConfirm = window.confirm('Cancel me');`));
    const second = await waitFor(() => mainAndDialogs().dialogs[0], { what: 'the second confirm dialog' });
    pressIn(second.id, 'Escape');
    await waitFor(() => mainAndDialogs().dialogs.length === 0, { what: 'the dialog to close' });
    assert.equal(await app.driver.executeScript('return window.__e2eConfirm'), false);

    await app.driver.executeScript(later(`window.alert('<b>Saved</b> to /tmp/x.csv'); window.__e2eAlerted = true;`));
    const alert = await waitFor(() => mainAndDialogs().dialogs[0], { what: 'the alert dialog' });
    assert.equal(alert.transientFor, main.id);
    assert.deepEqual(shownDialogs(dialogLog).at(-1), { type: 'alert', title: MAIN_TITLE, message: '<b>Saved</b> to /tmp/x.csv' });
    screenshotDisplay('script-dialog-alert.png');
    pressIn(alert.id, 'Return');
    await waitFor(() => mainAndDialogs().dialogs.length === 0, { what: 'the alert to close' });
    assert.equal(await app.driver.executeScript('return window.__e2eAlerted'), true);
  });

  test('the save dialog belongs to the main window, is one at a time and starts in the documents folder', async () => {
    const { main } = mainAndDialogs();
    let pending = app.invoke('save_logs_csv_dialog');
    const [id] = await waitFor(() => windowIds(SAVE_TITLE).length && windowIds(SAVE_TITLE), { what: 'the save dialog' });
    const facts = windowFacts(id);
    assert.equal(facts.transientFor, main.id, 'the save dialog belongs to the main window');
    assert.ok(facts.modal, 'the save dialog is modal');
    screenshotDisplay('save-dialog-documents.png');

    // A second request while it is open brings the same dialog forward and is answered as dismissed.
    // The user acts in the main window first (the modal dialog takes nothing from it there): the desktop
    // hands the focus only to a request that follows the user's last action.
    pressIn(main.id, 'shift');
    assert.equal(focusedWindow(), main.id);
    assert.deepEqual(await app.invoke('save_logs_csv_dialog'), { ok: false, error: 'Save cancelled' });
    assert.deepEqual(windowIds(SAVE_TITLE), [id]);
    await waitFor(() => focusedWindow() === id, { what: 'the open save dialog to come forward' });

    // A bare name lands in the folder the dialog started in.
    pressIn(id, 'ctrl+a');
    run('xdotool', ['type', '--delay', '5', 'from-documents.csv']);
    pressIn(id, 'Return');
    assert.deepEqual(await pending, { ok: true, value: `Saved to ${join(documents, 'from-documents.csv')}` });
    await waitFor(() => windowIds(SAVE_TITLE).length === 0, { what: 'the save dialog to close' });

    // Without a documents folder it starts at home.
    rmSync(documents, { recursive: true });
    pending = app.invoke('save_logs_csv_dialog');
    const [next] = await waitFor(() => windowIds(SAVE_TITLE).length && windowIds(SAVE_TITLE), { what: 'the save dialog' });
    pressIn(next, 'ctrl+a');
    run('xdotool', ['type', '--delay', '5', 'from-home.csv']);
    pressIn(next, 'Return');
    assert.deepEqual(await pending, { ok: true, value: `Saved to ${join(home, 'from-home.csv')}` });
    assert.ok(!existsSync(join(process.cwd(), 'from-home.csv')));
  });
});

describe('a store file that cannot be read', () => {
  let app;
  const data = mkdtempSync(join(WORK, 'corrupt-data-'));
  const folder = join(data, 'com.qd.nimbrel');
  const dialogLog = join(WORK, 'store-dialogs.jsonl');
  const garbage = '{"qd_cloud_connections": {"Dropbox": {"email": "cut';

  before(async () => {
    mkdirSync(folder, { recursive: true });
    writeFileSync(join(folder, 'connections.bin'), garbage);
    // What saves killed midway left behind, and a file of someone else's.
    writeFileSync(join(folder, '.connections.bin.tmp-Ab12Cd'), '{"partial');
    writeFileSync(join(folder, '.connections.bin.tmp-000000'), '');
    writeFileSync(join(folder, 'notes.txt'), 'mine');
    app = await startSession({ env: { XDG_DATA_HOME: data, QD_NIMBREL_TEST_DIALOG_LOG: dialogLog } });
  });
  after(async () => {
    await app?.quit();
  });

  test('is kept aside, the page says so once with its new name, and the log has a warning', async () => {
    // The notice blocks the page's scripts until it is closed, so it is looked for on the display first.
    const [shown] = await waitFor(() => shownDialogs(dialogLog).length && shownDialogs(dialogLog), {
      timeoutMs: 20000,
      what: 'the notice',
    });
    const kept = readdirSync(folder).filter((name) => name.startsWith('connections.bin.corrupt-'));
    assert.equal(kept.length, 1);
    assert.equal(readFileSync(join(folder, kept[0]), 'utf8'), garbage);
    assert.deepEqual(shown, {
      type: 'alert',
      title: MAIN_TITLE,
      message: `Your saved connections could not be read. They were kept as ${kept[0]}; connect your accounts again.`,
    });
    const dialog = await waitFor(() => mainAndDialogs().dialogs[0], { what: 'the notice window' });
    const { main } = mainAndDialogs();
    assert.equal(dialog.transientFor, main.id);
    screenshotDisplay('store-unreadable-notice.png');
    // The page beneath was painted before the notice held it: the window's left part is not blank.
    const left = { x: main.x, y: main.y, width: dialog.x - main.x, height: main.height };
    assert.ok(colours(join(ARTIFACTS, 'store-unreadable-notice.png'), left) > 10, 'the page shows under the notice');
    pressIn(dialog.id, 'Return');
    await waitFor(() => mainAndDialogs().dialogs.length === 0, { what: 'the notice to close' });

    const logs = await app.invoke('get_logs');
    const warnings = logs.value.filter((e) => e.action === 'Store Unreadable');
    assert.equal(warnings.length, 1);
    assert.equal(warnings[0].level, 'WARN');
    assert.equal(warnings[0].component, 'App');
    assert.ok(warnings[0].details.includes(join(folder, kept[0])), warnings[0].details);

    // Told once per run: asking again gives nothing.
    assert.deepEqual(await app.invoke('plugin:store|take_set_aside', { path: 'connections.bin' }), { ok: true, value: null });
    assert.equal(shownDialogs(dialogLog).length, 1);
    // The stale temporaries are gone; nothing else was touched.
    assert.deepEqual(
      readdirSync(folder).filter((name) => !name.startsWith('connections.bin.corrupt-')).sort(),
      existsSync(join(folder, 'connections.bin')) ? ['connections.bin', 'notes.txt'] : ['notes.txt'],
    );
  });
});
