// What arrived since the last merge: the latest form of each group, and the copies to tick.
import type { DuplicateGroup } from './model';
import { isPartialMatch } from './partialMatch';

export interface PendingBatch {
  /** Groups in arrival order, each in its latest form. */
  groups: DuplicateGroup[];
  /** Ids to tick, in arrival order. */
  ticks: string[];
}

export class PendingBuffer {
  private groups = new Map<string, DuplicateGroup>();
  private ticks = new Set<string>();
  /**
   * Every copy this run has already offered for ticking. A group that grows is sent again with all its
   * files, and a copy the user unticked (or that was deleted meanwhile) must not come back ticked.
   */
  private offered = new Set<string>();

  /**
   * Takes one "duplicate-found" payload: every file but the first is a copy to tick, once per run. A
   * partial match ticks none: its files may differ where the fingerprint did not look.
   */
  add(group: DuplicateGroup): void {
    this.groups.set(group.hash, group);
    if (isPartialMatch(group)) return;
    for (let i = 1; i < group.files.length; i++) {
      const id = group.files[i].id;
      if (this.offered.has(id)) continue;
      this.offered.add(id);
      this.ticks.add(id);
    }
  }

  /** Empties the buffer; null when nothing was pending. */
  take(): PendingBatch | null {
    if (this.groups.size === 0 && this.ticks.size === 0) return null;
    const batch = { groups: [...this.groups.values()], ticks: [...this.ticks] };
    this.groups.clear();
    this.ticks.clear();
    return batch;
  }
}

export interface TickChanges {
  /** The set was built afresh: every tick may have changed. */
  all: boolean;
  /** Ids ticked or unticked one by one. */
  ids: string[];
  /** Hashes of groups whose files a merge ticked. */
  groups: string[];
}

const noChanges = (): TickChanges => ({ all: false, ids: [], groups: [] });

/**
 * The ticked ids as a set, following the root's list as it changes. Most changes are made here (a
 * merge's ticks, a click), and the set takes just what changed; others append or remove a few (a
 * deletion), and the set is updated by walking the two lists, which share their texts, instead of
 * hashing every id again: a scan with many groups changes the list every 500 ms.
 */
export class TickSet {
  private list: readonly string[] = [];
  private ids = new Set<string>();
  private changes = noChanges();

  /** The set of `list`'s ids. The same object is returned every time, changed in place. */
  of(list: readonly string[]): ReadonlySet<string> {
    if (list !== this.list) {
      if (!this.derive(list) && !this.follow(list)) {
        this.ids = new Set(list);
        this.changes = { ...noChanges(), all: true };
      }
      this.list = list;
    }
    return this.ids;
  }

  /** The ids ticked or unticked since the last call (`all` when the set was built afresh). */
  takeChanges(): TickChanges {
    const changes = this.changes;
    this.changes = noChanges();
    return changes;
  }

  /** Catches up in the size of the change when `list` was made from the list the set holds. */
  private derive(list: readonly string[]): boolean {
    const made = derivations.get(list);
    if (!made || made.from !== this.list) return false;
    for (const id of made.added) this.ids.add(id);
    if (made.removed !== null) this.ids.delete(made.removed);
    // One by one: a merge's batch can be too long to spread into a call's arguments.
    if (made.groups) for (const hash of made.groups) this.changes.groups.push(hash);
    else {
      for (const id of made.added) this.changes.ids.push(id);
      if (made.removed !== null) this.changes.ids.push(made.removed);
    }
    return this.ids.size === list.length;
  }

  private follow(list: readonly string[]): boolean {
    const old = this.list;
    if (list.length >= old.length) {
      for (let i = 0; i < old.length; i++) if (old[i] !== list[i]) return false;
      for (let i = old.length; i < list.length; i++) {
        this.ids.add(list[i]);
        this.changes.ids.push(list[i]);
      }
      return this.ids.size === list.length;
    }
    // Shorter: the old list with some ids taken out, in the same order.
    let j = 0;
    const gone: string[] = [];
    for (const id of old) {
      if (j < list.length && id === list[j]) j++;
      else gone.push(id);
    }
    if (j !== list.length) return false;
    for (const id of gone) {
      this.ids.delete(id);
      this.changes.ids.push(id);
    }
    return this.ids.size === list.length;
  }
}

/**
 * Lists made here from another list, with what changed: a tick set that holds the old list catches up
 * without walking the new one. Weak, so a list the root has dropped takes its record with it.
 */
const derivations = new WeakMap<
  readonly string[],
  { from: readonly string[]; added: readonly string[]; removed: string | null; groups: readonly string[] | null }
>();

/**
 * The ticked list followed by every pending id it does not hold yet; the same list when none is new.
 * `groups`, the hashes of the groups the ids belong to, are what a tick set then reports as changed
 * (else the ids themselves).
 */
export function withTicks(
  current: string[],
  held: ReadonlySet<string>,
  pending: readonly string[],
  groups: readonly string[] | null = null,
): string[] {
  const added = pending.filter((id) => !held.has(id));
  if (added.length === 0) return current;
  // concat copies the long list natively, far faster than spreading it.
  const next = current.concat(added);
  derivations.set(next, { from: current, added, removed: null, groups });
  return next;
}

/** The ticked list with `id` taken out when it holds it, else with `id` appended. */
export function toggled(current: string[], id: string): string[] {
  const held = current.includes(id);
  const next = held ? current.filter((other) => other !== id) : current.concat([id]);
  derivations.set(next, { from: current, added: held ? [] : [id], removed: held ? id : null, groups: null });
  return next;
}
