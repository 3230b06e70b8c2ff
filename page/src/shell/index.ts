// The page's only way to the desktop shell: commands, events, window operations, drag areas, the
// key-value store and the native alert. Screens call these small functions; component tests swap
// the bridge underneath for the fake in ./fake.ts.
import { invoke, listen } from './invoke';

export { invoke, listen, errorText } from './invoke';
export { getLogs, saveLogsCsvDialog, logFrontendAction, deleteItems, DeletionError } from './commands';

// ---- window of this page ----

export const minimizeWindow = () => invoke<void>('plugin:window|minimize');
export const toggleMaximizeWindow = () => invoke<void>('plugin:window|toggle_maximize');
export const isWindowMaximized = () => invoke<boolean>('plugin:window|is_maximized');
export const closeWindow = () => invoke<void>('plugin:window|close');

/** The shell sends this on every size change of the main window, maximise and restore included. */
export const WINDOW_RESIZE_EVENT = 'qd://resize';
export const onWindowResize = (handler: () => void) => listen(WINDOW_RESIZE_EVENT, handler);

/**
 * Spread on an element to make it a drag area: a left press directly on it moves the window, a double
 * press toggles maximise. Presses on its children (buttons, images) do neither.
 */
export const DRAG_REGION_ATTRIBUTE = 'data-qd-drag-region';
export const dragRegion = { [DRAG_REGION_ATTRIBUTE]: '' } as const;

// ---- key-value store, bound to one file for the whole run ----

const STORE_FILE = 'connections.bin';
let storeHandle: Promise<number> | null = null;

/** Opens the store on first use; a failed open is tried again by the next operation. */
function storeRid(): Promise<number> {
  if (!storeHandle) {
    const opening = invoke<number>('plugin:store|load', { path: STORE_FILE });
    storeHandle = opening;
    opening.catch(() => {
      if (storeHandle === opening) storeHandle = null;
    });
  }
  return storeHandle;
}

/** The key's value, or undefined when the store has no such key. */
export async function storeGet<T>(key: string): Promise<T | undefined> {
  const rid = await storeRid();
  const [value, exists] = await invoke<[T, boolean]>('plugin:store|get', { rid, key });
  return exists ? value : undefined;
}

export async function storeSet(key: string, value: unknown): Promise<void> {
  const rid = await storeRid();
  await invoke('plugin:store|set', { rid, key, value });
}

/** Writes the whole store file; resolves once it is written. */
export async function storeSave(): Promise<void> {
  const rid = await storeRid();
  await invoke('plugin:store|save', { rid });
}

// ---- message box ----

/** The web view's modal alert; returns when the user has closed it. */
export function alert(text: string): void {
  window.alert(text);
}
