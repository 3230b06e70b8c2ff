// Listing one folder: the account lookup, the command, storing a renewed record, and deciding which
// reply the view shows. Listings may overlap (a breadcrumb click while a folder loads, a change of
// service); every one carries a request number and only the newest one's outcome reaches the view.
import { useRef, useState } from 'react';
import { errorText } from '../../shell';
import { changeConnections, connectionFor } from '../../store/connections';
import type { StoredConnection } from '../../types';
import { fetchCloudItems } from './commands';
import type { CloudItem } from './records';

export const NO_TOKEN_TEXT = 'No access token found. Please reconnect.';
export const LOAD_FAILED_TEXT = 'Failed to load files';

const isRecord = (value: unknown): value is StoredConnection =>
  typeof value === 'object' && value !== null && !Array.isArray(value);

/** The provider's stored record, normalised; null when there is none or the store cannot be read. */
async function lookUpAccount(provider: string): Promise<StoredConnection | null> {
  try {
    // An array stored under the provider's name is no account.
    const record = await connectionFor(provider);
    return isRecord(record) ? record : null;
  } catch {
    return null;
  }
}

/**
 * Stores the record a listing came back with when its token differs from the one sent: under the
 * provider the listing was for, and only while that provider still has a record (a service the user
 * disconnected meanwhile stays disconnected). Rejects with the store's error text.
 */
async function storeRenewedRecord(provider: string, sent: StoredConnection, reply: unknown): Promise<void> {
  if (!isRecord(reply) || reply.accessToken === sent.accessToken) return;
  await changeConnections((map) => (map && isRecord(map[provider]) ? { ...map, [provider]: reply } : null));
}

export interface FolderListing {
  items: readonly CloudItem[];
  /** The folder `items` were listed from (null: the root); undefined before any listing. */
  listedFolder: string | null | undefined;
  loading: boolean;
  error: string;
  /** Lists a folder of `provider` (null: the root); its outcome replaces any earlier one's. */
  list: (provider: string, folderId: string | null) => Promise<void>;
  /** Forgets the folder shown and every listing under way: a fresh start for another service. */
  reset: () => void;
}

export function useFolderListing(): FolderListing {
  // Items and their folder change together: one listing's outcome.
  const [listing, setListing] = useState<{ items: readonly CloudItem[]; folder: string | null | undefined }>({
    items: [],
    folder: undefined,
  });
  const [loading, setLoading] = useState(false);
  const [error, setError] = useState('');
  const newest = useRef(0);

  const list = async (provider: string, folderId: string | null) => {
    const request = ++newest.current;
    const current = () => newest.current === request;
    // Loading from the start, so the folder being left is never shown, nor ticked, as the new one.
    setLoading(true);
    setError('');
    const account = await lookUpAccount(provider);
    if (!current()) return;
    if (!account?.accessToken) {
      setError(NO_TOKEN_TEXT);
      setLoading(false);
      return;
    }
    try {
      const reply = await fetchCloudItems(provider, folderId, account);
      // A renewed token is kept even when the reply comes too late to be shown: the old one may
      // no longer be valid.
      await storeRenewedRecord(provider, account, reply?.storage_data);
      if (!Array.isArray(reply?.items)) throw new Error(LOAD_FAILED_TEXT);
      if (current()) setListing({ items: reply.items, folder: folderId });
    } catch (e) {
      if (current()) setError(errorText(e) || LOAD_FAILED_TEXT);
    } finally {
      if (current()) setLoading(false);
    }
  };

  const reset = () => {
    newest.current += 1;
    setListing({ items: [], folder: undefined });
    setLoading(false);
    setError('');
  };

  return { items: listing.items, listedFolder: listing.folder, loading, error, list, reset };
}
