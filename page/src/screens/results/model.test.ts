import { describe, expect, it } from 'vitest';
import {
  GroupList,
  RowIndex,
  extensionCategory,
  formatWasted,
  fullGroupCount,
  summaryLine,
  type DuplicateGroup,
  type SortKey,
  type TypeFilter,
} from './model';
import { group, summarize, visibleGroups } from './fixtures';
import { PendingBuffer } from './pending';
import { partialMatchNote } from './partialMatch';
import { Ticks } from './ticks';

/** A group list that follows `ticks`, as the view wires them. */
function listOf(ticks: Ticks): GroupList {
  const list = new GroupList(ticks);
  ticks.listen((change) => list.ticksChanged(change));
  return list;
}

/** The ticked files of `shown`, in row order: what a full pass over the shown groups gives. */
const tickedIn = (shown: readonly DuplicateGroup[], ticks: Ticks) =>
  shown.flatMap((g) => g.files.map((f) => f.id).filter((id) => ticks.has(id)));

/** The visible ticks as a deletion takes them, and the count shown beside them. */
function visibleTicks(list: GroupList): string[] {
  const ids = list.tickedIds();
  expect(list.tickedCount()).toBe(ids.length);
  return ids;
}

describe('categories', () => {
  it.each([
    ['photo.JPG', 'Images'],
    ['scan.heic', 'Images'],
    ['clip.mkv', 'Videos'],
    ['song.m4a', 'Audio'],
    ['report.pptx', 'Documents'],
    ['backup.tar.gz', 'Archives'],
    ['disk.7z', 'Archives'],
    ['README', 'Others'],
    ['notes.', 'Others'],
    ['jpg', 'Images'], // no dot: the whole name is taken as the extension
    ['movie.mp4.part', 'Others'],
  ])('%s is %s', (name, category) => {
    expect(extensionCategory(name)).toBe(category);
  });
});

describe('shown groups and summary', () => {
  // Arrival order a..f. Wasted: a 300 (3 files of 150), b 300 (2 files of 300), c 0 (one file),
  // d 1572864, e 100, f 300 (4 files of 100).
  const groups: DuplicateGroup[] = [
    group('a', 'a.jpg', 150, 3),
    group('b', 'b.png', 300, 2),
    group('c', 'c.txt', 500, 1),
    group('d', 'd.mp4', 1572864, 2),
    group('e', 'e.zip', 100, 2),
    group('f', 'f.gif', 100, 4),
  ];

  it.each<[SortKey, TypeFilter, string, string]>([
    ['most_wasted', 'All', 'd a b f e c', 'Found 8 duplicate files. Wasted space: 1.50 MB'],
    ['least_wasted', 'All', 'c e a b f d', 'Found 8 duplicate files. Wasted space: 1.50 MB'],
    ['largest_file', 'All', 'd c b a e f', 'Found 8 duplicate files. Wasted space: 1.50 MB'],
    ['smallest_file', 'All', 'e f a b c d', 'Found 8 duplicate files. Wasted space: 1.50 MB'],
    ['most_wasted', 'Images', 'a b f', 'Found 6 duplicate files. Wasted space: 0.00 MB'],
    ['smallest_file', 'Images', 'f a b', 'Found 6 duplicate files. Wasted space: 0.00 MB'],
    ['most_wasted', 'Videos', 'd', 'Found 1 duplicate files. Wasted space: 1.50 MB'],
    ['most_wasted', 'Documents', 'c', 'Found 0 duplicate files. Wasted space: 0 MB'],
    ['most_wasted', 'Audio', '', 'Found 0 duplicate files. Wasted space: 0 MB'],
  ])('%s under %s: %s', (sort, filter, order, line) => {
    const shown = visibleGroups(groups, filter, sort);
    expect(shown.map((g) => g.hash).join(' ')).toBe(order);
    expect(summaryLine(summarize(shown))).toBe(line);
  });

  it.each([
    [0, '0 MB'],
    [1572864, '1.50 MB'],
    [1048576 * 1024 * 3, '3072.00 MB'],
  ])('wasted %d bytes reads %s', (bytes, text) => {
    expect(formatWasted(bytes)).toBe(text);
  });
});

describe('rows', () => {
  it('lists each group header and its files, the first file as the original', () => {
    const rows = new RowIndex([group('x', 'x.jpg', 1, 2), group('y', 'y.jpg', 1, 3)]);
    expect(rows.count).toBe(7);
    const shape = Array.from({ length: rows.count }, (_, i) => {
      const row = rows.rowAt(i);
      return row.type === 'header' ? `[${row.group.hash}]` : `${row.file.id}${row.isOriginal ? '*' : ''}@${row.groupId}`;
    });
    expect(shape).toEqual(['[x]', 'x-0*@x', 'x-1@x', '[y]', 'y-0*@y', 'y-1@y', 'y-2@y']);
  });

  it('has no rows without groups', () => {
    const rows = new RowIndex([]);
    expect(rows.count).toBe(0);
  });
});

/** Every row as text: "[hash]" for a header, "id*@hash" for the original, "id@hash" for a copy. */
const rowShapes = (rows: RowIndex) =>
  Array.from({ length: rows.count }, (_, i) => {
    const row = rows.rowAt(i);
    return row.type === 'header' ? `[${row.group.hash}]` : `${row.file.id}${row.isOriginal ? '*' : ''}@${row.groupId}`;
  });

const groupShapes = (rows: RowIndex) =>
  Array.from({ length: rows.count }, (_, i) => rows.rowAt(i)).flatMap((row) =>
    row.type === 'header' ? [`${row.group.hash}:${row.group.files.length}`] : [],
  );

describe('group list kept sorted across merges', () => {
  it('always shows, and reports as ticked, what a full pass over every group in arrival order gives', () => {
    // A small deterministic random walk: new groups, grown groups, changes of filter and sort, and
    // ticks added, removed in a few places, or handed over in another order.
    let seed = 7;
    const random = (n: number) => {
      seed = (seed * 1103515245 + 12345) % 2147483648;
      return seed % n;
    };
    const names = ['a.jpg', 'b.pdf', 'c.mp4', 'd.zip', 'e'];
    const latest = new Map<string, DuplicateGroup>();
    const ticks = new Ticks();
    const list = listOf(ticks);
    const sorts: SortKey[] = ['most_wasted', 'least_wasted', 'largest_file', 'smallest_file'];
    const filters: TypeFilter[] = ['All', 'Images', 'Documents', 'Others'];
    let sort: SortKey = 'most_wasted';
    let filter: TypeFilter = 'All';
    for (let step = 0; step < 200; step++) {
      if (random(10) === 0) sort = sorts[random(sorts.length)];
      if (random(10) === 0) filter = filters[random(filters.length)];
      const arrived = new Map<string, DuplicateGroup>();
      for (let k = random(6); k > 0; k--) {
        const hash = `h${random(40)}`;
        const before = latest.get(hash);
        // Sizes from a short list, so that ties are common.
        const grown = before
          ? group(hash, before.name, before.size_bytes, before.files.length + 1 + random(2))
          : group(hash, names[random(names.length)], [10, 20, 30][random(3)], 2);
        latest.set(hash, grown);
        arrived.set(hash, grown);
      }
      list.merge([...arrived.values()]);
      const expected = visibleGroups(latest.values(), filter, sort);
      list.show(filter, sort);
      expect(groupShapes(list.rows())).toEqual(expected.map((g) => `${g.hash}:${g.files.length}`));
      expect(rowShapes(list.rows())).toEqual(rowShapes(new RowIndex(expected)));
      expect(list.summary()).toEqual(summarize(expected));

      const copies = [...arrived.values()].flatMap((g) => g.files.slice(1).map((f) => f.id));
      const change = random(5);
      if (change === 0) ticks.remove(ticks.list().filter(() => random(4) === 0));
      else if (change === 1) {
        // Everything unticked, then some ticked again in another order.
        const before = ticks.list();
        ticks.clear();
        ticks.add(before.reverse().filter(() => random(2) === 0));
      } else ticks.add(copies.filter(() => random(3) !== 0));
      expect(visibleTicks(list)).toEqual(tickedIn(expected, ticks));
    }
  });

  it('keeps rows, summary and visible ticks equal to a full pass while batches pile up between renders', () => {
    // As the view drives it: several merges may come before the next render reads the list, and the
    // ticks change through the view's own edits (a merge's ticks, a click) as well as the root's.
    let seed = 11;
    const random = (n: number) => {
      seed = (seed * 1103515245 + 12345) % 2147483648;
      return (seed >>> 12) % n; // the low bits of this generator repeat too soon
    };
    const names = ['a.jpg', 'b.pdf', 'c.mp4', 'd.zip', 'e'];
    const latest = new Map<string, DuplicateGroup>();
    const ticks = new Ticks();
    const list = listOf(ticks);
    const sorts: SortKey[] = ['most_wasted', 'least_wasted', 'largest_file', 'smallest_file'];
    const filters: TypeFilter[] = ['All', 'Images', 'Others'];
    let sort: SortKey = 'least_wasted';
    let filter: TypeFilter = 'All';
    // What is ticked, kept apart from the set under test.
    const held = new Set<string>();
    for (let step = 0; step < 300; step++) {
      const arrived = new Map<string, DuplicateGroup>();
      for (let k = random(8); k > 0; k--) {
        const hash = `h${random(60)}`;
        const before = latest.get(hash);
        const grown = before
          ? group(hash, before.name, before.size_bytes, before.files.length + random(2))
          : group(hash, names[random(names.length)], [10, 20, 30][random(3)], 1 + random(3));
        latest.set(hash, grown);
        arrived.set(hash, grown);
      }
      const batch = [...arrived.values()];
      list.merge(batch);
      // The deletion may read the list after the merge but before the render has taken it in: it
      // gets the groups as drawn, with the ticks as they stand.
      if (random(3) === 0) {
        const drawn = list.tickedIds();
        expect(list.tickedCount()).toBe(drawn.length);
        expect(drawn.every((id) => held.has(id))).toBe(true);
      }
      const copies = batch.flatMap((g) => g.files.slice(1).map((f) => f.id));
      ticks.add(copies);
      for (const id of copies) held.add(id);
      if (random(4) === 0) continue; // no render before the next merge
      if (random(12) === 0) sort = sorts[random(sorts.length)];
      if (random(12) === 0) filter = filters[random(filters.length)];
      const click = random(3);
      const all = [...latest.values()].flatMap((g) => g.files.map((f) => f.id));
      if (click === 0 && all.length > 0) {
        const id = all[random(all.length)];
        ticks.toggle(id);
        if (!held.delete(id)) held.add(id);
      } else if (click === 1 && held.size > 0 && random(5) === 0) {
        // A deletion: the ids sent leave the ticks.
        const sent = [...held].filter(() => random(3) === 0);
        ticks.remove(sent);
        for (const id of sent) held.delete(id);
      }

      list.show(filter, sort);
      const expected = visibleGroups(latest.values(), filter, sort);
      expect(rowShapes(list.rows())).toEqual(rowShapes(new RowIndex(expected)));
      expect(list.summary()).toEqual(summarize(expected));
      expect(ticks.list().sort()).toEqual([...held].sort());
      expect(visibleTicks(list)).toEqual(tickedIn(expected, ticks));
    }
  });

  it('gives the ticks of groups that a filter hid at the last call once they are shown again', () => {
    const groups = [group('p', 'p.pdf', 30, 3), group('i', 'i.jpg', 20, 2), group('q', 'q.pdf', 10, 2)];
    const ticks = new Ticks();
    const list = listOf(ticks);
    list.merge(groups);
    ticks.add(groups.flatMap((g) => g.files.slice(1).map((f) => f.id)));
    list.show('All', 'most_wasted');
    expect(visibleTicks(list)).toEqual(['p-1', 'p-2', 'i-1', 'q-1']);
    list.show('Images', 'most_wasted');
    expect(visibleTicks(list)).toEqual(['i-1']);
    // A hidden group's ticks change while it is hidden.
    ticks.toggle('q-1');
    ticks.toggle('q-0');
    expect(visibleTicks(list)).toEqual(['i-1']);
    list.show('All', 'least_wasted');
    expect(visibleTicks(list)).toEqual(['q-0', 'i-1', 'p-1', 'p-2']);
  });

  it('counts the ticks of a merge whose groups the render has not taken in yet, and a tick between', () => {
    const ticks = new Ticks();
    const list = listOf(ticks);
    list.show('All', 'most_wasted');
    list.merge([group('a', 'a.jpg', 10, 3)]);
    ticks.add(['a-1', 'a-2']);
    // Not drawn yet: neither counted nor deleted.
    expect(visibleTicks(list)).toEqual([]);
    list.rows();
    expect(visibleTicks(list)).toEqual(['a-1', 'a-2']);

    // The group grows; before the render takes the new form in, a copy of the old form is unticked and
    // a new copy ticked: the old form counts the one, the new form both.
    list.merge([group('a', 'a.jpg', 10, 4)]);
    ticks.toggle('a-1');
    ticks.add(['a-3']);
    expect(visibleTicks(list)).toEqual(['a-2']);
    list.rows();
    expect(visibleTicks(list)).toEqual(['a-2', 'a-3']);
  });

  it('counts a file held by two groups in each, as a pass over the rows does', () => {
    const shared = (hash: string, files: number) => {
      const g = group(hash, `${hash}.jpg`, 10, files);
      return { ...g, files: [...g.files, { id: 'both', path: '/both', date: '' }] };
    };
    const ticks = new Ticks();
    const list = listOf(ticks);
    list.merge([shared('a', 2), shared('b', 2)]);
    list.show('All', 'most_wasted');
    ticks.add(['both', 'a-1']);
    expect(visibleTicks(list)).toEqual(['a-1', 'both', 'both']);
    // b's latest form no longer holds it.
    list.merge([group('b', 'b.jpg', 10, 4)]);
    list.rows();
    expect(visibleTicks(list)).toEqual(['a-1', 'both']);
    ticks.remove(['both']);
    expect(visibleTicks(list)).toEqual(['a-1']);
    ticks.add(['both']);
    expect(visibleTicks(list)).toEqual(['a-1', 'both']);
  });

  it('gives the same rows until something changes', () => {
    const list = new GroupList();
    list.merge([group('a', 'a.jpg', 1, 2)]);
    list.show('All', 'most_wasted');
    const first = list.rows();
    list.show('All', 'most_wasted');
    expect(list.rows()).toBe(first);
    list.merge([group('b', 'b.jpg', 1, 2)]);
    expect(list.rows()).not.toBe(first);
  });
});

describe('ticks', () => {
  it('keep the order ticked and tell each change that changed something, with what it changed', () => {
    const ticks = new Ticks();
    const told: string[] = [];
    const stop = ticks.listen(({ added, removed }) => told.push(`+${added.join(',')} -${removed.join(',')}`));
    ticks.add(['a', 'b', 'c']);
    ticks.add(['b', 'd', 'd']); // only the new ones, once each
    ticks.add(['a']); // nothing new: not told
    ticks.remove(['b', 'x']);
    ticks.toggle('a'); // ticked: unticks
    ticks.toggle('a'); // comes back last
    expect(ticks.list()).toEqual(['c', 'd', 'a']);
    ticks.clear();
    ticks.clear(); // nothing left: not told
    stop();
    ticks.add(['z']);
    expect(told).toEqual(['+a,b,c -', '+d -', '+ -b', '+ -a', '+a -', '+ -c,d,a']);
    expect(ticks.list()).toEqual(['z']);
    expect(ticks.size).toBe(1);
  });
});

describe('groups left without a copy', () => {
  // a: a-0 a-1 a-2; b: b-0 b-1; c: c-0 c-1 c-2 c-3.
  const groups = [group('a', 'a.jpg', 10, 3), group('b', 'b.jpg', 10, 2), group('c', 'c.jpg', 10, 4)];
  it.each<[string, string[], number]>([
    ['nothing ticked', [], 0],
    ['every copy but the first', ['a-1', 'a-2', 'b-1', 'c-1', 'c-2', 'c-3'], 0],
    ['all but one file of each', ['a-0', 'a-1', 'b-1', 'c-0', 'c-2', 'c-3'], 0],
    ['one whole group', ['a-1', 'a-2', 'b-0', 'b-1', 'c-1'], 1],
    ['several whole groups', ['a-0', 'a-1', 'a-2', 'b-1', 'c-0', 'c-1', 'c-2', 'c-3'], 2],
    ['every file', ['a-0', 'a-1', 'a-2', 'b-0', 'b-1', 'c-0', 'c-1', 'c-2', 'c-3'], 3],
    ['ids of no group', ['x-0', 'x-1'], 0],
  ])('%s: %i', (_, ids, count) => {
    expect(fullGroupCount(groups, new Set(ids))).toBe(count);
    const list = new GroupList();
    list.merge(groups);
    list.show('All', 'most_wasted');
    expect(list.fullGroups(new Set(ids))).toBe(count);
  });

  it('counts a group by its latest form: one grown since no longer counts', () => {
    const list = new GroupList();
    list.merge([group('a', 'a.jpg', 10, 2)]);
    list.show('All', 'most_wasted');
    const ids = new Set(['a-0', 'a-1']);
    expect(list.fullGroups(ids)).toBe(1);
    list.merge([group('a', 'a.jpg', 10, 3)]);
    list.rows();
    expect(list.fullGroups(ids)).toBe(0);
  });
});

describe('copies known to be deleted', () => {
  // a: a-0..a-3 (30 bytes each), b: b-0 b-1 (20), c: c-0 c-1 (10); every copy but the first ticked.
  function reviewed() {
    const ticks = new Ticks();
    const list = listOf(ticks);
    const groups = [group('a', 'a.jpg', 30, 4), group('b', 'b.jpg', 20, 2), group('c', 'c.jpg', 10, 2)];
    list.merge(groups);
    ticks.add(groups.flatMap((g) => g.files.slice(1).map((f) => f.id)));
    list.show('All', 'most_wasted');
    return { ticks, list };
  }

  it('leave their groups, a group with nothing left goes, and every other file keeps its place and tick', () => {
    const { ticks, list } = reviewed();
    const drawn = list.rows();
    // The user had ticked b's original too; a-1, a-3 and all of b were deleted before the failure.
    ticks.add(['b-0']);
    const deleted = ['a-1', 'a-3', 'b-0', 'b-1'];
    ticks.remove(deleted);
    list.forget(deleted);
    // Rows drawn before the next render still read the layout they were made from.
    expect(rowShapes(drawn)).toEqual(['[a]', 'a-0*@a', 'a-1@a', 'a-2@a', 'a-3@a', '[b]', 'b-0*@b', 'b-1@b', '[c]', 'c-0*@c', 'c-1@c']);

    list.show('All', 'most_wasted');
    expect(rowShapes(list.rows())).toEqual(['[a]', 'a-0*@a', 'a-2@a', '[c]', 'c-0*@c', 'c-1@c']);
    expect(list.summary()).toEqual({ files: 2, wastedBytes: 40 });
    expect(visibleTicks(list)).toEqual(['a-2', 'c-1']);
    expect(list.fullGroups(new Set(['c-0', 'c-1']))).toBe(1);
    expect(deleted.every((id) => list.isGone(id))).toBe(true);
    expect(list.isGone('a-2')).toBe(false);
  });

  it('never come back when their group arrives again, grown or not, and a new group sorts after the old', () => {
    const { ticks, list } = reviewed();
    list.forget(['a-1', 'b-0', 'b-1']);
    list.show('All', 'least_wasted');
    // The scan sends a and b again: a grown by a-4, b unchanged; then d ties with c (both 10 bytes wasted).
    list.merge([group('a', 'a.jpg', 30, 5), group('b', 'b.jpg', 20, 2), group('d', 'd.jpg', 10, 2)]);
    list.show('All', 'least_wasted');
    expect(rowShapes(list.rows())).toEqual([
      '[c]', 'c-0*@c', 'c-1@c', '[d]', 'd-0*@d', 'd-1@d', '[a]', 'a-0*@a', 'a-2@a', 'a-3@a', 'a-4@a',
    ]);
    expect(list.summary()).toEqual({ files: 5, wastedBytes: 110 });
    // a-1 is still in the ticks here, but no row offers it.
    expect(ticks.has('a-1')).toBe(true);
    expect(visibleTicks(list)).toEqual(['c-1', 'a-2', 'a-3']);
  });
});

describe('partial matches', () => {
  const partial = (kind: string | undefined) => ({ ...group('p', 'p.zip', 2097152, 3), partial_match: kind });
  it.each<[string | undefined, string, string[]]>([
    [undefined, '', ['p-1', 'p-2']],
    ['', '', ['p-1', 'p-2']],
    ['first_last_512k', 'partial match: first and last 512 KiB', []],
    ['first_1m', 'partial match: first 1 MiB', []],
  ])('kind %j: note %j, pre-ticked %j', (kind, note, ticks) => {
    expect(partialMatchNote(partial(kind))).toBe(note);
    const pending = new PendingBuffer();
    pending.add(partial(kind));
    expect(pending.take()).toEqual({ groups: [partial(kind)], ticks });
  });
});
