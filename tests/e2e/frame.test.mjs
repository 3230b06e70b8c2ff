// The page frame on the real app: title bar, footer navigation and the logs view, with the title bar's
// window buttons acting on the real X window. Minimise and maximise are requests to a window manager,
// so this file runs one (jwm) on the test display for its own session.
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { By, until } from 'selenium-webdriver';

import { WORK, startSession, waitFor } from './lib/app.mjs';

const MAIN_TITLE = 'QD Nimbra';

let wm;
let app;

function startWindowManager() {
  const which = spawnSync('sh', ['-c', 'command -v jwm'], { encoding: 'utf8' });
  assert.equal(which.status, 0, 'jwm is not installed (scripts/setup installs it for these tests)');
  // An empty configuration: no tray or panel, so a maximised window fills the display.
  const config = join(WORK, 'jwmrc');
  writeFileSync(config, '<?xml version="1.0"?>\n<JWM></JWM>\n');
  const child = spawn('jwm', ['-f', config], { stdio: 'ignore' });
  return child;
}

const rootHasWindowManager = () =>
  /window id #/.test(spawnSync('xprop', ['-root', '_NET_SUPPORTING_WM_CHECK'], { encoding: 'utf8' }).stdout);

function mainWindowId() {
  const r = spawnSync('xdotool', ['search', '--name', `^${MAIN_TITLE}$`], { encoding: 'utf8' });
  const ids = r.stdout.split('\n').filter(Boolean);
  assert.equal(ids.length, 1, `one X window titled ${MAIN_TITLE}`);
  return ids[0];
}

/** The X window's state as the window manager keeps it: maximised (both ways) and iconic. */
function windowState(id) {
  const props = spawnSync('xprop', ['-id', id, '_NET_WM_STATE', 'WM_STATE'], { encoding: 'utf8' }).stdout;
  return {
    maximized: props.includes('_NET_WM_STATE_MAXIMIZED_VERT') && props.includes('_NET_WM_STATE_MAXIMIZED_HORZ'),
    iconic: /window state: Iconic/.test(props),
  };
}

/**
 * Whether the page's viewport has the X window's size. The window manager's state changes first; a click
 * before the page has been laid out at the new size lands where the button was, not where it is.
 */
async function pageFitsWindow(id) {
  const geometry = /Geometry: (\d+)x(\d+)/.exec(
    spawnSync('xdotool', ['getwindowgeometry', id], { encoding: 'utf8' }).stdout,
  );
  const [width, height] = await app.driver.executeScript('return [window.innerWidth, window.innerHeight]');
  return geometry !== null && width === Number(geometry[1]) && height === Number(geometry[2]);
}

const button = (label) => app.driver.findElement(By.xpath(`//button[normalize-space(.)='${label}']`));
const titleBarButton = (label) => app.driver.findElement(By.css(`.title-bar button[aria-label='${label}']`));

before(async () => {
  wm = startWindowManager();
  await waitFor(rootHasWindowManager, { what: 'the window manager' });
  app = await startSession();
  await app.waitForMainWindow();
});

after(async () => {
  await app?.quit();
  wm?.kill();
});

test('the main window shows the page frame', async () => {
  const bar = await app.driver.wait(until.elementLocated(By.css('.title-bar')), 10000);
  await app.driver.wait(until.elementIsVisible(bar), 10000);
  assert.equal(await bar.findElement(By.css('.tb-name')).getText(), 'Nimbrel');
  for (const label of ['Menu', 'Minimize', 'Maximize', 'Close']) {
    assert.ok(await titleBarButton(label).isDisplayed(), `title bar button ${label}`);
  }
  assert.ok(await button('View Logs').isDisplayed());
  assert.equal(await button('Back').isEnabled(), false);
  assert.equal(await button('Next').isEnabled(), true);
  await waitFor(
    () => app.driver.executeScript("const i = document.querySelector('.tb-icon'); return i.complete && i.naturalWidth > 0"),
    { what: 'the title bar icon' },
  );
  await app.screenshot('frame.png');
});

test('View Logs shows what the back end logged, and Refresh reads it again', async () => {
  assert.deepEqual(await app.invoke('cancel_scan'), { ok: true, value: null });
  await button('View Logs').click();
  const rowsWith = (text) =>
    app.driver.findElements(By.xpath(`//*[@data-testid='log-row'][.//*[normalize-space(.)='${text}']]`));
  // The row is found and read in one go, so a re-render between the two cannot leave a stale handle.
  const texts = await waitFor(
    async () => {
      const found = await rowsWith('Scan Cancelled');
      if (found.length !== 1) return false;
      const cells = await found[0].findElements(By.css(':scope > div'));
      // textContent: the driver's visible-text rule drops the one-line cells that cut their overflow.
      return Promise.all(cells.map((c) => c.getAttribute('textContent')));
    },
    { what: 'the Scan Cancelled row' },
  );
  assert.deepEqual(texts.slice(1), ['INFO', 'Scanner', 'Scan Cancelled', 'User requested to cancel the scan']);

  assert.deepEqual(await app.invoke('cancel_scan'), { ok: true, value: null });
  await button('Refresh').click();
  await waitFor(async () => (await rowsWith('Scan Cancelled')).length === 2, { what: 'the second row after Refresh' });
  await app.screenshot('frame-logs.png');

  await button('Back').click();
  await app.driver.wait(until.elementIsVisible(button('Next')), 5000);
});

test("the title bar's maximise and minimise act on the real window", async () => {
  const id = mainWindowId();
  assert.deepEqual(windowState(id), { maximized: false, iconic: false });

  await titleBarButton('Maximize').click();
  await waitFor(() => windowState(id).maximized, { what: 'the window to be maximised' });
  await waitFor(() => pageFitsWindow(id), { what: 'the page to take the maximised size' });
  // The glyph follows the window through the resize event.
  await app.driver.wait(until.elementLocated(By.css(".title-bar button[aria-label='Restore']")), 5000);
  assert.deepEqual(await app.invoke('plugin:window|is_maximized'), { ok: true, value: true });

  await titleBarButton('Restore').click();
  await waitFor(() => !windowState(id).maximized, { what: 'the window to be restored' });
  await waitFor(() => pageFitsWindow(id), { what: 'the page to take the restored size' });
  await app.driver.wait(until.elementLocated(By.css(".title-bar button[aria-label='Maximize']")), 5000);

  // A double press on the title text is a drag area's toggle.
  const name = await app.driver.findElement(By.css('.tb-name'));
  await app.driver.actions().doubleClick(name).perform();
  await waitFor(() => windowState(id).maximized, { what: 'the double press to maximise' });
  await waitFor(() => pageFitsWindow(id), { what: 'the page to take the maximised size again' });
  await app.driver.wait(until.elementLocated(By.css(".title-bar button[aria-label='Restore']")), 5000);
  await titleBarButton('Restore').click();
  await waitFor(() => !windowState(id).maximized, { what: 'the window to be restored again' });
  await waitFor(() => pageFitsWindow(id), { what: 'the page to take the restored size again' });

  await titleBarButton('Minimize').click();
  await waitFor(() => windowState(id).iconic, { what: 'the window to be minimised' });
  spawnSync('xdotool', ['windowactivate', id]);
  await waitFor(() => !windowState(id).iconic, { what: 'the window to come back' });
});
