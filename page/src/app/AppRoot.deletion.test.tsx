// The review after a deletion that failed part way: the root, the real results view and the real
// deletion dialog on the fake shell; only the browser and the scan type dialog are stand-ins.
import { act, render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { drawnRows, giveListsAHeight, group, scanBackend, until, type ScanBackend } from '../screens/results/fixtures';
import { previousScanEnded } from '../screens/results/scanRun';
import { installFakeShell, type FakeShell } from '../shell/fake';
import { AppRoot } from './AppRoot';

vi.mock('../screens/FileBrowser', () => ({
  FileBrowser: (p: { setSelectedFolders: (v: string[]) => void }) => (
    <button onClick={() => p.setSelectedFolders(['{"id":"f0"}', '{"id":"f1"}'])}>tick folders</button>
  ),
}));
vi.mock('../dialogs/ScanTypeDialog', () => ({
  ScanTypeDialog: (p: { isOpen: boolean; onConfirm: (m: 'fast' | 'deep') => void }) =>
    p.isOpen ? <button onClick={() => p.onConfirm('fast')}>Start fast scan</button> : null,
}));

giveListsAHeight();

let shell: FakeShell;
let backend: ScanBackend;
beforeEach(() => {
  shell = installFakeShell();
  backend = scanBackend(shell);
  shell.on('get_logs', () => []);
  shell.on('log_frontend_action', () => null);
});
afterEach(async () => {
  backend.finishAll();
  await previousScanEnded();
});

const button = (name: string | RegExp) => screen.getByRole('button', { name });
const rows = drawnRows;

/**
 * A scan of two groups under review: a (a-0..a-3, 30 bytes each) and b (b-0, b-1, 10 bytes); finished
 * unless told otherwise.
 */
async function review(user: ReturnType<typeof userEvent.setup>, finish = true) {
  render(<AppRoot />);
  await user.click(button('Next'));
  await user.click(button('tick folders'));
  await user.click(button('Scan for Duplicates'));
  await user.click(button('Start fast scan'));
  await until(() => expect(backend.scans).toHaveLength(1));
  act(() => {
    shell.emit('duplicate-found', group('a', 'a.jpg', 30, 4));
    shell.emit('duplicate-found', group('b', 'b.jpg', 10, 2));
  });
  if (finish) {
    backend.finishAll();
    await until(() => expect(screen.getByRole('heading').textContent).toBe('Review Duplicates'));
  } else {
    await until(() => expect(rows()).toHaveLength(8), 3000);
  }
  return String(backend.scans[0].args.provider);
}

const FAILURE = 'Nextcloud delete request failed: error sending request for url (https://cloud/x) (2 of 3 items were deleted.)';

/** The review, a-2 unticked by the user, then a deletion of a-1, a-3 and b-1 that fails after a-1 and b-1. */
async function cutShort() {
  const user = userEvent.setup({ delay: null });
  const provider = await review(user);
  expect(rows()).toEqual(['[a.jpg]', '/a/0/a.jpg*', '/a/1/a.jpg+', '/a/2/a.jpg+', '/a/3/a.jpg+', '[b.jpg]', '/b/0/b.jpg*', '/b/1/b.jpg+']);
  await user.click(screen.getByRole('checkbox', { name: '/a/2/a.jpg' }));
  shell.on('delete_items', () => {
    // Another provider's event, and an id this call did not send, change nothing.
    shell.emit('items-deleted', { provider: 'Dropbox', items: ['a-3'] });
    shell.emit('items-deleted', { provider, items: ['b-1', 'a-1', 'x-9'] });
    throw new Error(FAILURE);
  });
  await user.click(button('Remove (3)'));
  await user.click(button('Delete Files'));
  await until(() => expect(shell.alerts).toHaveLength(1));
  return user;
}

describe('a deletion cut short', () => {
  it('takes exactly the deleted copies out of the review and keeps every other tick', async () => {
    await cutShort();
    expect(shell.alerts).toEqual([`Failed to delete items: ${FAILURE}`]);
    expect(shell.callsOf('delete_items')[0].items).toEqual(['a-1', 'a-3', 'b-1']);
    await until(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect(screen.getByRole('heading').textContent).toBe('Review Duplicates');
    await until(() => expect(rows()).toEqual(['[a.jpg]', '/a/0/a.jpg*', '/a/2/a.jpg', '/a/3/a.jpg+', '[b.jpg]', '/b/0/b.jpg*']));
    expect(screen.getByTestId('results-summary').textContent).toBe('Found 2 duplicate files. Wasted space: 0.00 MB');
    expect(shell.listenerCount('items-deleted')).toBe(0);
  });

  it('lets Remove again send only what is left ticked', async () => {
    const user = await cutShort();
    shell.on('delete_items', () => 1);
    await until(() => expect(button('Remove (1)')).toHaveProperty('disabled', false));
    await user.click(button('Remove (1)'));
    expect(within(screen.getByRole('dialog')).getByText(/delete 1 selected duplicate file\?/)).toBeTruthy();
    await user.click(button('Delete Files'));
    await screen.findByText('Successfully moved 1 item to trash!');
    expect(shell.callsOf('delete_items')[1].items).toEqual(['a-3']);
  });

  it('never offers a deleted copy again when the running scan sends its group once more', async () => {
    const user = userEvent.setup({ delay: null });
    const provider = await review(user, false);
    shell.on('delete_items', () => {
      shell.emit('items-deleted', { provider, items: ['a-1'] });
      throw new Error('Nextcloud delete request failed: x (1 of 4 items were deleted.)');
    });
    await user.click(button('Remove (4)'));
    await user.click(button('Delete Files'));
    await until(() => expect(shell.alerts).toHaveLength(1));
    // The scan finds a fifth copy of a and sends the group whole, the deleted copy still in it.
    act(() => shell.emit('duplicate-found', group('a', 'a.jpg', 30, 5)));
    await until(() => expect(rows()).toContain('/a/4/a.jpg+'), 3000);
    expect(rows()).toEqual(['[a.jpg]', '/a/0/a.jpg*', '/a/2/a.jpg+', '/a/3/a.jpg+', '/a/4/a.jpg+', '[b.jpg]', '/b/0/b.jpg*', '/b/1/b.jpg+']);
    expect(button('Remove (4)')).toHaveProperty('disabled', false);
  });

  it('leaves the review as it was when nothing was deleted', async () => {
    const user = userEvent.setup({ delay: null });
    await review(user);
    shell.on('delete_items', () => {
      throw new Error('Nextcloud delete error: HTTP 404 Not Found for a-1 (0 of 3 items were deleted.)');
    });
    await user.click(button('Remove (4)'));
    await user.click(button('Delete Files'));
    await until(() =>
      expect(shell.alerts).toEqual(['Failed to delete items: Nextcloud delete error: HTTP 404 Not Found for a-1 (0 of 3 items were deleted.)']),
    );
    expect(rows()).toEqual(['[a.jpg]', '/a/0/a.jpg*', '/a/1/a.jpg+', '/a/2/a.jpg+', '/a/3/a.jpg+', '[b.jpg]', '/b/0/b.jpg*', '/b/1/b.jpg+']);
    expect(button('Remove (4)')).toHaveProperty('disabled', false);
  });
});
