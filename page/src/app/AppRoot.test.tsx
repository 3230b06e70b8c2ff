import { render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { DeleteConfirmDialogProps } from '../dialogs/DeleteConfirmDialog';
import type { Ticks } from '../screens/results/ticks';
import { installFakeShell, type FakeShell } from '../shell/fake';
import { AppRoot } from './AppRoot';

// Stand-ins for the screens and task dialogs that later plug in: each reports through the setters the
// root hands it, which is all the root ever learns from them.
const mounts = vi.hoisted(() => ({ results: 0 }));
vi.mock('../screens/FileBrowser', () => ({
  FileBrowser: (p: { setSelectedFolders: (v: string[]) => void }) => (
    <div data-testid="file-browser">
      {[0, 1, 2].map((n) => (
        <button
          key={n}
          onClick={() =>
            p.setSelectedFolders(Array.from({ length: n }, (_, i) => JSON.stringify({ id: `f${i}`, name: `Folder ${i}` })))
          }
        >
          tick {n}
        </button>
      ))}
    </div>
  ),
}));
vi.mock('../screens/ScanResultsView', async () => {
  const { useEffect, useState } = await import('react');
  return {
    ScanResultsView: (p: {
      scanMode: string;
      ticks: Ticks;
      setVisibleTickCount: (n: number) => void;
      visibleTicks: { current: (() => string[]) | null };
    }) => {
      const [, redraw] = useState(0);
      useEffect(() => {
        mounts.results++;
        const off = p.ticks.listen(() => redraw((n) => n + 1));
        p.ticks.clear();
        p.visibleTicks.current = () => [];
        p.setVisibleTickCount(0);
        return off;
      }, []);
      return (
        <div data-testid="scan-results">
          mode {p.scanMode}; ticked {p.ticks.list().join(',')}
          <button
            onClick={() => {
              p.ticks.add(['a', 'b', 'c']);
              p.visibleTicks.current = () => ['a', 'b'];
              p.setVisibleTickCount(2);
            }}
          >
            tick copies
          </button>
        </div>
      );
    },
  };
});
vi.mock('../dialogs/ScanTypeDialog', () => ({
  ScanTypeDialog: (p: { isOpen: boolean; onConfirm: (m: 'fast' | 'deep') => void; selectedCount: number }) =>
    p.isOpen ? <button onClick={() => p.onConfirm('deep')}>Start deep scan of {p.selectedCount}</button> : null,
}));
vi.mock('../dialogs/DeleteConfirmDialog', () => ({
  DeleteConfirmDialog: (p: DeleteConfirmDialogProps) =>
    p.isOpen ? (
      <div data-testid="delete-dialog">
        {p.successCount === null ? `confirm ${p.selectedCount}` : `deleted ${p.successCount}`}
        {p.isDeleting && ' deleting'}
        <button onClick={p.onConfirm}>Delete Files</button>
        <button onClick={p.onClose}>{p.successCount === null ? 'Cancel' : 'OK'}</button>
      </div>
    ) : null,
}));

const button = (name: string | RegExp) => screen.getByRole('button', { name });
const query = (name: string | RegExp) => screen.queryByRole('button', { name });
const shown = (testId: string) => !screen.getByTestId(testId).closest('[hidden]');

let shell: FakeShell;
beforeEach(() => {
  shell = installFakeShell();
  shell.on('get_logs', () => []);
  shell.on('log_frontend_action', () => null);
  mounts.results = 0;
});

async function toResults(user: ReturnType<typeof userEvent.setup>) {
  await user.click(button('Next'));
  await user.click(button('tick 2'));
  await user.click(button('Scan for Duplicates'));
  await user.click(button(/Start deep scan/));
}

describe('footer navigation', () => {
  it('follows the table through every view', async () => {
    const user = userEvent.setup();
    render(<AppRoot />);

    // auth: Back disabled, forward "Next" enabled (a provider is always selected)
    expect(shown('connect-screen')).toBe(true);
    expect(button('Back')).toHaveProperty('disabled', true);
    expect(button('Next')).toHaveProperty('disabled', false);
    expect(query('View Logs')).not.toBeNull();

    await user.click(button('Next'));
    expect(shown('file-browser')).toBe(true);
    expect(shown('connect-screen')).toBe(false);
    expect(button('Scan for Duplicates')).toHaveProperty('disabled', true);

    // one ticked item: enabled, but only the alert
    await user.click(button('tick 1'));
    expect(button('Scan for Duplicates')).toHaveProperty('disabled', false);
    await user.click(button('Scan for Duplicates'));
    expect(shell.alerts).toEqual(['Please select at least 2 files/folders to scan for duplicates.']);
    expect(shown('file-browser')).toBe(true);
    expect(query(/Start deep scan/)).toBeNull();

    await user.click(button('tick 2'));
    await user.click(button('Scan for Duplicates'));
    await user.click(button('Start deep scan of 2'));
    expect(shown('scan-results')).toBe(true);
    expect(screen.getByTestId('scan-results').textContent).toContain('mode deep');
    await waitFor(() =>
      expect(shell.callsOf('log_frontend_action')).toEqual([
        { level: 'INFO', component: 'Scanner', action: 'Scan Configured', details: 'Mode: deep, Items: Folder 0, Folder 1' },
      ]),
    );

    // duplicates: "Remove (n)" follows the visible ticks, red only while enabled
    expect(button('Remove (0)')).toHaveProperty('disabled', true);
    expect(button('Remove (0)').className).not.toContain('danger');
    await user.click(button('tick copies'));
    expect(button('Remove (2)')).toHaveProperty('disabled', false);
    expect(button('Remove (2)').className).toContain('danger');

    // logs from the results and back: the same results, never remounted
    await user.click(button('View Logs'));
    expect(query('View Logs')).toBeNull();
    expect(query(/Remove/)).toBeNull();
    expect(button('Back')).toHaveProperty('disabled', false);
    expect(shown('scan-results')).toBe(false);
    await user.click(button('Back'));
    expect(shown('scan-results')).toBe(true);
    expect(screen.getByTestId('scan-results').textContent).toContain('ticked a,b,c');
    expect(mounts.results).toBe(1);

    // Back from the results drops them; the browser keeps its ticks
    await user.click(button('Back'));
    expect(screen.queryByTestId('scan-results')).toBeNull();
    expect(shown('file-browser')).toBe(true);
    expect(button('Scan for Duplicates')).toHaveProperty('disabled', false);

    // logs from the browser and back: the results view is never created
    await user.click(button('View Logs'));
    expect(screen.queryByTestId('scan-results')).toBeNull();
    await user.click(button('Back'));
    expect(shown('file-browser')).toBe(true);

    await user.click(button('Back'));
    expect(shown('connect-screen')).toBe(true);
    expect(button('Back')).toHaveProperty('disabled', true);
  });

  it('reads the log afresh on every visit', async () => {
    const user = userEvent.setup();
    render(<AppRoot />);
    await user.click(button('View Logs'));
    await screen.findByText('No logs found yet.');
    await user.click(button('Back'));
    await user.click(button('View Logs'));
    await screen.findByText('No logs found yet.');
    expect(shell.callsOf('get_logs')).toHaveLength(2);
  });
});

describe('exit confirmation', () => {
  it('ignores the layer, keeps everything on Cancel and closes the window on Exit', async () => {
    const user = userEvent.setup();
    render(<AppRoot />);
    await user.click(button('Next'));
    await user.click(button('tick 2'));

    await user.click(button('Close'));
    const dialog = screen.getByRole('dialog', { name: 'Exit App' });
    expect(dialog.textContent).toContain('Are you sure you want to exit QD Nimbrel?');
    expect(shell.window.closed).toBe(false); // the title bar's close only asks

    await user.click(screen.getByTestId('modal-layer'));
    await user.keyboard('{Escape}');
    expect(screen.queryByRole('dialog', { name: 'Exit App' })).not.toBeNull();

    await user.click(within(dialog).getByRole('button', { name: 'Cancel' }));
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(shown('file-browser')).toBe(true);
    expect(button('Scan for Duplicates')).toHaveProperty('disabled', false);
    expect(shell.window.closed).toBe(false);

    await user.click(button('Close'));
    await user.click(button('Exit'));
    await waitFor(() => expect(shell.window.closed).toBe(true));
  });
});

describe('deletion', () => {
  /** From the start to "Delete Files" with two visible ticked copies (of three ticked). */
  async function deleteTwoCopies() {
    const user = userEvent.setup();
    render(<AppRoot />);
    await toResults(user);
    await user.click(button('tick copies'));
    await user.click(button('Remove (2)'));
    await user.click(button('Delete Files'));
    return user;
  }

  const storedRecord = {
    email: 'me@example.com',
    used: '1.0 GB',
    available: '1.0 GB',
    total: '2.0 GB',
    user_id: 'legacy-id',
    accessToken: 'SECRET-ACCESS',
    refreshToken: 'SECRET-REFRESH',
    expiresAt: 0,
  };

  it('sends the visible ticks with the normalised record and shows the reply', async () => {
    shell.store.memory.qd_cloud_connections = { 'Google Drive': storedRecord };
    shell.on('delete_items', () => 1);
    const user = await deleteTwoCopies();

    await waitFor(() => expect(screen.getByTestId('delete-dialog').textContent).toContain('deleted 1'));
    expect(shell.callsOf('delete_items')).toEqual([
      {
        provider: 'Google Drive',
        authData: {
          ...storedRecord,
          userId: 'legacy-id',
          usedPercent: 0,
          lastSync: '',
          expiresAt: null,
        },
        items: ['a', 'b'],
      },
    ]);
    expect(shell.callsOf('log_frontend_action')).toContainEqual({
      level: 'INFO',
      component: 'App',
      action: 'Confirm Deletion',
      details: 'User confirmed deletion of 2 items.',
    });
    // Every id sent leaves the ticks, whatever the count says.
    expect(screen.getByTestId('scan-results').textContent).toContain('ticked c');
    expect(document.body.innerHTML).not.toMatch(/SECRET/);

    await user.click(button('OK'));
    expect(screen.queryByTestId('scan-results')).toBeNull();
    expect(shown('file-browser')).toBe(true);
  });

  it('shows a failure as an alert and stays on the results', async () => {
    shell.on('delete_items', () => {
      throw new Error('No connection data provided');
    });
    await deleteTwoCopies();

    await waitFor(() => expect(shell.alerts).toEqual(['Failed to delete items: No connection data provided']));
    expect(shell.callsOf('delete_items')[0].authData).toBeNull();
    expect(screen.queryByTestId('delete-dialog')).toBeNull();
    expect(screen.getByTestId('scan-results').textContent).toContain('ticked a,b,c');
  });
});
