// The program as users build it (Release, no test seams): it starts, shows its main window after the
// splash, and a click on the window's close button ends it with 0, leaving a store file it can read again.
// Run by scripts/test as QD_E2E_APP=<release binary> QD_E2E_FILES=./release/startup.test.mjs tests/e2e/run <test build>.
import assert from 'node:assert/strict';
import { existsSync, mkdtempSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';

import { WORK, closeWindow, launchApp, waitFor, windowVisible } from '../lib/app.mjs';

test('the release build starts, shows its main window and ends with 0 when the window is closed', async () => {
  const data = mkdtempSync(join(WORK, 'release-data-'));
  const app = launchApp({ XDG_DATA_HOME: data });
  try {
    await waitFor(() => windowVisible('QD Nimbra'), { timeoutMs: 30000, what: 'the main window' });
    closeWindow('QD Nimbra');
    const { code, signal, stderr } = await app.exited;
    assert.deepEqual({ code, signal }, { code: 0, signal: null }, stderr);
    const store = join(data, 'com.qd.nimbrel', 'connections.bin');
    assert.ok(existsSync(store), 'the connection store file was left');
    const saved = JSON.parse(readFileSync(store, 'utf8'));
    assert.ok(saved !== null && typeof saved === 'object' && !Array.isArray(saved), readFileSync(store, 'utf8'));
  } finally {
    app.child.kill();
  }
});
