// What the results view shows, as plain functions of the groups received: categories, the type filter,
// the sort, the rows and the summary line.
import type { TickChange, TickLookup } from './ticks';

/** Payload of "scan-progress". */
export interface ScanProgress {
  scanned_files: number;
  scanned_folders: number;
  status: string;
  /** Folders whose listing failed and files whose hash failed; only the scan's last event has them. */
  failed_folders?: number;
  failed_files?: number;
}

/** One file of a duplicate group; the first of a group is the copy that is kept. */
export interface DuplicateFile {
  id: string;
  path: string;
  date: string;
}

/** Payload of "duplicate-found": every file of the group known so far. */
export interface DuplicateGroup {
  hash: string;
  name: string;
  size: string;
  size_bytes: number;
  files: DuplicateFile[];
  /** Which part of each file the group's fingerprint covers when not the whole ("" or absent: whole). */
  partial_match?: string;
}

export type ResultRow =
  | { type: 'header'; group: DuplicateGroup }
  | { type: 'file'; file: DuplicateFile; isOriginal: boolean; groupId: string };

export const CATEGORIES = ['Images', 'Videos', 'Audio', 'Documents', 'Archives', 'Others'] as const;
export type Category = (typeof CATEGORIES)[number];
export type TypeFilter = 'All' | Category;
export const TYPE_FILTERS: readonly TypeFilter[] = ['All', ...CATEGORIES];

export const typeFilterLabel = (filter: TypeFilter) => (filter === 'All' ? 'All Types' : filter);

export type SortKey = 'most_wasted' | 'least_wasted' | 'largest_file' | 'smallest_file';
export const SORT_KEYS: readonly SortKey[] = ['most_wasted', 'least_wasted', 'largest_file', 'smallest_file'];
export const SORT_LABELS: Record<SortKey, string> = {
  most_wasted: 'Most Wasted Space',
  least_wasted: 'Least Wasted Space',
  largest_file: 'Largest File Size',
  smallest_file: 'Smallest File Size',
};

const EXTENSIONS: Record<Exclude<Category, 'Others'>, readonly string[]> = {
  Images: ['jpg', 'jpeg', 'png', 'gif', 'webp', 'svg', 'bmp', 'heic'],
  Videos: ['mp4', 'webm', 'avi', 'mov', 'mkv'],
  Audio: ['mp3', 'wav', 'ogg', 'flac', 'm4a'],
  Documents: ['pdf', 'doc', 'docx', 'txt', 'rtf', 'xls', 'xlsx', 'ppt', 'pptx'],
  Archives: ['zip', 'rar', '7z', 'tar', 'gz'],
};
const CATEGORY_OF = new Map<string, Category>(
  Object.entries(EXTENSIONS).flatMap(([category, exts]) => exts.map((ext) => [ext, category as Category])),
);

/** The category of a file name by the text after its last "." (the whole name when it has none). */
export function extensionCategory(name: string): Category {
  const ext = name.slice(name.lastIndexOf('.') + 1).toLowerCase();
  return CATEGORY_OF.get(ext) ?? 'Others';
}

/**
 * How many groups have every file in `ids`: deleting `ids` would leave no copy of them. Groups only
 * grow, so a count taken when the ids were chosen never falls short of the count at deletion.
 */
export function fullGroupCount(groups: Iterable<DuplicateGroup>, ids: ReadonlySet<string>): number {
  let count = 0;
  for (const group of groups) if (group.files.length > 0 && group.files.every((file) => ids.has(file.id))) count++;
  return count;
}

/** Bytes that deleting every copy but the first would free. */
export const wastedSpace = (group: DuplicateGroup) => group.size_bytes * Math.max(group.files.length - 1, 0);

/** The sort's key of a group; larger keys come first for the "largest" orders. */
export const SORT_VALUE: Record<SortKey, (g: DuplicateGroup) => number> = {
  most_wasted: (g) => -wastedSpace(g),
  least_wasted: wastedSpace,
  largest_file: (g) => -g.size_bytes,
  smallest_file: (g) => g.size_bytes,
};

interface Entry {
  group: DuplicateGroup;
  /** Its rows: the header and one per file. Kept here so that laying out every row reads one object each. */
  rows: number;
  /** Position of first arrival; breaks ties of the sort. */
  arrival: number;
  key: number;
  /** The merge that last changed this entry. */
  touched: number;
  /** Whether the entry is among the shown groups (and counted in their summary). */
  shown: boolean;
  /** How many of its files are ticked. */
  ticked: number;
}

const byKeyThenArrival = (a: Entry, b: Entry) => a.key - b.key || a.arrival - b.arrival;
const copies = (group: DuplicateGroup) => Math.max(group.files.length - 1, 0);
const NO_TICKS: TickLookup = { has: () => false };

/**
 * Every group received (the latest form per hash, in first-arrival order) and the shown list for one
 * filter and sort, with its rows and summary, kept up to date as groups arrive. Its order is that of
 * all groups filtered by category, then sorted stably by `SORT_VALUE` (ties keep first arrival's order).
 *
 * A scan may deliver tens of thousands of groups and a merge comes every 500 ms, so a merge must cost
 * about what arrived, not what is shown: it sorts only the arrivals and merges them into the shown
 * order in place (from the back, in the array's own memory), lays out the rows again only from the first
 * place that changed, and changes the summary by what arrived. Fresh arrays the size of the list are
 * made only when the filter or the sort changes.
 *
 * Merged groups are taken in when the shown groups are next asked for (`show`, `rows`, `summary`), that
 * is during the render that follows the merge, which draws the new rows: rows drawn in between (a
 * scroll) still read the layout they were made from.
 *
 * It keeps the count of the shown groups' ticked files the same way: each group counts its own, a group
 * taken in counts its files, and a change of ticks (`ticksChanged`) finds the groups of the ids it names.
 * So neither a merge nor a click walks every group; only the ids themselves, in row order, do
 * (`tickedIds`), when asked.
 */
export class GroupList {
  private entries = new Map<string, Entry>();
  /** The entries holding each file id (in their latest form): one, or several when groups share an id. */
  private byFile = new Map<string, Entry | Entry[]>();
  private shownTicked = 0;
  /** Batches merged but not taken in yet. */
  private queued: (readonly DuplicateGroup[])[] = [];
  private merges = 0;
  private shownFor: { filter: TypeFilter; sort: SortKey } | null = null;
  /** The shown entries in order; changed in place by merges. */
  private order: Entry[] = [];
  /** starts[k] is the row of shown group k's header; starts[order.length] is the number of rows. */
  private starts = new Float64Array(1);
  private shownRows: RowIndex | null = null;
  private shownSummary: Summary = { files: 0, wastedBytes: 0 };
  /** Groups ever taken in; gives each its place of first arrival, also after others have gone. */
  private arrivals = 0;
  /** Files known to be deleted: never shown again, in whatever form their group comes back. */
  private gone = new Set<string>();
  /** Of those, the ones still to take out of the groups, at the next `show`. */
  private forgotten: string[] = [];

  /** `ticks` tells which files are ticked; `ticksChanged` must hear of every change of it. */
  constructor(private readonly ticks: TickLookup = NO_TICKS) {}

  /** Takes groups in arrival order: a known hash keeps its place, a new one goes last. */
  merge(arrived: readonly DuplicateGroup[]): void {
    if (arrived.length > 0) this.queued.push(arrived);
  }

  /**
   * Takes the files of `ids` out of the groups for good: they are known to be deleted. A group left
   * without files goes; every other file keeps its place and its tick. Done at the next `show`, which
   * rebuilds the shown list, so rows drawn before it still read the layout they were made from.
   */
  forget(ids: Iterable<string>): void {
    for (const id of ids)
      if (!this.gone.has(id)) {
        this.gone.add(id);
        this.forgotten.push(id);
      }
    if (this.forgotten.length > 0) this.shownFor = null;
  }

  /** Whether a file is known to be deleted. */
  isGone(id: string): boolean {
    return this.gone.has(id);
  }

  /** Shows the groups of `filter` in the order of `sort`; a change rebuilds the shown list. */
  show(filter: TypeFilter, sort: SortKey): void {
    this.takeIn();
    this.dropForgotten();
    if (this.shownFor?.filter === filter && this.shownFor.sort === sort) return;
    this.shownFor = { filter, sort };
    const value = SORT_VALUE[sort];
    const shown: Entry[] = [];
    let files = 0;
    let wastedBytes = 0;
    let ticked = 0;
    for (const entry of this.entries.values()) {
      entry.shown = filter === 'All' || extensionCategory(entry.group.name) === filter;
      if (!entry.shown) continue;
      entry.key = value(entry.group);
      files += copies(entry.group);
      wastedBytes += wastedSpace(entry.group);
      ticked += entry.ticked;
      shown.push(entry);
    }
    this.shownSummary = { files, wastedBytes };
    this.shownTicked = ticked;
    this.order = shown.sort(byKeyThenArrival);
    this.starts = new Float64Array(shown.length + 1);
    this.layOut(0);
  }

  /** The rows of the shown groups; the same object until they change. */
  rows(): RowIndex {
    this.takeIn();
    if (!this.shownRows) {
      const order = this.order;
      this.shownRows = new RowIndex([], { groupAt: (k) => order[k].group, groupCount: order.length, starts: this.starts });
    }
    return this.shownRows;
  }

  /** The summary of the shown groups; the same object until they change. */
  summary(): Summary {
    this.takeIn();
    return this.shownSummary;
  }

  /** How many files of the shown groups are ticked, as last drawn (a file counts once per group it is in). */
  tickedCount(): number {
    return this.shownTicked;
  }

  /**
   * Ids of the shown files that are ticked, in row order: what a deletion of the shown ticks sends.
   * Of the shown groups as last asked for, that is as last drawn, like `tickedCount`.
   */
  tickedIds(): string[] {
    const ids: string[] = [];
    for (const entry of this.order) {
      if (entry.ticked === 0) continue;
      const files = entry.group.files;
      for (let j = 0; j < files.length; j++) if (this.ticks.has(files[j].id)) ids.push(files[j].id);
    }
    return ids;
  }

  /** Follows a change of the ticks: costs the ids changed, whatever the number of groups. */
  ticksChanged(change: TickChange): void {
    this.count(change.added, 1);
    this.count(change.removed, -1);
  }

  private count(ids: readonly string[], by: number): void {
    for (let i = 0; i < ids.length; i++) {
      const held = this.byFile.get(ids[i]);
      if (held === undefined) continue;
      if (Array.isArray(held)) for (const entry of held) this.countIn(entry, by);
      else this.countIn(held, by);
    }
  }

  private countIn(entry: Entry, by: number): void {
    entry.ticked += by;
    if (entry.shown) this.shownTicked += by;
  }

  /** How many groups received have every file in `ids` (see `fullGroupCount`); of the groups as last shown. */
  fullGroups(ids: ReadonlySet<string>): number {
    if (ids.size === 0) return 0;
    // Taking the queued batches in here would change the layout behind the rows drawn.
    return fullGroupCount(Array.from(this.entries.values(), (entry) => entry.group), ids);
  }

  /** Takes the forgotten files out of the groups that hold them; the caller rebuilds the shown list. */
  private dropForgotten(): void {
    if (this.forgotten.length === 0) return;
    const holding = new Set<Entry>();
    for (const id of this.forgotten) {
      const held = this.byFile.get(id);
      if (held === undefined) continue;
      if (Array.isArray(held)) for (const entry of held) holding.add(entry);
      else holding.add(held);
    }
    this.forgotten = [];
    for (const entry of holding) {
      this.unmapFiles(entry);
      const files = entry.group.files.filter((file) => !this.gone.has(file.id));
      if (files.length === 0) {
        this.entries.delete(entry.group.hash);
        continue;
      }
      entry.group = { ...entry.group, files };
      entry.rows = 1 + files.length;
      this.mapFiles(entry);
    }
  }

  /** The group without the files known to be deleted (the same object when it holds none). */
  private withoutGone(group: DuplicateGroup): DuplicateGroup {
    if (this.gone.size === 0 || !group.files.some((file) => this.gone.has(file.id))) return group;
    return { ...group, files: group.files.filter((file) => !this.gone.has(file.id)) };
  }

  /** Takes in the merged batches. */
  private takeIn(): void {
    if (this.queued.length === 0) return;
    const batches = this.queued;
    this.queued = [];
    const merge = ++this.merges;
    const shown = this.shownFor;
    const value = shown ? SORT_VALUE[shown.sort] : null;
    const incoming: Entry[] = [];
    let replaced = false;
    let { files, wastedBytes } = this.shownSummary;
    for (const arrived of batches)
      for (let i = 0; i < arrived.length; i++) {
        const group = this.withoutGone(arrived[i]);
        // Every file of it deleted: the group went with its last file and does not come back.
        if (group.files.length === 0) continue;
        let entry = this.entries.get(group.hash);
        if (entry) {
          if (entry.shown) {
            files -= copies(entry.group);
            wastedBytes -= wastedSpace(entry.group);
            this.shownTicked -= entry.ticked;
            entry.shown = false;
            replaced ||= entry.touched !== merge;
          }
          this.unmapFiles(entry);
          entry.group = group;
          entry.rows = 1 + group.files.length;
        } else {
          const rows = 1 + group.files.length;
          entry = { group, rows, arrival: this.arrivals++, key: 0, touched: 0, shown: false, ticked: 0 };
          this.entries.set(group.hash, entry);
        }
        this.mapFiles(entry);
        if (entry.touched !== merge) {
          entry.touched = merge;
          if (shown && (shown.filter === 'All' || extensionCategory(group.name) === shown.filter)) incoming.push(entry);
        }
      }
    if (!value) return;
    for (const entry of incoming) {
      entry.key = value(entry.group);
      entry.shown = true;
      files += copies(entry.group);
      wastedBytes += wastedSpace(entry.group);
      this.shownTicked += entry.ticked;
    }
    this.shownSummary = { files, wastedBytes };
    incoming.sort(byKeyThenArrival);
    const from = Math.min(replaced ? this.drop(merge) : this.order.length, this.mergeIn(incoming));
    this.layOut(from);
  }

  /** Files the entry's group holds, and counts its ticked ones. */
  private mapFiles(entry: Entry): void {
    const files = entry.group.files;
    let ticked = 0;
    for (let j = 0; j < files.length; j++) {
      const id = files[j].id;
      const held = this.byFile.get(id);
      if (held === undefined) this.byFile.set(id, entry);
      else if (Array.isArray(held)) held.push(entry);
      else this.byFile.set(id, [held, entry]);
      if (this.ticks.has(id)) ticked++;
    }
    entry.ticked = ticked;
  }

  /** Undoes `mapFiles` for the entry's present group. */
  private unmapFiles(entry: Entry): void {
    const files = entry.group.files;
    for (let j = 0; j < files.length; j++) {
      const id = files[j].id;
      const held = this.byFile.get(id);
      if (held === entry) this.byFile.delete(id);
      else if (Array.isArray(held)) {
        const at = held.indexOf(entry);
        if (at >= 0) held.splice(at, 1);
        if (held.length === 1) this.byFile.set(id, held[0]);
      }
    }
    entry.ticked = 0;
  }

  /** Takes the entries changed in `merge` out of the order; gives the first place that changed. */
  private drop(merge: number): number {
    const order = this.order;
    let first = order.length;
    let w = 0;
    for (let i = 0; i < order.length; i++) {
      if (order[i].touched === merge) first = Math.min(first, i);
      else order[w++] = order[i];
    }
    order.length = w;
    return first;
  }

  /**
   * Merges sorted `incoming` into the order from the back; gives the first place that changed. Each
   * arrival finds its place by a binary search, and the entries after it move up as a block: a merge
   * compares what arrived, not every entry it moves.
   */
  private mergeIn(incoming: readonly Entry[]): number {
    const order = this.order;
    // order[0, end) holds the entries not moved yet; the slots from w on are final.
    let end = order.length;
    // Grown by pushing, which keeps spare room at the end: the order is not copied every merge.
    for (const entry of incoming) order.push(entry);
    let w = order.length;
    for (let j = incoming.length - 1; j >= 0; j--) {
      const entry = incoming[j];
      let lo = 0;
      let hi = end;
      while (lo < hi) {
        const mid = (lo + hi) >> 1;
        if (byKeyThenArrival(order[mid], entry) > 0) hi = mid;
        else lo = mid + 1;
      }
      for (let k = end - 1; k >= lo; k--) order[--w] = order[k];
      end = lo;
      order[--w] = entry;
    }
    return w;
  }

  /** Lays the rows out again from shown group `from` on (the rows before it have not moved). */
  private layOut(from: number): void {
    const order = this.order;
    let starts = this.starts;
    if (starts.length < order.length + 1) {
      // Grows by half again, so that a long scan reallocates the layout only now and then.
      const grown = new Float64Array(Math.max(order.length + 1, Math.ceil(starts.length * 1.5)));
      grown.set(starts.subarray(0, from + 1));
      starts = this.starts = grown;
    }
    let row = from === 0 ? 0 : starts[from];
    for (let k = from; k < order.length; k++) {
      starts[k] = row;
      row += order[k].rows;
    }
    starts[order.length] = row;
    this.shownRows = null;
  }
}

/**
 * The rows of the shown groups (each group's header, then its files), addressed by index without
 * building one object per row: only the rows in sight are ever asked for.
 */
export class RowIndex {
  readonly count: number;
  private readonly groupAt: (k: number) => DuplicateGroup;
  private readonly groupCount: number;
  /** starts[k] is the index of group k's header row; starts[groupCount] is the row count. */
  private readonly starts: Float64Array;

  /** The rows of `groups`, or of a layout the caller keeps (then `groups` is not read). */
  constructor(
    groups: readonly DuplicateGroup[],
    layout?: { groupAt: (k: number) => DuplicateGroup; groupCount: number; starts: Float64Array },
  ) {
    if (layout) {
      this.groupAt = layout.groupAt;
      this.groupCount = layout.groupCount;
      this.starts = layout.starts;
    } else {
      const starts = new Float64Array(groups.length + 1);
      let row = 0;
      groups.forEach((group, k) => {
        starts[k] = row;
        row += 1 + group.files.length;
      });
      starts[groups.length] = row;
      this.groupAt = (k) => groups[k];
      this.groupCount = groups.length;
      this.starts = starts;
    }
    this.count = this.starts[this.groupCount];
  }

  rowAt(index: number): ResultRow {
    let lo = 0;
    let hi = this.groupCount - 1;
    while (lo < hi) {
      const mid = (lo + hi + 1) >> 1;
      if (this.starts[mid] <= index) lo = mid;
      else hi = mid - 1;
    }
    const group = this.groupAt(lo);
    const offset = index - this.starts[lo];
    if (offset === 0) return { type: 'header', group };
    return { type: 'file', file: group.files[offset - 1], isOriginal: offset === 1, groupId: group.hash };
  }
}

export interface Summary {
  /** Copies beyond the first of every shown group. */
  files: number;
  wastedBytes: number;
}

/** Wasted space in MB with two decimals; "0 MB" when nothing is wasted. */
export const formatWasted = (bytes: number) => (bytes === 0 ? '0 MB' : `${(bytes / 1048576).toFixed(2)} MB`);

export const summaryLine = (s: Summary) =>
  `Found ${s.files} duplicate files. Wasted space: ${formatWasted(s.wastedBytes)}`;
