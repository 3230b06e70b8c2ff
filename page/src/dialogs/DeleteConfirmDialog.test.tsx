import { act, render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { AppRoot } from '../app/AppRoot';
import { MERGE_INTERVAL_MS } from '../screens/ScanResultsView';
import { group, scanBackend, until, type ScanBackend } from '../screens/results/fixtures';
import { previousScanEnded } from '../screens/results/scanRun';
import { installFakeShell, type FakeShell } from '../shell/fake';
import { confirmText, DeleteConfirmDialog, type DeleteConfirmDialogProps } from './DeleteConfirmDialog';

// The browser plugs in elsewhere; here it only ticks two folders.
vi.mock('../screens/FileBrowser', () => ({
  FileBrowser: (p: { setSelectedFolders: (v: string[]) => void }) => (
    <button
      onClick={() =>
        p.setSelectedFolders(['Photos', 'Backup'].map((name) => JSON.stringify({ id: `/${name}`, name })))
      }
    >
      tick two
    </button>
  ),
}));

describe('deletion dialog', () => {
  const props = (p: Partial<DeleteConfirmDialogProps>): DeleteConfirmDialogProps => ({
    isOpen: true,
    onClose: vi.fn(),
    onConfirm: vi.fn(),
    selectedCount: 2,
    isDeleting: false,
    ...p,
  });
  const TRASH = " This action will move the files to your cloud provider's Trash/Recycle Bin.";

  it.each([
    [{ selectedCount: 1 }, 'Confirm Deletion', `Are you sure you want to delete 1 selected duplicate file?${TRASH}`, ['Cancel', 'Delete Files']],
    [{ selectedCount: 3 }, 'Confirm Deletion', `Are you sure you want to delete 3 selected duplicate files?${TRASH}`, ['Cancel', 'Delete Files']],
    [{ successCount: 1 }, 'Deletion Successful', 'Successfully moved 1 item to trash!', ['OK']],
    [{ successCount: 0 }, 'Deletion Successful', 'Successfully moved 0 items to trash!', ['OK']],
    [{ successCount: 5 }, 'Deletion Successful', 'Successfully moved 5 items to trash!', ['OK']],
  ])('%o: %s', (given, title, text, buttons) => {
    render(<DeleteConfirmDialog {...props(given)} />);
    const dialog = screen.getByRole('dialog', { name: title });
    expect(within(dialog).getByText(text)).toBeTruthy();
    expect(within(dialog).getAllByRole('button').map((b) => b.textContent)).toEqual(buttons);
  });

  it.each([
    [0, null],
    [1, 'Warning: every copy is selected in 1 group.'],
    [4, 'Warning: every copy is selected in 4 groups.'],
  ])('with %i groups left without a copy: %j', (fullGroupCount, warning) => {
    const { container, rerender } = render(<DeleteConfirmDialog {...props({ fullGroupCount })} />);
    const texts = () => [...container.querySelectorAll('.task-text')].map((p) => p.textContent);
    expect(texts()).toEqual([confirmText(2), ...(warning ? [warning] : [])]);
    if (warning) expect(screen.getByText(warning).className).toContain('task-warning');
    // The success state has no warning.
    rerender(<DeleteConfirmDialog {...props({ fullGroupCount, successCount: 2 })} />);
    expect(texts()).toEqual(['Successfully moved 2 items to trash!']);
  });

  it('is inert while deleting and cannot be closed; absent while closed', async () => {
    const user = userEvent.setup();
    const p = props({ isDeleting: true });
    const { rerender } = render(<DeleteConfirmDialog {...p} />);
    const cancel = screen.getByRole('button', { name: 'Cancel' });
    const deleting = screen.getByRole('button', { name: 'Deleting...' });
    expect([cancel, deleting].map((b) => (b as HTMLButtonElement).disabled)).toEqual([true, true]);
    await user.click(cancel);
    await user.click(deleting);
    await user.click(screen.getByTestId('task-layer'));
    await user.keyboard('{Escape}');
    expect(p.onClose).not.toHaveBeenCalled();
    expect(p.onConfirm).not.toHaveBeenCalled();

    rerender(<DeleteConfirmDialog {...p} isOpen={false} />);
    expect(screen.queryByRole('dialog')).toBeNull();
  });
});

describe('deleting from the results', () => {
  let shell: FakeShell;
  let backend: ScanBackend;
  beforeEach(() => {
    vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval'] });
    shell = installFakeShell();
    backend = scanBackend(shell);
    shell.on('log_frontend_action', () => null);
  });
  afterEach(async () => {
    backend.finishAll();
    await previousScanEnded();
    vi.useRealTimers();
  });

  const button = (name: string | RegExp) => screen.getByRole('button', { name });
  const merge = () => act(() => vi.advanceTimersByTime(MERGE_INTERVAL_MS));
  const emitGroup = (g: ReturnType<typeof group>) => act(() => shell.emit('duplicate-found', g));

  /** Through the real scan type dialog to a running scan that has found one group of three files. */
  async function scanWithOneGroup() {
    const user = userEvent.setup();
    render(<AppRoot />);
    await user.click(button('Next'));
    await user.click(button('tick two'));
    await user.click(button('Scan for Duplicates'));
    await user.click(button('Start Scan'));
    await until(() => expect(backend.scans).toHaveLength(1));
    expect(backend.scans[0].args).toMatchObject({ provider: 'Google Drive', scanMode: 'fast', authData: null });
    await emitGroup(group('a', 'a.jpg', 10, 3));
    await merge();
    expect(button('Remove (2)')).toBeTruthy();
    return user;
  }

  it('sends exactly the ticks of the moment it opened, and shows the reply', async () => {
    let answer: (count: number) => void = () => undefined;
    shell.on('delete_items', () => new Promise<number>((resolve) => (answer = resolve)));
    const user = await scanWithOneGroup();

    await user.click(button('Remove (2)'));
    const dialog = screen.getByRole('dialog', { name: 'Confirm Deletion' });
    // A group that the running scan adds behind the dialog is ticked, but not part of this deletion.
    await emitGroup(group('b', 'b.jpg', 10, 2));
    await merge();
    expect(button('Remove (3)')).toBeTruthy();
    expect(within(dialog).getByText(/delete 2 selected duplicate files/)).toBeTruthy();

    await user.click(within(dialog).getByRole('button', { name: 'Delete Files' }));
    expect(within(dialog).getByRole('button', { name: 'Deleting...' })).toHaveProperty('disabled', true);
    expect(within(dialog).getByRole('button', { name: 'Cancel' })).toHaveProperty('disabled', true);
    await until(() => expect(shell.callsOf('delete_items')).toHaveLength(1));
    expect(shell.callsOf('delete_items')[0]).toEqual({ provider: 'Google Drive', authData: null, items: ['a-1', 'a-2'] });
    expect(shell.callsOf('log_frontend_action')).toContainEqual({
      level: 'INFO',
      component: 'App',
      action: 'Confirm Deletion',
      details: 'User confirmed deletion of 2 items.',
    });

    // The reply is the count shown, even when fewer than sent; every id sent leaves the ticks.
    act(() => answer(1));
    await until(() => expect(screen.getByRole('dialog', { name: 'Deletion Successful' })).toBeTruthy());
    expect(screen.getByText('Successfully moved 1 item to trash!')).toBeTruthy();
    expect(button('Remove (1)')).toBeTruthy();

    await user.click(button('OK'));
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(screen.queryByTestId('scan-results')).toBeNull();
    expect(button('Scan for Duplicates')).toHaveProperty('disabled', false);
  });

  it('tells a failure in an alert, closes, and keeps the results and ticks', async () => {
    shell.on('delete_items', () => {
      throw new Error('403 Forbidden (1 of 2 items were deleted.)');
    });
    const user = await scanWithOneGroup();
    await user.click(button('Remove (2)'));
    await user.click(button('Delete Files'));
    await until(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect(shell.alerts).toEqual(['Failed to delete items: 403 Forbidden (1 of 2 items were deleted.)']);
    expect(screen.getByTestId('scan-results')).toBeTruthy();
    expect(button('Remove (2)')).toHaveProperty('disabled', false);
  });

  it('warns when the ticks of the moment it opened hold every file of a group', async () => {
    // jsdom lays nothing out; the list needs a height to draw the rows in sight.
    vi.spyOn(HTMLElement.prototype, 'clientHeight', 'get').mockReturnValue(600);
    const user = await scanWithOneGroup();
    const warning = () => screen.queryByText(/^Warning: every copy/)?.textContent ?? null;
    await user.click(button('Remove (2)'));
    expect(warning()).toBeNull();
    await user.click(button('Cancel'));

    // The original ticked by hand too; a group the scan adds behind the open dialog is not counted.
    await user.click(screen.getAllByRole('checkbox', { name: '/a/0/a.jpg' })[0]);
    await user.click(button('Remove (3)'));
    expect(warning()).toBe('Warning: every copy is selected in 1 group.');
    await emitGroup(group('b', 'b.jpg', 10, 2));
    await merge();
    expect(warning()).toBe('Warning: every copy is selected in 1 group.');
    await user.click(button('Cancel'));

    await user.click(screen.getAllByRole('checkbox', { name: '/b/0/b.jpg' })[0]);
    await user.click(button('Remove (5)'));
    expect(warning()).toBe('Warning: every copy is selected in 2 groups.');
  });

  it('sends nothing on Cancel', async () => {
    const user = await scanWithOneGroup();
    await user.click(button('Remove (2)'));
    await user.click(button('Cancel'));
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(shell.callsOf('delete_items')).toEqual([]);
    expect(button('Remove (2)')).toBeTruthy();
  });
});
