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
  };
  return ui;
}
