import { render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { useState } from 'react';
import { beforeEach, describe, expect, it } from 'vitest';
import { installFakeShell, type FakeShell } from '../shell/fake';
import type { StoredConnection } from '../types';
import { selectionKey, type CloudItem } from './browser/records';
import { cloudItem } from './browser/testItems';
import { FileBrowser } from './FileBrowser';

const KEY = 'qd_cloud_connections';
const GOOGLE = 'Google Drive';

const record = (token: string, email = 'me@example.com'): StoredConnection => ({
  email,
  userId: 'u1',
  used: '1.0 GB',
  available: '14.0 GB',
  total: '15.0 GB',
  usedPercent: 6,
  lastSync: '10:00:00 AM',
  accessToken: token,
  refreshToken: 'refresh-secret',
  expiresAt: 1700000000,
});

const entry = (id: string, name: string, extra: Partial<CloudItem> = {}) => cloudItem({ id, name, ...extra });
const folder = (id: string, name: string, extra: Partial<CloudItem> = {}) =>
  entry(id, name, { is_folder: true, size_bytes: 0, size: '—', mime_type: 'folder', ...extra });
const files = (n: number, name = (i: number) => `file-${i}.txt`) =>
  Array.from({ length: n }, (_, i) => entry(`f${i}`, name(i)));

/** The root's part: it owns the selection and hands the browser its setter. */
function Host({ provider = GOOGLE, isActive = true, initial = [] as string[] }) {
  const [selected, setSelected] = useState<string[]>(initial);
  return (
    <>
      <FileBrowser provider={provider} selectedFolders={selected} setSelectedFolders={setSelected} isActive={isActive} />
      <output data-testid="selection">{JSON.stringify(selected)}</output>
    </>
  );
}

type Reply = { items: CloudItem[]; storage_data?: unknown } | Promise<{ items: CloudItem[]; storage_data?: unknown }>;

let shell: FakeShell;
/** Folder id ("root" for the root) to its entries; the reply hands back the record it was sent. */
let tree: Record<string, CloudItem[]>;

beforeEach(() => {
  shell = installFakeShell();
  shell.store.memory[KEY] = { [GOOGLE]: record('token-A'), Dropbox: record('token-D', 'd@example.com') };
  tree = { root: [] };
  shell.on('fetch_cloud_items', (args): Reply => ({
    items: tree[(args.folderId as string | undefined) ?? 'root'] ?? [],
    storage_data: args.storageData,
  }));
  shell.on('log_frontend_action', () => null);
});

const fetches = () => shell.callsOf('fetch_cloud_items');
const names = () => screen.queryAllByTestId('browser-row').map((r) => r.querySelector('.fb-name')!.textContent);
const selection = () => JSON.parse(screen.getByTestId('selection').textContent!) as string[];
const crumbs = () => [...screen.getByRole('navigation', { name: 'Folder path' }).querySelectorAll('button')];
const footer = () => screen.queryByTestId('browser-footer');
const summary = () => footer()?.querySelector('.fb-summary')?.textContent;
const logs = () => shell.callsOf('log_frontend_action');
const stored = () => (shell.store.file?.[KEY] ?? null) as Record<string, StoredConnection> | null;
const button = (name: string) => screen.getByRole('button', { name }) as HTMLButtonElement;
const box = (label: string) => screen.getByLabelText(label) as HTMLInputElement;

/**
 * Lets every reply already released arrive: the fake answers on a later task and everything that
 * hangs on a reply runs in microtasks, so one more task has run it all.
 */
const flush = () => new Promise((resolve) => setTimeout(resolve, 0));

function deferred<T>() {
  let resolve!: (value: T) => void;
  const promise = new Promise<T>((r) => (resolve = r));
  return { promise, resolve };
}

/** Renders the browser and waits until its first listing is shown. */
async function show(props: Parameters<typeof Host>[0] = {}, shown = () => expect(fetches()).toHaveLength(1)) {
  const user = userEvent.setup();
  const view = render(<Host {...props} />);
  await waitFor(shown);
  await waitFor(() => expect(screen.queryByText('Loading files...')).toBeNull());
  return { user, view };
}

describe('listing a folder', () => {
  it('lists the root without a folderId and a folder by its id, with the normalised record; the breadcrumb leads back', async () => {
    // A record an older page wrote, in snake_case: it goes out in the command's form.
    shell.store.memory[KEY] = { [GOOGLE]: { email: 'me@example.com', access_token: 'token-A', expires_at: 0 } };
    tree = {
      root: [folder('p1', 'Photos'), entry('r1', 'notes.txt')],
      p1: [folder('y24', '2024', { item_count: 3 })],
      y24: [entry('img', 'beach.jpg', { mime_type: 'image/jpeg' })],
    };
    const { user } = await show();
    expect(fetches()[0]).toEqual({
      provider: GOOGLE,
      storageData: {
        email: 'me@example.com',
        access_token: 'token-A',
        expires_at: 0,
        userId: '',
        usedPercent: 0,
        lastSync: '',
        accessToken: 'token-A',
        refreshToken: null,
        expiresAt: null,
      },
    });
    expect(screen.getByRole('heading', { level: 2 }).textContent).toBe('Google Drive Files');
    expect(names()).toEqual(['Photos', 'notes.txt']);

    await user.click(screen.getByText('Photos'));
    await screen.findByText('2024');
    await user.click(screen.getByText('2024'));
    await screen.findByText('beach.jpg');
    expect(fetches().map((a) => a.folderId)).toEqual([undefined, 'p1', 'y24']);
    expect(crumbs().map((b) => [b.textContent, b.disabled])).toEqual([
      ['🏠 Root', false],
      ['Photos', false],
      ['2024', true],
    ]);

    await user.click(crumbs()[1]);
    await screen.findByText('2024');
    expect(fetches().at(-1)!.folderId).toBe('p1');
    expect(crumbs().map((b) => b.textContent)).toEqual(['🏠 Root', 'Photos']);
    await user.click(crumbs()[0]);
    await screen.findByText('notes.txt');
    expect(fetches().at(-1)).not.toHaveProperty('folderId');
  });

  it.each([
    ['no record', {}],
    ['a record with an empty token', { [GOOGLE]: record('') }],
  ])('with %s asks the user to reconnect and calls nothing', async (_, map) => {
    shell.store.memory[KEY] = map;
    render(<Host />);
    await screen.findByText('No access token found. Please reconnect.');
    expect(fetches()).toHaveLength(0);
    expect(footer()).toBeNull();
  });

  it('shows a failure with Retry, which lists the same folder again; an empty text reads "Failed to load files"', async () => {
    tree = { root: [folder('p1', 'Photos')], p1: [entry('a', 'a.txt')] };
    const { user } = await show();
    const failures = ['Failed to list folder: 403 Forbidden', ''];
    shell.on('fetch_cloud_items', (args) => {
      const text = failures.shift();
      if (text !== undefined) throw new Error(text);
      return { items: tree[args.folderId as string], storage_data: args.storageData };
    });
    await user.click(screen.getByText('Photos'));
    expect((await screen.findByRole('alert')).textContent).toBe('Failed to list folder: 403 Forbidden');
    expect(footer()).toBeNull();
    await user.click(button('Retry'));
    expect((await screen.findByRole('alert')).textContent).toBe('Failed to load files');
    await user.click(button('Retry'));
    await screen.findByText('a.txt');
    expect(fetches().map((a) => a.folderId)).toEqual([undefined, 'p1', 'p1', 'p1']);
    expect(screen.queryByRole('alert')).toBeNull();
  });
});

describe('a renewed token', () => {
  it('is stored only when the reply carries a different token, in place of the provider\'s record', async () => {
    tree = { root: [folder('p1', 'Photos')], p1: [] };
    const { user } = await show();
    expect(shell.callsOf('plugin:store|save')).toHaveLength(0);

    const renewed = record('token-B');
    shell.on('fetch_cloud_items', () => ({ items: [entry('x', 'x.txt')], storage_data: renewed }));
    await user.click(screen.getByText('Photos'));
    await screen.findByText('x.txt');
    expect(stored()).toEqual({ [GOOGLE]: renewed, Dropbox: record('token-D', 'd@example.com') });
    // The next listing sends the renewed record.
    await user.click(crumbs()[0]);
    await waitFor(() => expect(fetches()).toHaveLength(3));
    expect((fetches()[2].storageData as StoredConnection).accessToken).toBe('token-B');
  });

  it('is not stored for a provider that was disconnected meanwhile, and the items are still shown', async () => {
    const reply = deferred<{ items: CloudItem[]; storage_data: unknown }>();
    shell.on('fetch_cloud_items', () => reply.promise);
    render(<Host />);
    await waitFor(() => expect(fetches()).toHaveLength(1));
    delete (shell.store.memory[KEY] as Record<string, unknown>)[GOOGLE];
    reply.resolve({ items: [entry('x', 'x.txt')], storage_data: record('token-B') });
    await screen.findByText('x.txt');
    expect(shell.callsOf('plugin:store|save')).toHaveLength(0);
    expect(shell.store.memory[KEY]).toEqual({ Dropbox: record('token-D', 'd@example.com') });
  });

  it('goes under the provider it was asked for, even after a change of service', async () => {
    const reply = deferred<{ items: CloudItem[]; storage_data: unknown }>();
    shell.on('fetch_cloud_items', (args) =>
      args.provider === GOOGLE ? reply.promise : { items: [entry('d', 'dropbox-file.txt')], storage_data: args.storageData },
    );
    const { rerender } = render(<Host />);
    await waitFor(() => expect(fetches()).toHaveLength(1));
    rerender(<Host provider="Dropbox" />);
    await screen.findByText('dropbox-file.txt');
    reply.resolve({ items: [entry('g', 'google-file.txt')], storage_data: record('token-B') });
    await waitFor(() => expect(stored()?.[GOOGLE]).toEqual(record('token-B')));
    expect(stored()?.Dropbox).toEqual(record('token-D', 'd@example.com'));
    expect(names()).toEqual(['dropbox-file.txt']);
  });

  it('that cannot be saved fails the listing with the store\'s text', async () => {
    shell.store.failSave = 'Failed to write connections.bin: disk full';
    shell.on('fetch_cloud_items', () => ({ items: [entry('x', 'x.txt')], storage_data: record('token-B') }));
    render(<Host />);
    expect((await screen.findByRole('alert')).textContent).toBe('Failed to write connections.bin: disk full');
    expect(screen.queryByText('x.txt')).toBeNull();
  });
});

describe('overlapping listings', () => {
  it('apply only the newest reply: a slow folder never replaces the root the user went back to', async () => {
    tree = { root: [folder('slow', 'Slow folder'), entry('r', 'root-file.txt')] };
    const { user } = await show();
    const slow = deferred<{ items: CloudItem[]; storage_data: unknown }>();
    shell.on('fetch_cloud_items', (args) =>
      args.folderId === 'slow' ? slow.promise : { items: tree.root, storage_data: args.storageData },
    );
    await user.click(screen.getByText('Slow folder'));
    await screen.findByText('Loading files...');
    await user.click(crumbs()[0]);
    await waitFor(() => expect(fetches()).toHaveLength(3));
    await screen.findByText('root-file.txt');
    slow.resolve({ items: [entry('s', 'late.txt')], storage_data: record('token-A') });
    await flush();
    expect(names()).toEqual(['Slow folder', 'root-file.txt']);
    expect(screen.queryByText('Loading files...')).toBeNull();
  });

  it('of a previous service are dropped; a change of service empties the selection and starts at Root', async () => {
    tree = { root: [folder('p1', 'Photos')], p1: [entry('a', 'a.txt')] };
    const { user, view } = await show();
    await user.click(screen.getByText('Photos'));
    await user.click(await screen.findByText('a.txt'));
    expect(selection()).toHaveLength(1);

    const slow = deferred<{ items: CloudItem[]; storage_data: unknown }>();
    shell.on('fetch_cloud_items', () => slow.promise);
    await user.click(crumbs()[0]);
    await waitFor(() => expect(fetches()).toHaveLength(3));

    // While hidden the browser lists nothing; it lists the new service's root when shown again.
    view.rerender(<Host provider="Dropbox" isActive={false} />);
    expect(selection()).toEqual([]);
    expect(crumbs().map((b) => b.textContent)).toEqual(['🏠 Root']);
    expect(screen.getByRole('heading', { level: 2 }).textContent).toBe('Dropbox Files');
    slow.resolve({ items: [entry('g', 'google-late.txt')], storage_data: record('token-A') });
    await flush();
    expect(names()).toEqual([]);
    expect(fetches()).toHaveLength(3);

    shell.on('fetch_cloud_items', () => ({ items: [entry('d', 'dropbox.txt')], storage_data: record('token-D') }));
    view.rerender(<Host provider="Dropbox" isActive />);
    await screen.findByText('dropbox.txt');
    expect(fetches()[3]).toMatchObject({ provider: 'Dropbox' });
    expect(fetches()[3]).not.toHaveProperty('folderId');
  });

  it('coming back to the view lists the folder again; the tick of an entry that changed follows it', async () => {
    tree = { root: [entry('a', 'a.txt'), entry('b', 'b.txt')] };
    const { user, view } = await show();
    await user.click(box('Select a.txt'));
    view.rerender(<Host isActive={false} />);
    const changed = entry('a', 'a.txt', { modified: '2024-06-01' });
    tree.root = [changed, entry('b', 'b.txt')];
    view.rerender(<Host isActive />);
    await waitFor(() => expect(fetches()).toHaveLength(2));
    await waitFor(() => expect(selection()).toEqual([selectionKey(changed)]));
    expect(box('Select a.txt').checked).toBe(true);
    expect(screen.getByText('1 item selected for scan')).toBeTruthy();
    await user.click(box('Select a.txt'));
    expect(selection()).toEqual([]);
  });

  it('a ticked entry gone from its folder is dropped at the next listing of that folder, not before', async () => {
    const photos = folder('p1', 'Photos', { modified: 'Mon, 04 Mar 2024' });
    tree = { root: [photos, entry('x', 'x.txt'), entry('y', 'y.txt')], p1: [entry('a', 'a.jpg'), entry('b', 'b.jpg')] };
    const { user } = await show();
    await user.click(box('Select Photos'));
    await user.click(box('Select x.txt'));
    await user.click(screen.getByText('Photos'));
    await user.click(await screen.findByText('a.jpg'));
    expect(selection()).toHaveLength(3);

    // A deletion inside Photos changed its date; x.txt is gone.
    const photosNow = folder('p1', 'Photos', { modified: 'Tue, 05 Mar 2024' });
    tree.root = [photosNow, entry('y', 'y.txt')];
    tree.p1 = [entry('b', 'b.jpg')];
    await user.click(crumbs()[0]);
    await waitFor(() => expect(selection()).toEqual([selectionKey(photosNow), selectionKey(entry('a', 'a.jpg'))]));
    expect(box('Select Photos').checked).toBe(true);
    expect(screen.getByText('2 items selected for scan')).toBeTruthy();

    await user.click(screen.getByText('Photos'));
    await waitFor(() => expect(selection()).toEqual([selectionKey(photosNow)]));
    expect(names()).toEqual(['b.jpg']);
    expect(screen.getByText('1 item selected for scan')).toBeTruthy();
  });

  it('a listing that lands while the view is hidden leaves the selection as it is', async () => {
    tree = { root: [entry('a', 'a.txt')] };
    const { user, view } = await show();
    await user.click(box('Select a.txt'));
    const before = selection();
    const slow = deferred<{ items: CloudItem[]; storage_data: unknown }>();
    shell.on('fetch_cloud_items', () => slow.promise);
    view.rerender(<Host isActive={false} />);
    view.rerender(<Host isActive />);
    await waitFor(() => expect(fetches()).toHaveLength(2));
    view.rerender(<Host isActive={false} />);
    // Shown, this listing would drop a.txt.
    slow.resolve({ items: [], storage_data: record('token-A') });
    await screen.findByText('This folder is empty');
    await flush();
    expect(selection()).toEqual(before);
  });
});

describe('ticking entries', () => {
  it('ticks by SelectionKey text, logs each toggle, and never opens a folder from its check box', async () => {
    const odd = entry('id "1" \\ ', 'Größe "Q1"\\report\t.txt', { size_bytes: 2048, modified: '' });
    tree = { root: [folder('p1', 'Photos', { modified: '2024-01-02' }), odd] };
    const { user } = await show();
    expect(screen.getByText('Click folders/files to select them for duplicate scan')).toBeTruthy();

    await user.click(box('Select Photos'));
    await user.click(screen.getAllByTestId('browser-row')[1].querySelector('.fb-cell-name')!); // a file's name toggles it
    expect(selection()).toEqual([
      '{"id":"p1","name":"Photos","is_folder":true,"size_bytes":0,"modified":"2024-01-02"}',
      '{"id":"id \\"1\\" \\\\ ","name":"Größe \\"Q1\\"\\\\report\\t.txt","is_folder":false,"size_bytes":2048,"modified":""}',
    ]);
    expect(fetches()).toHaveLength(1);
    expect(screen.getByText('2 items selected for scan')).toBeTruthy();
    expect(screen.getAllByTestId('browser-row').map((r) => r.className.includes('fb-row-ticked'))).toEqual([true, true]);

    await user.click(box('Select Photos'));
    expect(screen.getByText('1 item selected for scan')).toBeTruthy();
    await waitFor(() => expect(logs()).toHaveLength(3));
    expect(logs()).toEqual([
      { level: 'INFO', component: 'Preview', action: 'Selected Item', details: 'Selected Item: Photos' },
      { level: 'INFO', component: 'Preview', action: 'Selected Item', details: `Selected Item: ${odd.name}` },
      { level: 'INFO', component: 'Preview', action: 'Deselected Item', details: 'Deselected Item: Photos' },
    ]);

    await user.click(button('Clear selection'));
    expect(selection()).toEqual([]);
    expect(screen.queryByRole('button', { name: 'Clear selection' })).toBeNull();
    expect(logs()).toHaveLength(3);
  });

  it('select-all covers the whole filtered list on every page, and only it', async () => {
    // 120 entries; every second one is a report: 60 matches over two pages of the filtered list.
    tree = { root: files(120, (i) => (i % 2 ? `Report-${i}.pdf` : `photo-${i}.jpg`)) };
    const elsewhere = '{"id":"other","name":"kept.txt","is_folder":false,"size_bytes":1,"modified":""}';
    const { user } = await show({ initial: [elsewhere] });
    await user.type(screen.getByPlaceholderText('Search files and folders...'), 'REPORT');
    expect(summary()).toBe('60 items (filtered) (0 folders · 60 files)');
    await user.click(box('Select Report-3.pdf')); // already ticked: select-all must not add it twice
    expect(box('Select all').checked).toBe(false);

    await user.click(box('Select all'));
    const reportKeys = (selection() as string[]).filter((k) => k.includes('Report-'));
    expect(selection()[0]).toBe(elsewhere);
    expect(reportKeys).toHaveLength(60);
    expect(new Set(reportKeys).size).toBe(60);
    expect(reportKeys.map((k) => JSON.parse(k).name)).toEqual([
      'Report-3.pdf',
      ...tree.root.filter((e) => e.name.startsWith('Report-') && e.name !== 'Report-3.pdf').map((e) => e.name),
    ]);
    expect(box('Select all').checked).toBe(true);
    await user.click(button('Next'));
    expect(screen.getAllByTestId('browser-row').every((r) => r.className.includes('fb-row-ticked'))).toBe(true);

    await user.click(box('Select all'));
    expect(selection()).toEqual([elsewhere]);
    await user.click(box('Select all'));
    await user.clear(screen.getByPlaceholderText('Search files and folders...'));
    expect(box('Select photo-0.jpg').checked).toBe(false);
    expect(box('Select Report-1.pdf').checked).toBe(true);
    expect(box('Select all').checked).toBe(false);

    await waitFor(() => expect(logs()).toHaveLength(4));
    expect(logs().slice(1).map((l) => [l.action, l.details])).toEqual([
      ['Selected All Folders', 'Selected 60 items from the current view'],
      ['Deselected All Items', 'Deselected 60 items from the current view'],
      ['Selected All Folders', 'Selected 60 items from the current view'],
    ]);
  });
});

describe('pages and footer', () => {
  it('shows 120 entries as pages of 50, 50 and 20; a search returns to page 1 and stays when another folder opens', async () => {
    tree = {
      root: [...Array.from({ length: 40 }, (_, i) => folder(`d${i}`, `dir-${i}`)), ...files(80)],
      d0: [entry('a', 'file-in-dir.txt'), entry('b', 'other.txt')],
    };
    const { user } = await show();
    expect(summary()).toBe('120 items (40 folders · 80 files)');
    expect(screen.getByText('Page 1 of 3')).toBeTruthy();
    expect(button('Previous').disabled).toBe(true);
    expect(names()).toHaveLength(50);
    await user.click(button('Next'));
    expect(names()[0]).toBe('file-10.txt');
    await user.click(button('Next'));
    expect(screen.getByText('Page 3 of 3')).toBeTruthy();
    expect(names()).toHaveLength(20);
    expect(button('Next').disabled).toBe(true);

    await user.type(screen.getByPlaceholderText('Search files and folders...'), 'file');
    expect(screen.getByText('Page 1 of 2')).toBeTruthy();
    expect(summary()).toBe('80 items (filtered) (0 folders · 80 files)');

    await user.clear(screen.getByPlaceholderText('Search files and folders...'));
    await user.type(screen.getByPlaceholderText('Search files and folders...'), 'dir-0');
    await user.click(screen.getByText('dir-0'));
    await screen.findByText('No matches found');
    expect(screen.getByPlaceholderText<HTMLInputElement>('Search files and folders...').value).toBe('dir-0');
    await user.clear(screen.getByPlaceholderText('Search files and folders...'));
    await user.type(screen.getByPlaceholderText('Search files and folders...'), 'FILE');
    await waitFor(() => expect(names()).toEqual(['file-in-dir.txt']));
    expect(summary()).toBe('1 item (filtered) (0 folders · 1 files)');
    expect(footer()!.querySelector('.fb-pager')).toBeNull();
  });

  it('has no pager for 50 entries; searches by name and says when nothing matches or the folder is empty', async () => {
    tree = { root: [entry('r', 'Report.pdf', { mime_type: 'application/pdf' }), ...files(49)], empty: [] };
    const { user } = await show();
    expect(summary()).toBe('50 items (0 folders · 50 files)');
    expect(screen.queryByText(/^Page /)).toBeNull();
    const search = screen.getByPlaceholderText('Search files and folders...');
    await user.type(search, 'PDF');
    expect(names()).toEqual(['Report.pdf']);
    await user.type(search, 'x');
    expect(screen.getByText('No matches found')).toBeTruthy();
    expect(summary()).toBe('0 items (filtered) (0 folders · 0 files)');
    expect(box('Select all').checked).toBe(false);
  });

  it('shows an empty folder without footer, and the Items column when any entry of the folder has a count', async () => {
    const { user, view } = await show();
    expect(screen.getByText('This folder is empty')).toBeTruthy();
    expect(footer()).toBeNull();

    tree.root = [folder('a', 'Albums', { item_count: 12 }), entry('b', 'b.txt')];
    view.rerender(<Host isActive={false} />);
    view.rerender(<Host isActive />);
    await screen.findByText('Albums');
    const cells = (name: string) =>
      [...screen.getByText(name).closest('[data-testid="browser-row"]')!.children].slice(2).map((c) => c.textContent);
    expect(cells('Albums')).toEqual(['—', '12', '2024-05-01']);
    expect(cells('b.txt')).toEqual(['1.0 KB', '—', '2024-05-01']);
    await user.type(screen.getByPlaceholderText('Search files and folders...'), 'b.txt');
    expect(screen.getByText('Items')).toBeTruthy();
  });
});

describe('outside texts', () => {
  it('show names holding direction marks isolated from the text around them, in rows and the breadcrumb', async () => {
    const rlo = 'invoice\u202Efdp.exe';
    tree = { root: [folder('d', 'dir\u202Ecba'), entry('r', rlo)], d: [] };
    const { user } = await show();
    const isolated = () => [...document.querySelectorAll('.isolated')].map((e) => e.textContent);
    expect(isolated()).toEqual(['dir\u202Ecba', rlo]);
    expect(names()).toEqual(['dir\u202Ecba', rlo]);
    await user.click(screen.getByText('dir\u202Ecba'));
    await screen.findByText('This folder is empty');
    expect(isolated()).toEqual(['dir\u202Ecba']);
    expect(crumbs()[1].textContent).toBe('dir\u202Ecba');
  });

  it('are shown as text, sharing users only in tooltips, and no secret reaches the page', async () => {
    const hostile = '</script><img src=x onerror=alert(1)>';
    tree = {
      root: [
        entry('h', hostile, { owned_by_me: false, sharing_user: '<b>bob</b>@example.com' }),
        folder('t', 'Team', { is_team_drive: true, owned_by_me: true }),
      ],
    };
    const { view } = await show();
    expect(names()).toEqual([hostile, 'Team']);
    expect(view.container.querySelector('img, b')).toBeNull();
    const badge = within(screen.getAllByTestId('browser-row')[0]).getByTestId('sharing-badge');
    expect([badge.textContent, badge.getAttribute('title')]).toEqual(['Shared with Me', 'Shared by: <b>bob</b>@example.com']);
    expect(within(screen.getAllByTestId('browser-row')[1]).getByTestId('sharing-badge').textContent).toBe('Shared Drive');
    for (const secret of ['token-A', 'refresh-secret']) expect(document.body.innerHTML).not.toContain(secret);
  });
});
