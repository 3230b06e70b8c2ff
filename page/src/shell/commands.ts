// Typed calls of the back-end commands the page uses.
import type { LogEntry, StoredConnection } from '../types';
import { errorText, invoke, listen } from './invoke';

/** The whole activity log, oldest first. */
export const getLogs = () => invoke<LogEntry[]>('get_logs');

/** Asks for a file name and writes the log as CSV there; resolves with "Saved to {path}". */
export const saveLogsCsvDialog = () => invoke<string>('save_logs_csv_dialog');

/**
 * Adds one entry to the activity log without waiting for it: a failure only goes to the console, so a
 * broken log never stops what the user asked for.
 */
export function logFrontendAction(level: string, component: string, action: string, details: string): void {
  invoke('log_frontend_action', { level, component, action, details }).catch((e) =>
    console.error('Failed to log action:', e),
  );
}

/** Sent by a deletion that a failure cut short, before its error reply: the ids it did delete. */
export const ITEMS_DELETED_EVENT = 'items-deleted';
interface ItemsDeleted {
  provider: string;
  items: string[];
}

/** The failure of a deletion: the back end's text unchanged, and the ids deleted before it. */
export class DeletionError extends Error {
  constructor(
    message: string,
    readonly deleted: readonly string[],
  ) {
    super(message);
    this.name = 'DeletionError';
  }
}

/**
 * Deletes the items; resolves with the number the service reported deleted. A failure rejects with a
 * DeletionError that names the ids of this call that were deleted before it: the subscription is made
 * before the call is sent, and the back end sends its event before the reply.
 */
export async function deleteItems(provider: string, authData: StoredConnection | null, items: string[]): Promise<number> {
  const asked = new Set(items);
  const deleted = new Set<string>();
  const off = listen<ItemsDeleted>(ITEMS_DELETED_EVENT, (event) => {
    if (event?.provider !== provider || !Array.isArray(event.items)) return;
    for (const id of event.items) if (asked.has(id)) deleted.add(id);
  });
  try {
    return await invoke<number>('delete_items', { provider, authData, items });
  } catch (e) {
    throw new DeletionError(errorText(e), [...deleted]);
  } finally {
    off();
  }
}
