// Ticking entries: the selection is the root's list of selection keys, in the order of ticking.
import { logFrontendAction } from '../../shell';
import { selectionKey, type CloudItem } from './records';

export type SelectionUpdate = (current: string[]) => string[];

const log = (action: string, details: string) => logFrontendAction('INFO', 'Preview', action, details);

/**
 * Ticks or unticks one entry, judged by the selection as shown, and logs which it was. Returns the
 * change to apply to the root's list.
 */
export function toggleEntry(selection: readonly string[], item: CloudItem): SelectionUpdate {
  const key = selectionKey(item);
  const action = selection.includes(key) ? 'Deselected Item' : 'Selected Item';
  log(action, `${action}: ${item.name}`);
  return action === 'Deselected Item'
    ? (current) => current.filter((k) => k !== key)
    : (current) => (current.includes(key) ? current : [...current, key]);
}

/** Whether the select-all box is ticked: there are entries and every one of them is selected. */
export function allSelected(selection: readonly string[], entries: readonly CloudItem[]): boolean {
  if (entries.length === 0) return false;
  const chosen = new Set(selection);
  return entries.every((item) => chosen.has(selectionKey(item)));
}

/**
 * The select-all box over `entries` (the whole filtered list, every page): unticks them all when all
 * are ticked, else ticks those not yet ticked, after the others, in list order. Keys of other
 * folders and of entries the search hides are left as they are. Logs the action.
 */
export function toggleAll(selection: readonly string[], entries: readonly CloudItem[]): SelectionUpdate {
  const keys = entries.map(selectionKey);
  const n = entries.length;
  if (allSelected(selection, entries)) {
    log('Deselected All Items', `Deselected ${n} items from the current view`);
    const dropped = new Set(keys);
    return (current) => current.filter((k) => !dropped.has(k));
  }
  log('Selected All Folders', `Selected ${n} items from the current view`);
  return (current) => {
    const next = [...current];
    const present = new Set(current);
    for (const key of keys) {
      if (!present.has(key)) {
        present.add(key);
        next.push(key);
      }
    }
    return next;
  };
}

/** What a listing of one folder tells about the ticks: the key of each listed id, and the ids gone from it. */
export interface ListingChange {
  keys: ReadonlyMap<string, string>;
  gone: ReadonlySet<string>;
}

/**
 * Takes in a listing of `folder` (null: the root). `seenIn` holds, per id, the folder it was last
 * listed in, and is updated here: an id last seen in this folder and not listed now is gone.
 */
export function listingChange(
  seenIn: Map<string, string | null>,
  folder: string | null,
  items: readonly CloudItem[],
): ListingChange {
  const keys = new Map<string, string>();
  for (const item of items) keys.set(String(item.id), selectionKey(item));
  const gone = new Set<string>();
  for (const [id, where] of seenIn)
    if (where === folder && !keys.has(id)) {
      gone.add(id);
      seenIn.delete(id);
    }
  for (const id of keys.keys()) seenIn.set(id, folder);
  return { keys, gone };
}

const keyId = (key: string): string | null => {
  try {
    const id = (JSON.parse(key) as { id?: unknown } | null)?.id;
    return typeof id === 'string' ? id : null;
  } catch {
    return null;
  }
};

/**
 * The selection after a listing: a key whose id is listed becomes the listed entry's key (its name,
 * size or date may have changed since it was ticked), so the tick stays where it can be seen and
 * unticked; a key whose entry is gone from its folder is dropped. The same list when nothing changed.
 */
export function followListing(selection: string[], change: ListingChange): string[] {
  let changed = false;
  const next: string[] = [];
  const present = new Set<string>();
  for (const key of selection) {
    const id = keyId(key);
    const listed = id === null ? undefined : change.keys.get(id);
    if (id !== null && listed === undefined && change.gone.has(id)) {
      changed = true;
      continue;
    }
    const kept = listed ?? key;
    if (kept !== key) changed = true;
    // Two ticks of one entry (before and after a change) become one.
    if (present.has(kept)) {
      changed = true;
      continue;
    }
    present.add(kept);
    next.push(kept);
  }
  return changed ? next : selection;
}
