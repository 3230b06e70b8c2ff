// The results view: mounting it starts a scan of the entries ticked in the browser, shows its progress,
// gathers the duplicate groups as they arrive and ticks every copy but the first. The user then sorts,
// filters and changes the ticks; the root's remove button acts on the ticked files of the shown rows.
//
// Group events only fill a buffer; the groups and the ticks change at merges, at most once every
// 500 ms, so a fast scan does not re-render the list for every event. The ticks are the root's set,
// changed in place; the view keeps the count of the shown ones as they change and hands the root the
// ids themselves only when it asks (a deletion), so a merge costs what arrived, not what is ticked.
import { memo, useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { errorText } from '../shell';
import '../styles/results.css';
import {
  GroupList,
  SORT_KEYS,
  SORT_LABELS,
  TYPE_FILTERS,
  summaryLine,
  typeFilterLabel,
  type ScanProgress,
  type SortKey,
  type TypeFilter,
} from './results/model';
import { MenuButton } from './results/MenuButton';
import { PendingBuffer } from './results/pending';
import { perFrame, type PerFrame } from './results/perFrame';
import { ResultList } from './results/ResultList';
import { beginScan, type ScanRun } from './results/scanRun';
import type { Ticks } from './results/ticks';

export interface ScanResultsViewProps {
  provider: string;
  selectedFolders: string[];
  scanMode: 'fast' | 'deep';
  /** The root's ticks of the results: cleared when a scan starts, then changed here in place. */
  ticks: Ticks;
  /** Told how many files of the shown groups are ticked, whenever that changes. */
  setVisibleTickCount: (count: number) => void;
  /** Filled by the view while mounted: the ticked files of the shown groups, in row order. */
  visibleTicks?: { current: (() => string[]) | null };
  /** Filled by the view while mounted: how many of its groups have every file among given ids. */
  fullGroups?: { current: ((ids: readonly string[]) => number) | null };
  /** Filled by the view while mounted: takes files known to be deleted out of the groups for good. */
  dropDeleted?: { current: ((ids: readonly string[]) => void) | null };
}

export const MERGE_INTERVAL_MS = 500;

export const STOPPED_TEXT = 'Scan stopped: these are the duplicates found before the stop.';

const count = (n: unknown) => (typeof n === 'number' && Number.isFinite(n) && n > 0 ? n : 0);
const counted = (n: number, word: string) => `${n} ${n === 1 ? word : `${word}s`}`;

/** The line telling what the scan could not read, from its last progress event; empty when nothing failed. */
export function incompleteText(progress: ScanProgress): string {
  const folders = count(progress.failed_folders);
  const files = count(progress.failed_files);
  const parts = [folders && counted(folders, 'folder'), files && counted(files, 'file')].filter(Boolean);
  return parts.length === 0 ? '' : `${parts.join(' and ')} could not be read; the results may be incomplete. See View Logs.`;
}

const INITIAL_PROGRESS: ScanProgress = { scanned_files: 0, scanned_folders: 0, status: 'Initializing scan...' };
const SORT_CHOICES = SORT_KEYS.map((value) => ({ value, label: SORT_LABELS[value] }));
const TYPE_CHOICES = TYPE_FILTERS.map((value) => ({ value, label: typeFilterLabel(value) }));

// Memoised: the root re-renders whenever this view reports its visible ticks, which changes nothing here.
export const ScanResultsView = memo(function ScanResultsView(props: ScanResultsViewProps) {
  const { provider, selectedFolders, scanMode, ticks } = props;
  // The timer and the event handlers outlive a render; they reach the root through the latest setters.
  const setters = useRef(props);
  setters.current = props;

  // Every group received; `version` tells the memos below that it changed.
  const groups = useRef(new GroupList(ticks));
  const [version, setVersion] = useState(0);
  // Tells the rows that the ticks changed.
  const [tickVersion, setTickVersion] = useState(0);
  const [scanning, setScanning] = useState(true);
  const [progress, setProgress] = useState(INITIAL_PROGRESS);
  const [error, setError] = useState('');
  const [filter, setFilter] = useState<TypeFilter>('All');
  const [sort, setSort] = useState<SortKey>('most_wasted');
  const run = useRef<ScanRun | null>(null);
  // The progress line shows the newest event of each frame, not every event.
  const progressLine = useRef<PerFrame<ScanProgress> | null>(null);

  const fullGroups = props.fullGroups;
  useEffect(() => {
    if (!fullGroups) return;
    fullGroups.current = (ids) => groups.current.fullGroups(new Set(ids));
    return () => {
      fullGroups.current = null;
    };
  }, [fullGroups]);
  const dropDeleted = props.dropDeleted;
  useEffect(() => {
    if (!dropDeleted) return;
    dropDeleted.current = (ids) => {
      groups.current.forget(ids);
      setVersion((v) => v + 1);
    };
    return () => {
      dropDeleted.current = null;
    };
  }, [dropDeleted]);
  const visibleTicks = props.visibleTicks;
  useEffect(() => {
    if (!visibleTicks) return;
    visibleTicks.current = () => groups.current.tickedIds();
    return () => {
      visibleTicks.current = null;
    };
  }, [visibleTicks]);

  useEffect(
    () =>
      ticks.listen((change) => {
        groups.current.ticksChanged(change);
        setTickVersion((v) => v + 1);
      }),
    [ticks],
  );

  const foldersKey = JSON.stringify(selectedFolders);
  useEffect(() => {
    groups.current = new GroupList(ticks);
    setVersion((v) => v + 1);
    setScanning(true);
    setError('');
    setProgress(INITIAL_PROGRESS);
    ticks.clear();

    const pending = new PendingBuffer();
    const line = perFrame(setProgress);
    progressLine.current = line;
    let live = true;
    const merge = () => {
      const batch = pending.take();
      if (!batch) return;
      if (batch.groups.length > 0) {
        groups.current.merge(batch.groups);
        setVersion((v) => v + 1);
      }
      // A copy deleted while the scan still ran may come back in a grown group; it is not offered again.
      ticks.add(batch.ticks.filter((id) => !groups.current.isGone(id)));
    };

    const scan = beginScan({
      provider,
      selectedItems: selectedFolders,
      scanMode,
      onProgress: line.push,
      onGroup: (group) => pending.add(group),
    });
    run.current = scan;
    const timer = setInterval(merge, MERGE_INTERVAL_MS);
    scan.done.then(
      () => {
        if (!live) return;
        line.flush();
        merge();
        setScanning(false);
      },
      (e: unknown) => {
        if (!live) return;
        line.flush();
        merge();
        setScanning(false);
        setError(errorText(e) || 'Scan failed.');
      },
    );
    return () => {
      live = false;
      scan.leave();
      clearInterval(timer);
      line.cancel();
      run.current = null;
    };
    // selectedFolders is compared by content: the root may hand over an equal list anew.
  }, [provider, foldersKey, scanMode, ticks]);

  // The list keeps the shown groups, their rows and summary up to date as groups arrive.
  const rows = useMemo(() => {
    groups.current.show(filter, sort);
    return groups.current.rows();
  }, [version, filter, sort]);
  const summary = useMemo(() => groups.current.summary(), [rows]);
  // The set is changed in place; a new function tells the list that the ticks changed.
  const isTicked = useMemo(() => (id: string) => ticks.has(id), [ticks, tickVersion]);

  // Only the ticks of shown rows count: a hidden group's ticks stay but are neither counted nor deleted.
  // Read after the rows above took the merged groups in; told once the rows are drawn, so that the
  // footer's count is painted apart from the list (painting both at once repaints all between them).
  const visibleTickCount = groups.current.tickedCount();
  useEffect(() => {
    setters.current.setVisibleTickCount(visibleTickCount);
  }, [visibleTickCount]);

  const toggle = useCallback((id: string) => ticks.toggle(id), [ticks]);

  const stop = () => {
    run.current?.stop();
    // An event that came before the stop is shown before it, not after.
    progressLine.current?.flush();
    setProgress((p) => ({ ...p, status: 'Cancelling scan...' }));
  };

  const incomplete = incompleteText(progress);

  let body;
  if (rows.count > 0) body = <ResultList rows={rows} isTicked={isTicked} onToggle={toggle} />;
  else if (error) body = null;
  else if (scanning)
    body = (
      <div className="results-empty">
        <span className="results-spinner-large animate-spin" aria-hidden="true" />
        <p>Scanning for duplicates...</p>
      </div>
    );
  else
    body = (
      <div className="results-empty">
        <span className="results-party" aria-hidden="true">
          🎉
        </span>
        <p>No duplicates found in selected folders!</p>
      </div>
    );

  return (
    <div className="results-view" data-testid="scan-results">
      <div className="results-top">
        <div className="results-heading-area">
          <h2 className="results-heading">
            {scanning ? `Scanning Duplicates (${scanMode === 'fast' ? 'Fast' : 'Deep'})` : 'Review Duplicates'}
          </h2>
          <p className="results-summary" data-testid="results-summary">
            {scanning
              ? `${progress.status} | Files: ${progress.scanned_files} | Folders: ${progress.scanned_folders}`
              : summaryLine(summary)}
          </p>
          {error && (
            <p className="results-error" role="alert">
              {error}
            </p>
          )}
          {!scanning && progress.status === 'Scan cancelled.' && <p className="results-notice">{STOPPED_TEXT}</p>}
          {!scanning && incomplete && <p className="results-notice results-incomplete">{incomplete}</p>}
        </div>
        <div className="results-controls">
          <MenuButton choices={SORT_CHOICES} current={sort} onChoose={setSort} className="menu-sort" />
          <MenuButton choices={TYPE_CHOICES} current={filter} onChoose={setFilter} className="menu-type" />
          {scanning && (
            <>
              <span className="results-spinner animate-spin" aria-hidden="true" />
              <span className="results-scanning">Scanning...</span>
              <button type="button" className="mac-button results-stop" onClick={stop}>
                Stop Scan
              </button>
            </>
          )}
        </div>
      </div>
      <div className="results-columns">
        <span className="mac-list-header results-col-check" />
        <span className="mac-list-header results-col-path">File Path</span>
        <span className="mac-list-header results-col-date">Date Modified</span>
        <span className="mac-list-header results-col-status">Status</span>
      </div>
      <div className="results-body">{body}</div>
    </div>
  );
});
