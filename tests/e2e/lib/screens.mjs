// What a user does on the page's screens, for one driver: the connect screen's service list, forms and
// dashboard, the footer, the file browser, the scan results and the dialogs.
import assert from 'node:assert/strict';
import { By, Key, until } from 'selenium-webdriver';

import { waitFor } from './app.mjs';

/** An XPath string literal for any text (names may hold both kinds of quote). */
export function xpathText(text) {
  if (!text.includes("'")) return `'${text}'`;
  if (!text.includes('"')) return `"${text}"`;
  return `concat(${text.split("'").map((part) => `'${part}'`).join(`, "'", `)})`;
}

export function screens(driver) {
  const row = (name) => driver.findElement(By.css(`[data-provider="${name}"]`));
  const button = (label) => driver.findElement(By.xpath(`//button[normalize-space(.)=${xpathText(label)}]`));
  const heading = (text) =>
    driver.wait(until.elementLocated(By.xpath(`//h2[normalize-space(.)=${xpathText(text)}]`)), 20000);
  const field = (label) =>
    driver.findElement(
      By.xpath(`//label[normalize-space(.)=${xpathText(label)}]/following-sibling::*[self::input or self::textarea]`),
    );

  const ui = {
    row,
    button,
    heading,
    field,

    /** Whether the service's row in the list carries the connected dot. */
    async hasDot(name) {
      return (await (await row(name)).findElements(By.css('[data-testid="connected-dot"]'))).length > 0;
    },

    /** Picks a service in the connect screen's list. */
    async select(name) {
      const target = await row(name);
      // A row cut off at the bottom of the list is not scrolled to by the driver's click.
      await driver.executeScript("arguments[0].scrollIntoView({ block: 'nearest' })", target);
      await target.click();
      await driver.wait(until.elementLocated(By.css(`[data-provider="${name}"][aria-current="true"]`)), 5000);
    },

    /** Types each value into the form field of that label, replacing what it held. */
    async fill(fields) {
      for (const [label, value] of Object.entries(fields)) {
        const input = await field(label);
        await input.click();
        // Backspaces rather than a select-all chord: the driver leaves Control held after a chord here.
        const current = await input.getProperty('value');
        if (current) await input.sendKeys(Key.END, ...Array(current.length).fill(Key.BACK_SPACE));
        await input.sendKeys(value);
        // Compared without printing: the values include passwords.
        assert.ok((await input.getProperty('value')) === value, `the field ${label} does not hold what was typed`);
      }
    },

    /** The text the dashboard shows in one row (textContent: the e-mail cell cuts its overflow). */
    async dashboardValue(label) {
      return (await driver.findElement(By.css(`[data-testid="dash-row-${label}"] > :last-child`))).getAttribute(
        'textContent',
      );
    },

    /**
     * Waits for the service's dashboard or an error of the screen (`errorCss`) after a connect:
     * "connected" or "error: {text}".
     */
    outcome(name, errorCss, timeoutMs) {
      return waitFor(
        async () => {
          if ((await driver.findElements(By.xpath(`//h2[normalize-space(.)='${name} Dashboard']`))).length)
            return 'connected';
          const errors = await driver.findElements(By.css(errorCss));
          return errors.length > 0 && `error: ${await errors[0].getText()}`;
        },
        { timeoutMs, what: `${name} to connect or fail` },
      );
    },

    /** Fills the service's credentials form, presses Connect and waits for the outcome. */
    async connectWithForm(name, fields) {
      await ui.select(name);
      await heading(`Connect to ${name}`);
      await ui.fill(fields);
      await button('Connect').click();
      return ui.outcome(name, '.cred-error', 30000);
    },

    /** Presses the sign-in panel's Connect... and waits for the outcome of the browser sign-in. */
    async signIn(name) {
      await ui.select(name);
      await heading(`Connect to ${name}`);
      await button('Connect...').click();
      return ui.outcome(name, '.oauth-error', 60000);
    },

    // ---- the footer ----

    /** The footer's forward button (its label changes with the view: "Next", "Scan for Duplicates" ...). */
    async forwardButton() {
      return driver.findElement(By.css('.footer-right > button:last-child'));
    },

    // ---- the file browser ----

    /** Waits until the browser shows a finished listing and returns its row names, or throws its error. */
    async listing(timeoutMs = 20000) {
      return waitFor(
        () =>
          driver.executeScript(`
            const fb = document.querySelector('[data-testid="file-browser"]');
            if (!fb || fb.offsetParent === null || fb.querySelector('.fb-spinner')) return null;
            const error = fb.querySelector('.fb-error');
            if (error) return { error: error.textContent };
            const rows = [...fb.querySelectorAll('[data-testid="browser-row"] .fb-name')].map((e) => e.textContent);
            const empty = fb.querySelector('.fb-state-quiet');
            return rows.length || empty ? { rows } : null;`),
        { timeoutMs, what: 'a finished folder listing' },
      ).then((r) => {
        if (r.error !== undefined) throw new Error(`the folder listing failed: ${r.error}`);
        return r.rows;
      });
    },

    /** Waits until the finished listing shows exactly these rows, in this order. */
    async waitForRows(names, timeoutMs = 20000) {
      const want = JSON.stringify(names);
      let last;
      await waitFor(async () => JSON.stringify((last = await ui.listing(timeoutMs))) === want, {
        timeoutMs,
        what: `the rows ${want}`,
      }).catch((error) => {
        throw new Error(`${error.message}; shown: ${JSON.stringify(last)}`);
      });
    },

    /** The breadcrumb's entries as shown, the current folder last. */
    async crumbs() {
      return driver.executeScript(
        "return [...document.querySelectorAll('.fb-crumbs .fb-crumb')].map((e) => e.textContent)",
      );
    },

    /** Types into the browser's search box, replacing what it held. */
    async search(text) {
      const input = await driver.findElement(By.css('.fb-search-input'));
      const current = await input.getProperty('value');
      if (current) await input.sendKeys(Key.END, ...Array(current.length).fill(Key.BACK_SPACE));
      if (text) await input.sendKeys(text);
    },

    /** Opens the folder of that name in the shown listing. */
    async openFolder(name) {
      await driver
        .findElement(By.xpath(`//*[@data-testid='browser-row']//button[.//span[normalize-space(.)=${xpathText(name)}]]`))
        .click();
    },

    /** Opens the breadcrumb entry with that text ("🏠 Root" for the root). */
    async openCrumb(text) {
      await driver.findElement(By.xpath(`//nav[@aria-label='Folder path']/button[normalize-space(.)=${xpathText(text)}]`)).click();
    },

    /** Ticks (or unticks) the row of that name. */
    async tick(name) {
      await driver.findElement(By.css(`[data-testid="browser-row"] input[aria-label=${JSON.stringify(`Select ${name}`)}]`)).click();
    },

    /** The names of the ticked rows of the shown page. */
    async tickedRows() {
      return driver.executeScript(`
        return [...document.querySelectorAll('[data-testid="browser-row"]')]
          .filter((row) => row.querySelector('input[type="checkbox"]').checked)
          .map((row) => row.querySelector('.fb-name').textContent);`);
    },

    // ---- the scan ----

    /** Picks the scan type in the open dialog and starts the scan. */
    async startScan(title) {
      await driver.findElement(By.xpath(`//label[contains(@class,'scan-choice')][.//span[normalize-space(.)=${xpathText(title)}]]`)).click();
      await button('Start Scan').click();
    },

    /** The results view's heading and summary line. */
    async scanState() {
      return driver.executeScript(`
        const view = document.querySelector('[data-testid="scan-results"]');
        if (!view) return null;
        const error = view.querySelector('.results-error');
        return {
          heading: view.querySelector('.results-heading').textContent,
          summary: view.querySelector('[data-testid="results-summary"]').textContent,
          error: error ? error.textContent : null,
        };`);
    },

    /** Waits until the scan has ended ("Review Duplicates") and returns its state. */
    async scanEnded(timeoutMs = 60000) {
      return waitFor(async () => {
        const state = await ui.scanState();
        return state && state.heading === 'Review Duplicates' && state;
      }, { timeoutMs, what: 'the scan to end' });
    },

    /**
     * The drawn result rows in list order: { group, size } for a group's heading, { path, ticked,
     * original } for a file. Every row of a short list is drawn.
     */
    async resultRows() {
      return driver.executeScript(`
        const top = (e) => parseFloat(e.style.top) || 0;
        return [...document.querySelectorAll('[data-testid="results-list"] .result-row')]
          .sort((a, b) => top(a) - top(b))
          .map((row) => row.dataset.testid === 'group-row'
            ? { group: row.querySelector('.result-group-name').textContent, size: row.querySelector('.result-group-size').textContent }
            : {
                path: row.querySelector('.result-cell-path').textContent,
                ticked: row.querySelector('input').checked,
                original: row.querySelector('.result-original') !== null,
              });`);
    },

    /** The rows of resultRows gathered into groups: [{ name, files: [{ path, ticked, original }] }]. */
    async resultGroups() {
      const groups = [];
      for (const row of await ui.resultRows()) {
        if (row.group !== undefined) groups.push({ name: row.group, size: row.size, files: [] });
        else groups[groups.length - 1].files.push(row);
      }
      return groups;
    },

    /** Waits until the open dialog has this title; returns { title, text }. */
    async dialogTitled(title, timeoutMs = 10000) {
      return waitFor(async () => {
        const dialog = await ui.dialog();
        return dialog?.title === title && dialog;
      }, { timeoutMs, what: `the dialog "${title}"` });
    },

    /**
     * From the browser with its ticks: "Scan for Duplicates", the scan type `title`, and the wait for its
     * end; `shot(stage)` is called with the dialog open. Returns the ended scan's state.
     */
    async scanTicked(title, shot = async () => {}) {
      await (await ui.forwardButton()).click();
      await ui.dialogTitled('Choose Scan Type');
      await shot('scan-type');
      await ui.startScan(title);
      const ended = await ui.scanEnded();
      assert.equal(ended.error, null, `the scan failed: ${ended.error}`);
      return ended;
    },

    /**
     * Checks that the groups hold exactly the files named in `expected` (each group's names, sorted), the
     * first of each marked "Original" and unticked, the others ticked. Returns the names of the ticked
     * copies and of the originals.
     */
    async plantedGroups(expected) {
      const groups = await ui.resultGroups();
      const nameOf = (file) => file.path.split('/').at(-1);
      assert.deepEqual(groups.map((g) => g.files.map(nameOf).sort()).sort(), expected.map((g) => [...g].sort()).sort());
      for (const group of groups) {
        const [first, ...rest] = group.files;
        assert.deepEqual([first.original, first.ticked], [true, false], `${group.name}: the first file (original, ticked)`);
        for (const file of rest) assert.deepEqual([file.original, file.ticked], [false, true], `${file.path} (original, ticked)`);
      }
      return {
        ticked: groups.flatMap((g) => g.files.slice(1).map(nameOf)),
        originals: groups.map((g) => nameOf(g.files[0])),
      };
    },

    /**
     * "Remove (n)", the confirmation of n files and "Delete Files"; `shot(stage)` is called with the
     * confirmation open. Returns the text of the success dialog.
     */
    async deleteTicked(n, shot = async () => {}) {
      const remove = await ui.forwardButton();
      assert.equal(await remove.getText(), `Remove (${n})`);
      await remove.click();
      const confirm = await ui.dialogTitled('Confirm Deletion');
      assert.ok(confirm.text.startsWith(`Are you sure you want to delete ${n} selected duplicate files?`), confirm.text);
      await shot('confirm');
      await button('Delete Files').click();
      return (await ui.dialogTitled('Deletion Successful', 30000)).text;
    },

    /** The open dialog's title and text, or null when none is open. */
    async dialog() {
      return driver.executeScript(`
        const panel = document.querySelector('[role="dialog"]');
        if (!panel) return null;
        const text = panel.querySelector('.task-text');
        return { title: panel.querySelector('.task-title').textContent, text: text ? text.textContent : null };`);
    },

    // ---- added for the results' safety checks ----

    /** The note after each drawn group's size, in list order ("" for none). */
    async groupNotes() {
      return driver.executeScript(`
        const top = (e) => parseFloat(e.style.top) || 0;
        return [...document.querySelectorAll('[data-testid="group-row"]')]
          .sort((a, b) => top(a) - top(b))
          .map((row) => row.querySelector('.result-group-note')?.textContent ?? '');`);
    },

    /** The lines the results view shows above its list (a stopped scan, what could not be read). */
    async resultNotices() {
      return driver.executeScript(
        "return [...document.querySelectorAll('[data-testid=\"scan-results\"] .results-notice')].map((e) => e.textContent)",
      );
    },

    /** Ticks (or unticks) the result file with that path. */
    async toggleResult(path) {
      await driver.findElement(By.xpath(`//*[@data-testid='file-row'][.//*[contains(@class,'result-cell-path')][normalize-space(.)=${xpathText(path)}]]`)).click();
    },

    /** The open deletion dialog's warning, or null when it has none. */
    async dialogWarning() {
      return driver.executeScript("return document.querySelector('[role=\"dialog\"] .task-warning')?.textContent ?? null");
    },

    /** The file browser's line under its title ("2 items selected for scan"). */
    async browserSubtitle() {
      return driver.executeScript("return document.querySelector('.fb-subtitle').textContent");
    },
  };
  return ui;
}
