// One scan run of the results view: its two subscriptions, the account look-up and the start_scan call.
//
// Only one scan runs at a time. Leaving the results view does not stop the back end's scan, so a new run
// may begin while the previous start_scan is still unanswered; the back end clears its cancel flag when
// a scan starts, so starting at once would leave the old scan running beside the new one, feeding its
// events into the new view. A new run therefore first sends cancel_scan and waits for the previous call
// to end. Events count only while this run's own start_scan is unanswered: the back end sends every
// event of a scan before its reply, so anything outside that span belongs to another scan.
import { connectionFor } from '../../store/connections';
import type { StoredConnection } from '../../types';
import { cancelScan, onDuplicateFound, onScanProgress, startScan } from './commands';
import type { DuplicateGroup, ScanProgress } from './model';

/** Settles when the newest start_scan call has ended; null while none is unanswered. */
let lastCall: Promise<void> | null = null;
/** Number of the newest run; an older run that has not reached start_scan yet never sends it. */
let newestRun = 0;

/** Resolves once no start_scan call of this page is unanswered. */
export async function previousScanEnded(): Promise<void> {
  while (lastCall) {
    const call = lastCall;
    await call;
    if (lastCall === call) lastCall = null;
  }
}

/** The service's stored record, completed for a command; null when there is none or it cannot be read. */
async function accountFor(provider: string): Promise<StoredConnection | null> {
  try {
    return await connectionFor(provider);
  } catch {
    return null;
  }
}

export interface ScanRunOptions {
  provider: string;
  selectedItems: readonly string[];
  scanMode: string;
  onProgress: (progress: ScanProgress) => void;
  onGroup: (group: DuplicateGroup) => void;
}

export interface ScanRun {
  /** Resolves when the scan has ended (or was stopped before it started); rejects with its failure. */
  done: Promise<void>;
  /** "Stop Scan": cancels the scan, or keeps it from starting when it has not been sent yet. */
  stop(): void;
  /** Leaving the view: ends both subscriptions; the back end's scan goes on unseen. */
  leave(): void;
}

const ignore = () => undefined;

export function beginScan(options: ScanRunOptions): ScanRun {
  const run = ++newestRun;
  let left = false;
  let stopped = false;
  let accepting = false;
  const mayStart = () => !left && !stopped && run === newestRun;

  // Both subscriptions are made before start_scan is sent, so no event of this scan is missed.
  const offProgress = onScanProgress((progress) => {
    if (accepting && !left) options.onProgress(progress);
  });
  const offGroups = onDuplicateFound((group) => {
    if (accepting && !left) options.onGroup(group);
  });

  const done = (async () => {
    while (lastCall) {
      if (!mayStart()) return;
      const previous = lastCall;
      await cancelScan();
      await previous;
      if (lastCall === previous) lastCall = null;
    }
    const authData = await accountFor(options.provider);
    if (!mayStart()) return;
    accepting = true;
    const call = startScan(options.provider, authData, options.selectedItems, options.scanMode);
    const ended = call.then(ignore, ignore);
    lastCall = ended;
    void ended.then(() => {
      if (lastCall === ended) lastCall = null;
    });
    try {
      await call;
    } finally {
      accepting = false;
    }
  })();

  return {
    done,
    stop() {
      stopped = true;
      void cancelScan();
    },
    leave() {
      left = true;
      offProgress();
      offGroups();
    },
  };
}
