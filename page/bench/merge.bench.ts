// One merge tick of the results view late in a scan that finds 50,000 groups: the work between two
// frames when 1,000 groups (half new, half grown) arrived in the last 500 ms, and the work of choosing
// another filter or sort. Payloads are parsed from JSON, as the events deliver them.
// Run: npx vitest bench --run bench/
import { bench, describe } from 'vitest';
import { GroupList, type DuplicateGroup } from '../src/screens/results/model';
import { PendingBuffer } from '../src/screens/results/pending';
import { Ticks } from '../src/screens/results/ticks';

const TOTAL = 50_000;
const ARRIVING = 1_000;
const EXTS = ['jpg', 'pdf', 'mp4', 'zip', 'txt', 'bin'];

function makeGroup(n: number, files: number): DuplicateGroup {
  const name = `file-${n}.${EXTS[n % EXTS.length]}`;
  const group: DuplicateGroup = {
    hash: `hash-${n}`,
    name,
    size: '1.00 MB',
    size_bytes: 1000 + ((n * 7919) % 100_000),
    files: Array.from({ length: files }, (_, i) => ({
      id: `id-${n}-${i}`,
      path: `/Photos/2024/folder-${n % 500}/copy-${i}/${name}`,
      date: '2024-05-01',
    })),
  };
  return JSON.parse(JSON.stringify(group));
}

/**
 * The view's state before the tick: 49,000 groups merged and shown, every copy ticked, and the ticks heard
 * by the list as the view wires them.
 */
function viewState() {
  const ticks = new Ticks();
  const groups = new GroupList(ticks);
  ticks.listen((change) => groups.ticksChanged(change));
  const pending = new PendingBuffer();
  for (let n = 0; n < TOTAL - ARRIVING; n++) pending.add(makeGroup(n, 2 + (n % 3)));
  const batch = pending.take()!;
  groups.merge(batch.groups);
  ticks.add(batch.ticks);
  groups.show('All', 'most_wasted');
  groups.tickedCount();
  return { groups, ticks, pending };
}

const arriving = Array.from({ length: ARRIVING }, (_, k) =>
  k % 2 === 0 ? makeGroup(TOTAL - ARRIVING + k, 2) : makeGroup(k * 40, 5),
);

describe(`results view, ${TOTAL} groups`, () => {
  // Each run takes the state one tick further; the list grows by 500 groups a run, as in a real scan.
  const state = viewState();
  bench('merge tick: buffer, merge, ticks, rows, summary and the shown ticks\' count', () => {
    for (const g of arriving) state.pending.add(g);
    const batch = state.pending.take();
    if (batch) {
      state.groups.merge(batch.groups);
      state.ticks.add(batch.ticks);
    }
    state.groups.show('All', 'most_wasted');
    state.groups.rows();
    state.groups.summary();
    state.groups.tickedCount();
  });

  const other = viewState();
  let flip = false;
  bench('choosing another filter and sort', () => {
    flip = !flip;
    if (flip) other.groups.show('Images', 'largest_file');
    else other.groups.show('All', 'most_wasted');
    other.groups.rows();
    other.groups.summary();
    other.groups.tickedCount();
  });
});
