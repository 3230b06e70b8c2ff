import { beforeEach, describe, expect, it } from 'vitest';
import { installFakeShell, type FakeShell } from '../shell/fake';
import type { StoredConnection } from '../types';
import {
  changeConnections,
  connectionFor,
  loadConnections,
  normalizeConnection,
  saveConnections,
} from './connections';

const KEY = 'qd_cloud_connections';
const record = (email: string): StoredConnection => ({ email, accessToken: `token-of-${email}` });

describe('normalizeConnection', () => {
  it.each<[string, StoredConnection, Partial<StoredConnection>]>([
    [
      'empty record',
      {},
      { userId: '', usedPercent: 0, lastSync: '', accessToken: '', refreshToken: null, expiresAt: null },
    ],
    ['usedPercent 0 wins over used_percent', { usedPercent: 0, used_percent: 55 }, { usedPercent: 0 }],
    ['used_percent alone', { used_percent: 55 }, { usedPercent: 55 }],
    ['userId from user_id when empty', { userId: '', user_id: 'u1' }, { userId: 'u1' }],
    ['userId kept', { userId: 'u2', user_id: 'u1' }, { userId: 'u2' }],
    ['lastSync from last_sync', { lastSync: '', last_sync: '10:00 AM' }, { lastSync: '10:00 AM' }],
    ['accessToken from access_token', { access_token: 'a' }, { accessToken: 'a' }],
    ['empty refreshToken counts as missing', { refreshToken: '', refresh_token: 'r' }, { refreshToken: 'r' }],
    ['empty refresh tokens give null', { refreshToken: '', refresh_token: '' }, { refreshToken: null }],
    ['expiresAt 0 reads as null', { expiresAt: 0 }, { expiresAt: null }],
    ['expires_at fills in', { expires_at: 1700000000 }, { expiresAt: 1700000000 }],
  ])('%s', (_name, input, expected) => {
    const out = normalizeConnection(input);
    expect(out).toBe(input); // in place
    expect(out).toMatchObject(expected);
  });

  it('leaves email, used, available and total as they are (absent stays absent)', () => {
    const out = normalizeConnection({ used: '1.0 GB' });
    expect(out.used).toBe('1.0 GB');
    for (const key of ['email', 'available', 'total']) expect(key in out).toBe(false);
  });
});

describe('connection store', () => {
  let shell: FakeShell;
  beforeEach(() => {
    shell = installFakeShell();
  });

  it('gives null without a stored map or with null stored, else the map', async () => {
    expect(await loadConnections()).toBeNull();
    shell.store.memory[KEY] = null;
    expect(await loadConnections()).toBeNull();
    shell.store.memory[KEY] = { Box: record('b@x') };
    expect(await loadConnections()).toEqual({ Box: record('b@x') });
  });

  it('saves the whole map to the file', async () => {
    await saveConnections({ Dropbox: record('d@x') });
    expect(shell.store.file).toEqual({ [KEY]: { Dropbox: record('d@x') } });
  });

  it('keeps both of two overlapping changes', async () => {
    shell.store.memory[KEY] = { Box: record('b@x') };
    const add = (provider: string, rec: StoredConnection) =>
      changeConnections((map) => ({ ...(map ?? {}), [provider]: rec }));
    await Promise.all([add('OneDrive', record('o@x')), add('Dropbox', record('d@x'))]);
    expect(shell.store.file?.[KEY]).toEqual({
      Box: record('b@x'),
      OneDrive: record('o@x'),
      Dropbox: record('d@x'),
    });
  });

  it('writes nothing when the change returns null', async () => {
    expect(await changeConnections(() => null)).toBeNull();
    expect(shell.callsOf('plugin:store|set')).toHaveLength(0);
    expect(shell.callsOf('plugin:store|save')).toHaveLength(0);
  });

  it("rejects with the store's text on a failed save, and the next change still runs", async () => {
    shell.store.failSave = 'No space left on device';
    await expect(saveConnections({ Box: record('b@x') })).rejects.toThrow('No space left on device');
    shell.store.failSave = null;
    await changeConnections((map) => ({ ...(map ?? {}), Mega: record('m@x') }));
    // The failed save's change stays in memory, so the next save writes both.
    expect(shell.store.file?.[KEY]).toEqual({ Box: record('b@x'), Mega: record('m@x') });
  });

  it('opens the store file once for the run', async () => {
    await loadConnections();
    await saveConnections({});
    await loadConnections();
    // Earlier tests of this file may have opened it already; it is never opened per operation.
    expect(shell.callsOf('plugin:store|load').length).toBeLessThanOrEqual(1);
  });
});

describe('connectionFor', () => {
  let shell: FakeShell;
  beforeEach(() => {
    shell = installFakeShell();
  });

  it.each<[string, unknown, StoredConnection | null]>([
    [
      'present: completed',
      { Dropbox: record('d@x'), Box: { email: 'b@x', access_token: 't' } },
      {
        email: 'b@x',
        access_token: 't',
        accessToken: 't',
        userId: '',
        usedPercent: 0,
        lastSync: '',
        refreshToken: null,
        expiresAt: null,
      },
    ],
    ['no map stored', undefined, null],
    ['null stored', null, null],
    ['only another provider', { Dropbox: record('d@x') }, null],
    ['null under the provider', { Box: null }, null],
  ])('%s', async (_name, stored, expected) => {
    if (stored !== undefined) shell.store.memory[KEY] = stored;
    expect(await connectionFor('Box')).toEqual(expected);
  });

  it("rejects with the store's text when the store cannot be read", async () => {
    shell.on('plugin:store|get', () => {
      throw new Error('store unreadable');
    });
    await expect(connectionFor('Box')).rejects.toThrow('store unreadable');
  });
});
