// The one notice that the saved connections were lost to an unreadable store file. The shell keeps
// such a file aside under a new name when it opens the store and tells that name once per run; the
// page shows it once its window is on screen and has painted, so the notice never sits over the splash
// or over an empty window (the alert holds the page's scripts and its painting until it is closed).
import { alert, invoke } from '../shell';

const STORE_FILE = 'connections.bin';

export const unreadableStoreText = (keptAs: string) =>
  `Your saved connections could not be read. They were kept as ${keptAs}; connect your accounts again.`;

function whenVisible(): Promise<void> {
  if (document.visibilityState === 'visible') return Promise.resolve();
  return new Promise((resolve) => {
    const check = () => {
      if (document.visibilityState !== 'visible') return;
      document.removeEventListener('visibilitychange', check);
      resolve();
    };
    document.addEventListener('visibilitychange', check);
  });
}

// Two animation frames: the second begins only after the first has been painted.
const painted = () =>
  new Promise<void>((resolve) => requestAnimationFrame(() => requestAnimationFrame(() => resolve())));

let asked: Promise<void> | null = null;

/** Asks the shell once per page whether the store file was kept aside, and if so says so. */
export function noticeUnreadableStore(): Promise<void> {
  asked ??= invoke<string | null>('plugin:store|take_set_aside', { path: STORE_FILE })
    .then(async (keptAs) => {
      if (typeof keptAs !== 'string' || !keptAs) return;
      await whenVisible();
      await painted();
      alert(unreadableStoreText(keptAs));
    })
    // Without an answer there is nothing to tell; the store's own calls report their failures.
    .catch(() => undefined);
  return asked;
}

/** For tests: forgets that the shell was asked. */
export function resetUnreadableStoreNotice(): void {
  asked = null;
}
