// Test helpers: duplicate groups, the shown groups and their summary worked out plainly (what the group
// list must match), a stand-in for the back end's scan on the fake shell, and a wait on a condition.
import { act, screen, within } from '@testing-library/react';
import { afterAll, beforeAll } from 'vitest';
import type { FakeShell } from '../../shell/fake';
import {
  extensionCategory,
  SORT_VALUE,
  wastedSpace,
  type DuplicateGroup,
  type SortKey,
  type Summary,
  type TypeFilter,
} from './model';

/** A group of `files` files named `{hash}-{n}`, all of `size_bytes`. */
export function group(hash: string, name: string, size_bytes: number, files: number): DuplicateGroup {
  return {
    hash,
    name,
    size: `${size_bytes} B`,
    size_bytes,
    files: Array.from({ length: files }, (_, i) => ({
      id: `${hash}-${i}`,
      path: `/${hash}/${i}/${name}`,
      date: '2024-05-01',
    })),
  };
}

/** The groups shown: filtered by category, then sorted stably (ties keep the order of first arrival). */
export function visibleGroups(groups: Iterable<DuplicateGroup>, filter: TypeFilter, sort: SortKey): DuplicateGroup[] {
  const shown: DuplicateGroup[] = [];
  for (const group of groups) if (filter === 'All' || extensionCategory(group.name) === filter) shown.push(group);
  const value = SORT_VALUE[sort];
  return shown.sort((a, b) => value(a) - value(b));
}

/** Copies beyond the first of every group, and the bytes they take. */
export function summarize(groups: readonly DuplicateGroup[]): Summary {
  let files = 0;
  let wastedBytes = 0;
  for (const group of groups) {
    files += Math.max(group.files.length - 1, 0);
    wastedBytes += wastedSpace(group);
  }
  return { files, wastedBytes };
}

interface Pending {
  args: Record<string, unknown>;
  /** The event subscriptions the shell held when the call arrived. */
  listening: string[];
  resolve: () => void;
  reject: (text: string) => void;
}

export interface ScanBackend {
  /** Every start_scan call, unanswered until the test answers it. */
  scans: Pending[];
  finishAll(): void;
}

/** start_scan stays unanswered until the test answers it; cancel_scan answers at once. */
export function scanBackend(shell: FakeShell): ScanBackend {
  const backend: ScanBackend = {
    scans: [],
    finishAll: () => backend.scans.forEach((s) => s.resolve()),
  };
  shell.on(
    'start_scan',
    (args) =>
      new Promise<null>((resolve, reject) => {
        const listening = ['scan-progress', 'duplicate-found'].filter((e) => shell.listenerCount(e) > 0);
        backend.scans.push({ args, listening, resolve: () => resolve(null), reject: (text) => reject(new Error(text)) });
      }),
  );
  shell.on('cancel_scan', () => null);
  return backend;
}

/** Waits for a condition, with a deadline, letting the fake shell's replies and React run meanwhile. */
export async function until(check: () => void, ms = 2000): Promise<void> {
  const deadline = Date.now() + ms;
  for (;;) {
    try {
      check();
      return;
    } catch (e) {
      if (Date.now() > deadline) throw e;
      await act(() => new Promise((resolve) => setTimeout(resolve, 2)));
    }
  }
}

/** jsdom lays nothing out; the result list needs a height to draw the rows in sight. Call at a file's top. */
export function giveListsAHeight(): void {
  const clientHeight = Object.getOwnPropertyDescriptor(Element.prototype, 'clientHeight')!;
  beforeAll(() => {
    Object.defineProperty(HTMLElement.prototype, 'clientHeight', { configurable: true, get: () => 600 });
  });
  afterAll(() => {
    delete (HTMLElement.prototype as { clientHeight?: number }).clientHeight;
    Object.defineProperty(Element.prototype, 'clientHeight', clientHeight);
  });
}

/** The drawn rows: "[name]" for a group, the path for a file, "*" for the original, "+" when ticked. */
export const drawnRows = () =>
  screen.queryAllByTestId(/group-row|file-row/).map((row) => {
    if (row.dataset.testid === 'group-row') return `[${row.firstChild!.textContent}]`;
    const box = within(row).getByRole('checkbox') as HTMLInputElement;
    return `${row.children[1].textContent}${row.textContent!.includes('Original') ? '*' : ''}${box.checked ? '+' : ''}`;
  });
