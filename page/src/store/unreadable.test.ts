import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeShell, type FakeShell } from '../shell/fake';
import { noticeUnreadableStore, resetUnreadableStoreNotice, unreadableStoreText } from './unreadable';

const KEPT = 'connections.bin.corrupt-20261216T080000Z';

describe('unreadable store notice', () => {
  let shell: FakeShell;
  let visibility: DocumentVisibilityState;
  beforeEach(() => {
    shell = installFakeShell();
    resetUnreadableStoreNotice();
    visibility = 'visible';
    vi.spyOn(document, 'visibilityState', 'get').mockImplementation(() => visibility);
  });
  afterEach(() => resetUnreadableStoreNotice());

  it('shows the kept name once, however often it is asked', async () => {
    shell.on('plugin:store|take_set_aside', () => KEPT);
    await Promise.all([noticeUnreadableStore(), noticeUnreadableStore()]);
    await noticeUnreadableStore();
    expect(shell.callsOf('plugin:store|take_set_aside')).toEqual([{ path: 'connections.bin' }]);
    expect(shell.alerts).toEqual([
      'Your saved connections could not be read. They were kept as connections.bin.corrupt-20261216T080000Z; connect your accounts again.',
    ]);
    expect(shell.alerts[0]).toBe(unreadableStoreText(KEPT));
  });

  it.each<[string, () => unknown]>([
    ['nothing was kept aside', () => null],
    ['the shell fails', () => {
      throw new Error('store path not allowed');
    }],
  ])('says nothing when %s', async (_what, answer) => {
    shell.on('plugin:store|take_set_aside', answer);
    await noticeUnreadableStore();
    expect(shell.alerts).toEqual([]);
  });

  it('waits until the page is on screen', async () => {
    visibility = 'hidden';
    shell.on('plugin:store|take_set_aside', () => KEPT);
    const waiting = vi.spyOn(document, 'addEventListener');
    const shown = noticeUnreadableStore();
    await vi.waitFor(() => expect(waiting).toHaveBeenCalledWith('visibilitychange', expect.any(Function)));
    expect(shell.alerts).toEqual([]);
    visibility = 'visible';
    document.dispatchEvent(new Event('visibilitychange'));
    await shown;
    expect(shell.alerts).toEqual([unreadableStoreText(KEPT)]);
  });
});
