// The page's connection store: one map from provider name to connection record under one key of the
// shell's key-value store. Every read and every read-change-save runs through one queue, so two
// overlapping changes (a sign-in finishing while the browser stores a renewed token) never lose one
// another: a change's read always sees the previous change's save.
import { storeGet, storeSave, storeSet } from '../shell';
import type { ConnectionMap, StoredConnection } from '../types';

const CONNECTIONS_KEY = 'qd_cloud_connections';

let queue: Promise<unknown> = Promise.resolve();

function serialised<T>(task: () => Promise<T>): Promise<T> {
  const run = queue.then(task);
  queue = run.catch(() => undefined);
  return run;
}

const isMap = (value: unknown): value is ConnectionMap =>
  typeof value === 'object' && value !== null && !Array.isArray(value);

async function readMap(): Promise<ConnectionMap | null> {
  const value = await storeGet<unknown>(CONNECTIONS_KEY);
  return isMap(value) ? value : null;
}

async function writeMap(map: ConnectionMap): Promise<void> {
  await storeSet(CONNECTIONS_KEY, map);
  await storeSave();
}

/** The stored map, or null when there is none. Rejects with the store's error text. */
export function loadConnections(): Promise<ConnectionMap | null> {
  return serialised(readMap);
}

/** Replaces the stored map and writes the file; resolves once it is written. */
export function saveConnections(map: ConnectionMap): Promise<void> {
  return serialised(() => writeMap(map));
}

/**
 * Reads the stored map, lets `change` return the new one and saves it, as one step of the queue.
 * `change` gets null when nothing is stored; returning null writes nothing. Resolves with what was
 * saved (or null).
 */
export function changeConnections(
  change: (current: ConnectionMap | null) => ConnectionMap | null,
): Promise<ConnectionMap | null> {
  return serialised(async () => {
    const next = change(await readMap());
    if (next) await writeMap(next);
    return next;
  });
}

/**
 * Prepares a record read from the store for a command, in place: fills the camelCase fields from
 * their snake_case forms (older files) and from defaults. Writes nothing back to the store.
 */
export function normalizeConnection(record: StoredConnection): StoredConnection {
  record.userId = record.userId || record.user_id || '';
  record.usedPercent = record.usedPercent !== undefined ? record.usedPercent : record.used_percent || 0;
  record.lastSync = record.lastSync || record.last_sync || '';
  record.accessToken = record.accessToken || record.access_token || '';
  record.refreshToken = record.refreshToken || record.refresh_token || null;
  record.expiresAt = record.expiresAt || record.expires_at || null;
  return record;
}

/**
 * The provider's stored record, completed for a command by `normalizeConnection`; null when it has
 * none. Rejects with the store's error text, and with a TypeError when the value under the provider
 * is a string, a number or true (it cannot take the completed fields).
 */
export async function connectionFor(provider: string): Promise<StoredConnection | null> {
  const record = (await loadConnections())?.[provider];
  return record ? normalizeConnection(record) : null;
}
