// The footer's navigation rules, as plain functions of the root's state.

export type View = 'auth' | 'preview' | 'duplicates' | 'logs';

export interface NavigationState {
  view: View;
  previousView: View;
  provider: string;
  selectedFolders: readonly string[];
  /** How many files of the results' shown groups are ticked. */
  visibleTickCount: number;
}

/** Whether the forward button is enabled. */
export function canProceed(s: NavigationState): boolean {
  switch (s.view) {
    case 'auth':
      return s.provider !== '';
    case 'preview':
      return s.selectedFolders.length > 0;
    case 'duplicates':
      return s.visibleTickCount > 0;
    case 'logs':
      return false;
  }
}

/** The forward button's label, or null where it is not shown. */
export function forwardLabel(s: NavigationState): string | null {
  switch (s.view) {
    case 'auth':
      return 'Next';
    case 'preview':
      return 'Scan for Duplicates';
    case 'duplicates':
      return `Remove (${s.visibleTickCount})`;
    case 'logs':
      return null;
  }
}

/** Where "Back" leads, or null where it is disabled. */
export function backTarget(s: NavigationState): View | null {
  switch (s.view) {
    case 'auth':
      return null;
    case 'preview':
      return 'auth';
    case 'duplicates':
      return 'preview';
    case 'logs':
      return s.previousView;
  }
}

/** The name fields of the ticked entries, for the log; an entry that is not JSON is taken as it is. */
export function selectionNames(selectedFolders: readonly string[]): string {
  return selectedFolders
    .map((entry) => {
      try {
        const name = (JSON.parse(entry) as { name?: unknown } | null)?.name;
        return name === undefined || name === null ? '' : String(name);
      } catch {
        return entry;
      }
    })
    .join(', ');
}
