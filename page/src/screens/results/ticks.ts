// The ticked files of the results, held by the root and changed in place. A scan can tick 100,000 copies,
// and a merge every 500 ms adds some: a list rebuilt at every change would cost what is ticked, so the
// ticks are one set, and whoever keeps a figure of them (the count of shown ticks) hears what changed.

/** What one change did: the ids that became ticked and those that stopped being ticked. */
export interface TickChange {
  added: readonly string[];
  removed: readonly string[];
}

export interface TickLookup {
  has(id: string): boolean;
}

export class Ticks implements TickLookup {
  private ids = new Set<string>();
  private listeners = new Set<(change: TickChange) => void>();

  has(id: string): boolean {
    return this.ids.has(id);
  }

  get size(): number {
    return this.ids.size;
  }

  /** The ticked ids in the order they were ticked. */
  list(): string[] {
    return [...this.ids];
  }

  /** Ticks every id of `ids` not ticked yet. */
  add(ids: Iterable<string>): void {
    const added: string[] = [];
    for (const id of ids)
      if (!this.ids.has(id)) {
        this.ids.add(id);
        added.push(id);
      }
    this.tell(added, []);
  }

  /** Unticks every id of `ids` that is ticked. */
  remove(ids: Iterable<string>): void {
    const removed: string[] = [];
    for (const id of ids) if (this.ids.delete(id)) removed.push(id);
    this.tell([], removed);
  }

  /** Unticks a ticked id, else ticks it (then it comes last in `list`). */
  toggle(id: string): void {
    if (this.ids.has(id)) this.remove([id]);
    else this.add([id]);
  }

  clear(): void {
    this.remove(this.list());
  }

  /** Calls `listener` after every change that changed something; gives the call that stops it. */
  listen(listener: (change: TickChange) => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  private tell(added: readonly string[], removed: readonly string[]): void {
    if (added.length === 0 && removed.length === 0) return;
    const change = { added, removed };
    for (const listener of [...this.listeners]) listener(change);
  }
}
