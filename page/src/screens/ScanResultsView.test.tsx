import { act, render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { useLayoutEffect, useState } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeShell, type FakeShell } from '../shell/fake';
import { drawnRows, giveListsAHeight, group, scanBackend, until, type ScanBackend } from './results/fixtures';
import type { DuplicateGroup } from './results/model';
import { previousScanEnded } from './results/scanRun';
import { Ticks } from './results/ticks';
import { incompleteText, MERGE_INTERVAL_MS, ScanResultsView, STOPPED_TEXT } from './ScanResultsView';

const FOLDERS = [
  JSON.stringify({ id: '/Photos', name: 'Photos', is_folder: true, size_bytes: 0, modified: '' }),
  JSON.stringify({ id: '/Backup', name: 'Backup', is_folder: true, size_bytes: 0, modified: '' }),
];

let shell: FakeShell;
let backend: ScanBackend;
/** The root's ticks after each change the view made to them. */
let tickUpdates: string[][];
/** The root's side: the count of visible ticks it was last told, and the ids it would delete. */
let root: { ticks: Ticks | null; told: number; visible: { current: (() => string[]) | null } };

giveListsAHeight();

beforeEach(() => {
  // Only the merge timer is faked: the fake shell answers on real timers.
  vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval'] });
  // jsdom's frames run on the faked setInterval; here a frame comes after a real 16 ms.
  vi.stubGlobal('requestAnimationFrame', (frame: FrameRequestCallback) => setTimeout(() => frame(performance.now()), 16));
  vi.stubGlobal('cancelAnimationFrame', (id: number) => clearTimeout(id));
  shell = installFakeShell();
  backend = scanBackend(shell);
  tickUpdates = [];
  root = { ticks: null, told: -1, visible: { current: null } };
});

afterEach(async () => {
  backend.finishAll();
  await previousScanEnded();
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

interface HarnessProps {
  show?: boolean;
  provider?: string;
  mode?: 'fast' | 'deep';
}

/** The root's side of the view: the ticks, in the order ticked, and the count of visible ticks it is told. */
function Harness({ show = true, provider = 'Nextcloud', mode = 'deep' }: HarnessProps) {
  const [ticks] = useState(() => {
    const left = new Ticks();
    left.add(['left-over']);
    return (root.ticks = left);
  });
  const [, redraw] = useState(0);
  // Before the view's effects, which clear the ticks when the scan starts.
  useLayoutEffect(
    () =>
      ticks.listen(() => {
        tickUpdates.push(ticks.list());
        redraw((n) => n + 1);
      }),
    [ticks],
  );
  return (
    <>
      {show && (
        <ScanResultsView
          provider={provider}
          selectedFolders={FOLDERS}
          scanMode={mode}
          ticks={ticks}
          setVisibleTickCount={(n) => (root.told = n)}
          visibleTicks={root.visible}
        />
      )}
      <output data-testid="ticked">{ticks.list().join(' ')}</output>
    </>
  );
}

/** The visible ticks in row order, as a deletion would take them; the root was told their count. */
function visible(): string {
  const ids = root.visible.current?.() ?? [];
  expect(root.told).toBe(ids.length);
  return ids.join(' ');
}

/** Lets every reply the fake shell has queued come back. */
const settle = () => act(async () => {
  for (let i = 0; i < 20; i++) await new Promise((resolve) => setTimeout(resolve, 0));
});

const merge = (ms = MERGE_INTERVAL_MS) => act(() => vi.advanceTimersByTime(ms));
const emitGroup = (g: DuplicateGroup) => act(() => shell.emit('duplicate-found', g));
const text = (id: string) => screen.getByTestId(id).textContent;
const summary = () => text('results-summary');
const rows = drawnRows;
const fileRow = (path: string) => screen.getAllByTestId('file-row').find((r) => r.children[1].textContent === path)!;

async function startedScan(n = 1) {
  await until(() => expect(backend.scans).toHaveLength(n));
  return backend.scans[n - 1];
}

describe('starting a scan', () => {
  const record = { email: 'me@cloud', used: '1 GB', available: '1 GB', total: '2 GB', user_id: 'u1', accessToken: 'tok', expiresAt: 0 };

  it.each([
    ['a stored record, completed', { Nextcloud: record }, { ...record, userId: 'u1', usedPercent: 0, lastSync: '', refreshToken: null, expiresAt: null }],
    ['null without a record', { Dropbox: record }, null],
    ['null without a store', undefined, null],
  ])('subscribes first, then sends the ticked entries with %s', async (_, stored, authData) => {
    if (stored) shell.store.memory.qd_cloud_connections = stored;
    render(<Harness />);
    expect(screen.getByRole('heading').textContent).toBe('Scanning Duplicates (Deep)');
    expect(summary()).toBe('Initializing scan... | Files: 0 | Folders: 0');
    expect(screen.getByText('Scanning for duplicates...')).toBeTruthy();
    expect(text('ticked')).toBe(''); // the previous ticks are dropped at the start

    const scan = await startedScan();
    expect(scan.listening).toEqual(['scan-progress', 'duplicate-found']);
    expect(scan.args).toEqual({ provider: 'Nextcloud', authData, selectedItems: FOLDERS, scanMode: 'deep' });

    act(() => shell.emit('scan-progress', { scanned_files: 50, scanned_folders: 3, status: 'Scanning Photos' }));
    // Shown at the next frame.
    await until(() => expect(summary()).toBe('Scanning Photos | Files: 50 | Folders: 3'));
  });

  it('names the fast mode in its heading', async () => {
    render(<Harness mode="fast" />);
    expect(screen.getByRole('heading').textContent).toBe('Scanning Duplicates (Fast)');
    expect((await startedScan()).args.scanMode).toBe('fast');
  });
});

describe('merging', () => {
  it('changes the groups and the ticks only every 500 ms, once each, however many events came', async () => {
    render(<Harness />);
    await startedScan();
    tickUpdates = [];

    await emitGroup(group('a', 'a.jpg', 100, 2));
    for (let n = 2; n <= 40; n++) await emitGroup(group('b', 'b.jpg', 10, n)); // one group growing fast
    expect(rows()).toEqual([]);
    await merge(MERGE_INTERVAL_MS - 1);
    expect(rows()).toEqual([]);
    expect(tickUpdates).toEqual([]);

    await merge(1);
    expect(tickUpdates).toHaveLength(1);
    const copiesOfB = Array.from({ length: 39 }, (_, i) => `b-${i + 1}`);
    expect(text('ticked')).toBe(['a-1', ...copiesOfB].join(' '));
    expect(rows().slice(0, 4)).toEqual(['[b.jpg]', '/b/0/b.jpg*', '/b/1/b.jpg+', '/b/2/b.jpg+']);
    // Visible ticks come in row order: b (390 bytes wasted) sorts before a (100).
    expect(visible()).toBe([...copiesOfB, 'a-1'].join(' '));

    // Nothing pending: the next tick changes nothing.
    await merge();
    expect(tickUpdates).toHaveLength(1);
  });

  it('replaces a grown group where it stood and ticks only its new copies; a file unticked stays unticked', async () => {
    const user = userEvent.setup();
    render(<Harness />);
    await startedScan();

    await emitGroup(group('a', 'a.jpg', 100, 3));
    await emitGroup(group('b', 'b.jpg', 100, 3));
    await merge();
    expect(rows()).toEqual(['[a.jpg]', '/a/0/a.jpg*', '/a/1/a.jpg+', '/a/2/a.jpg+', '[b.jpg]', '/b/0/b.jpg*', '/b/1/b.jpg+', '/b/2/b.jpg+']);

    await user.click(fileRow('/a/1/a.jpg')); // untick a copy
    await user.click(within(fileRow('/a/0/a.jpg')).getByRole('checkbox')); // tick the original by hand
    expect(text('ticked')).toBe('a-2 b-1 b-2 a-0');

    // Both grow to four files; equal waste keeps the first-arrival order.
    await emitGroup(group('b', 'b.jpg', 100, 4));
    await emitGroup(group('a', 'a.jpg', 100, 4));
    await merge();
    expect(rows()).toEqual([
      '[a.jpg]', '/a/0/a.jpg*+', '/a/1/a.jpg', '/a/2/a.jpg+', '/a/3/a.jpg+',
      '[b.jpg]', '/b/0/b.jpg*', '/b/1/b.jpg+', '/b/2/b.jpg+', '/b/3/b.jpg+',
    ]);
    expect(text('ticked')).toBe('a-2 b-1 b-2 a-0 b-3 a-3');
    expect(visible()).toBe('a-0 a-2 a-3 b-1 b-2 b-3');
  });
});

describe('the ticks a deletion takes', () => {
  it('are the ticked files drawn, mid-scan too; the ids deleted leave the ticks and never come back', async () => {
    const user = userEvent.setup();
    render(<Harness />);
    await startedScan();
    await emitGroup(group('a', 'a.jpg', 100, 3));
    await emitGroup(group('b', 'b.jpg', 100, 2));
    await merge();
    expect(visible()).toBe('a-1 a-2 b-1');
    await user.click(fileRow('/a/2/a.jpg'));
    expect(visible()).toBe('a-1 b-1');

    // Arrived but not merged: not drawn, so neither counted nor taken.
    await emitGroup(group('c', 'c.jpg', 1000, 2));
    expect(visible()).toBe('a-1 b-1');
    await merge();
    expect(visible()).toBe('c-1 a-1 b-1');

    // The root takes the ids sent out of its ticks once the deletion succeeded.
    const sent = root.visible.current!();
    act(() => root.ticks!.remove(sent));
    expect(visible()).toBe('');
    expect(rows()).toEqual(['[c.jpg]', '/c/0/c.jpg*', '/c/1/c.jpg', '[a.jpg]', '/a/0/a.jpg*', '/a/1/a.jpg', '/a/2/a.jpg', '[b.jpg]', '/b/0/b.jpg*', '/b/1/b.jpg']);

    // a grows: only its new copy is ticked.
    await emitGroup(group('a', 'a.jpg', 100, 4));
    await merge();
    expect(visible()).toBe('a-3');
    expect(text('ticked')).toBe('a-3');
  });
});

describe('partial matches', () => {
  it('leaves the files of a partial match unticked and says which part matched after the size', async () => {
    render(<Harness />);
    const scan = await startedScan();
    await emitGroup({ ...group('p', 'p.zip', 3000, 2), partial_match: 'first_last_512k' });
    await emitGroup({ ...group('m', 'm.zip', 2000, 2), partial_match: 'first_1m' });
    await emitGroup({ ...group('w', 'w.jpg', 1000, 2), partial_match: '' });
    await emitGroup(group('s', 's.jpg', 500, 3));
    // Grown, still partial: its new copy is not ticked either.
    await emitGroup({ ...group('p', 'p.zip', 3000, 3), partial_match: 'first_last_512k' });
    act(() => scan.resolve());
    await until(() => expect(screen.getByRole('heading').textContent).toBe('Review Duplicates'));
    expect(rows()).toEqual([
      '[p.zip]', '/p/0/p.zip*', '/p/1/p.zip', '/p/2/p.zip',
      '[m.zip]', '/m/0/m.zip*', '/m/1/m.zip',
      '[w.jpg]', '/w/0/w.jpg*', '/w/1/w.jpg+',
      '[s.jpg]', '/s/0/s.jpg*', '/s/1/s.jpg+', '/s/2/s.jpg+',
    ]);
    const ends = screen.getAllByTestId('group-row').map((row) => row.lastElementChild!.textContent);
    expect(ends).toEqual(['3000 Bpartial match: first and last 512 KiB', '2000 Bpartial match: first 1 MiB', '1000 B', '500 B']);
    expect(screen.getAllByTestId('group-row')[0].querySelector('.result-group-size')!.textContent).toBe('3000 B');
    expect(text('ticked')).toBe('w-1 s-1 s-2');
    expect(visible()).toBe('w-1 s-1 s-2');
  });
});

describe('review', () => {
  it('sorts and filters; ticks of hidden groups stay but are not passed on', async () => {
    const user = userEvent.setup();
    render(<Harness />);
    const scan = await startedScan();
    await emitGroup(group('img', 'holiday.JPG', 1048576, 2));
    await emitGroup(group('doc', 'report.pdf', 524288, 4));
    act(() => scan.resolve());
    await until(() => expect(screen.getByRole('heading').textContent).toBe('Review Duplicates'));
    expect(screen.queryByRole('button', { name: 'Stop Scan' })).toBeNull();

    // Merged once when the scan ended; doc wastes 1.5 MB, img 1 MB.
    expect(rows().filter((r) => r.startsWith('['))).toEqual(['[report.pdf]', '[holiday.JPG]']);
    expect(summary()).toBe('Found 4 duplicate files. Wasted space: 2.50 MB');

    await user.click(screen.getByRole('button', { name: 'Most Wasted Space' }));
    await user.click(screen.getByRole('option', { name: 'Largest File Size' }));
    expect(screen.queryByRole('listbox')).toBeNull();
    expect(rows().filter((r) => r.startsWith('['))).toEqual(['[holiday.JPG]', '[report.pdf]']);

    await user.click(screen.getByRole('button', { name: 'All Types' }));
    await user.click(screen.getByRole('option', { name: 'Images' }));
    expect(rows()).toEqual(['[holiday.JPG]', '/img/0/holiday.JPG*', '/img/1/holiday.JPG+']);
    expect(summary()).toBe('Found 1 duplicate files. Wasted space: 1.00 MB');
    expect(visible()).toBe('img-1');
    expect(text('ticked')).toBe('img-1 doc-1 doc-2 doc-3');

    await user.click(screen.getByRole('button', { name: 'Images' }));
    const current = screen.getByRole('option', { selected: true });
    expect(current.textContent).toBe('Images');
    await user.click(screen.getByRole('option', { name: 'Audio' }));
    expect(screen.getByText('No duplicates found in selected folders!')).toBeTruthy();
    expect(summary()).toBe('Found 0 duplicate files. Wasted space: 0 MB');
    expect(visible()).toBe('');

    // A press outside an open list closes it without a choice.
    await user.click(screen.getByRole('button', { name: 'Audio' }));
    expect(screen.getByRole('listbox')).toBeTruthy();
    await user.click(screen.getByRole('heading'));
    expect(screen.queryByRole('listbox')).toBeNull();
    expect(screen.getByRole('button', { name: 'Audio' })).toBeTruthy();
  });

  it('says so when the scan found nothing', async () => {
    render(<Harness />);
    const scan = await startedScan();
    act(() => scan.resolve());
    await until(() => expect(screen.getByText('No duplicates found in selected folders!')).toBeTruthy());
    expect(summary()).toBe('Found 0 duplicate files. Wasted space: 0 MB');
  });

  it.each([
    ['No connection data provided', 'No connection data provided'],
    ['', 'Scan failed.'],
  ])('shows the failure %j in red and keeps the groups received', async (failure, shown) => {
    render(<Harness />);
    const scan = await startedScan();
    if (failure) await emitGroup(group('a', 'a.jpg', 10, 2));
    act(() => scan.reject(failure));
    await until(() => expect(screen.getByRole('alert').textContent).toBe(shown));
    expect(screen.getByRole('heading').textContent).toBe('Review Duplicates');
    expect(rows()).toEqual(failure ? ['[a.jpg]', '/a/0/a.jpg*', '/a/1/a.jpg+'] : []);
    // With an error and no group, the body stays empty.
    expect(screen.queryByText('No duplicates found in selected folders!')).toBeNull();
  });

  it('shows names, paths and failures from outside as text', async () => {
    const hostile = '</script><img src=x onerror=alert(1)>';
    const { container } = render(<Harness />);
    const scan = await startedScan();
    await emitGroup({
      hash: hostile,
      name: hostile,
      size: hostile,
      size_bytes: 1,
      files: [
        { id: hostile, path: hostile, date: hostile },
        { id: 'x', path: `/dir/${hostile}`, date: '' },
      ],
    });
    act(() => scan.reject(hostile));
    await until(() => expect(screen.getByRole('alert').textContent).toBe(hostile));
    expect(rows()).toEqual([`[${hostile}]`, `${hostile}*`, `/dir/${hostile}+`]);
    expect(container.querySelector('img')).toBeNull();
    // Each name and path is isolated, so direction marks in it cannot reorder the row around it.
    expect([...container.querySelectorAll('.isolated')].map((e) => e.textContent)).toEqual([
      hostile,
      hostile,
      `/dir/${hostile}`,
    ]);
    expect(container.innerHTML).not.toContain('<img');
  });
});

describe('a scan that could not read everything', () => {
  const TAIL = 'could not be read; the results may be incomplete. See View Logs.';
  it.each([
    [{}, ''],
    [{ failed_folders: 0, failed_files: 0 }, ''],
    [{ failed_folders: 1 }, `1 folder ${TAIL}`],
    [{ failed_folders: 3, failed_files: 0 }, `3 folders ${TAIL}`],
    [{ failed_files: 1 }, `1 file ${TAIL}`],
    [{ failed_files: 12 }, `12 files ${TAIL}`],
    [{ failed_folders: 1, failed_files: 1 }, `1 folder and 1 file ${TAIL}`],
    [{ failed_folders: 2, failed_files: 5 }, `2 folders and 5 files ${TAIL}`],
  ])('%o: %j', (counts, line) => {
    expect(incompleteText({ scanned_files: 0, scanned_folders: 0, status: 'Scan completed.', ...counts })).toBe(line);
  });

  it('shows the line of the last progress event above the list, beside the stopped line', async () => {
    render(<Harness />);
    const scan = await startedScan();
    await emitGroup(group('a', 'a.jpg', 10, 2));
    act(() =>
      shell.emit('scan-progress', { scanned_files: 9, scanned_folders: 2, status: 'Scan cancelled.', failed_folders: 1, failed_files: 2 }),
    );
    act(() => scan.resolve());
    await until(() => expect(screen.getByRole('heading').textContent).toBe('Review Duplicates'));
    const view = screen.getByTestId('scan-results');
    const lines = [STOPPED_TEXT, `1 folder and 2 files ${TAIL}`].map((line) => screen.getByText(line));
    // Both come before the list.
    for (const line of lines)
      expect(line.compareDocumentPosition(within(view).getByTestId('results-list')) & Node.DOCUMENT_POSITION_FOLLOWING).toBeTruthy();
  });
});

describe('stopping and one scan at a time', () => {
  it('Stop Scan cancels, shows "Cancelling scan..." until the next progress, then the review', async () => {
    const user = userEvent.setup();
    render(<Harness />);
    const scan = await startedScan();
    act(() => shell.emit('scan-progress', { scanned_files: 10, scanned_folders: 2, status: 'Scanning' }));
    await emitGroup(group('a', 'a.jpg', 10, 2));

    await user.click(screen.getByRole('button', { name: 'Stop Scan' }));
    expect(summary()).toBe('Cancelling scan... | Files: 10 | Folders: 2');
    await until(() => expect(shell.callsOf('cancel_scan')).toHaveLength(1));
    act(() => shell.emit('scan-progress', { scanned_files: 12, scanned_folders: 2, status: 'Scan cancelled.' }));
    await until(() => expect(summary()).toBe('Scan cancelled. | Files: 12 | Folders: 2'));

    expect(screen.queryByText(STOPPED_TEXT)).toBeNull(); // only once the scan has ended

    act(() => scan.resolve());
    await until(() => expect(screen.getByRole('heading').textContent).toBe('Review Duplicates'));
    expect(summary()).toBe('Found 1 duplicate files. Wasted space: 0.00 MB');
    expect(rows()).toEqual(['[a.jpg]', '/a/0/a.jpg*', '/a/1/a.jpg+']);
    expect(screen.getByText(STOPPED_TEXT)).toBeTruthy();
  });

  it.each([
    ['completed', 'Scan completed.', false],
    ['cancelled with nothing found', 'Scan cancelled.', true],
  ])('the review of a scan %s tells whether it was stopped', async (_, status, stopped) => {
    render(<Harness />);
    const scan = await startedScan();
    act(() => shell.emit('scan-progress', { scanned_files: 3, scanned_folders: 1, status }));
    act(() => scan.resolve());
    await until(() => expect(screen.getByRole('heading').textContent).toBe('Review Duplicates'));
    expect(screen.queryByText(STOPPED_TEXT) !== null).toBe(stopped);
    expect(screen.getByText('No duplicates found in selected folders!')).toBeTruthy();
  });

  it('a new scan first stops the previous one, and takes no event outside its own run', async () => {
    const { rerender } = render(<Harness />);
    const first = await startedScan();

    // Leaving the view ends its subscriptions but not the scan.
    rerender(<Harness show={false} />);
    await until(() => expect(shell.listenerCount('duplicate-found')).toBe(0));
    expect(shell.callsOf('cancel_scan')).toHaveLength(0);

    // Coming back while the first start_scan is unanswered: cancel, and wait for that scan to end.
    rerender(<Harness />);
    await until(() => {
      expect(shell.callsOf('cancel_scan')).toHaveLength(1);
      expect(shell.listenerCount('duplicate-found')).toBe(1);
    });
    await settle();
    expect(backend.scans).toHaveLength(1);

    // The first scan's last events reach the new view's subscriptions and are ignored.
    act(() => shell.emit('scan-progress', { scanned_files: 99, scanned_folders: 9, status: 'Scan cancelled.' }));
    await emitGroup(group('old', 'old.jpg', 10, 2));
    await merge();
    expect(summary()).toBe('Initializing scan... | Files: 0 | Folders: 0');
    expect(rows()).toEqual([]);

    act(() => first.resolve());
    const second = await startedScan(2);
    expect(second.args.selectedItems).toEqual(FOLDERS);
    await emitGroup(group('new', 'new.jpg', 10, 2));
    await merge();
    expect(rows()).toEqual(['[new.jpg]', '/new/0/new.jpg*', '/new/1/new.jpg+']);

    // After its reply, nothing more belongs to this run.
    act(() => second.resolve());
    await until(() => expect(screen.getByRole('heading').textContent).toBe('Review Duplicates'));
    await emitGroup(group('late', 'late.jpg', 10, 2));
    await merge();
    expect(rows()).toEqual(['[new.jpg]', '/new/0/new.jpg*', '/new/1/new.jpg+']);
    expect(text('ticked')).toBe('new-1');
  });

  it('Stop Scan while the previous scan is still ending keeps the new one from starting', async () => {
    const user = userEvent.setup();
    const { rerender } = render(<Harness />);
    const first = await startedScan();
    rerender(<Harness show={false} />);
    rerender(<Harness />);
    await until(() => expect(shell.callsOf('cancel_scan')).toHaveLength(1));

    await user.click(screen.getByRole('button', { name: 'Stop Scan' }));
    act(() => first.resolve());
    await until(() => expect(screen.getByRole('heading').textContent).toBe('Review Duplicates'));
    await settle();
    expect(backend.scans).toHaveLength(1);
    expect(shell.callsOf('cancel_scan')).toHaveLength(2);
  });
});
