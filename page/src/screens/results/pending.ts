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
