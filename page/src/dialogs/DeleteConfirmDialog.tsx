// The deletion dialog: asks to confirm the deletion of the ticked copies, shows "Deleting..." while
// the call runs (both buttons inert, so it can neither be sent twice nor closed), then the count the
// service reported.
import { TaskFrame } from '../screens/results/TaskFrame';

export interface DeleteConfirmDialogProps {
  isOpen: boolean;
  onClose: () => void;
  onConfirm: () => void;
  /** The number of files that "Delete Files" sends. */
  selectedCount: number;
  isDeleting: boolean;
  /** The reply of a successful deletion; null (or not given) before it. */
  successCount?: number | null;
  /** Groups whose every file is among those sent: the deletion leaves no copy of them. */
  fullGroupCount?: number;
}

export const confirmText = (n: number) =>
  `Are you sure you want to delete ${n} selected duplicate ${n === 1 ? 'file' : 'files'}? ` +
  "This action will move the files to your cloud provider's Trash/Recycle Bin.";

/** The warning that the deletion leaves no copy of `k` groups; empty for none. */
export const fullGroupsWarning = (k: number) =>
  k <= 0 ? '' : `Warning: every copy is selected in ${k} ${k === 1 ? 'group' : 'groups'}.`;

export const successText = (n: number) => `Successfully moved ${n} ${n === 1 ? 'item' : 'items'} to trash!`;

export function DeleteConfirmDialog({
  isOpen,
  onClose,
  onConfirm,
  selectedCount,
  isDeleting,
  successCount = null,
  fullGroupCount = 0,
}: DeleteConfirmDialogProps) {
  if (!isOpen) return null;
  const succeeded = successCount !== null;
  const warning = succeeded ? '' : fullGroupsWarning(fullGroupCount);
  return (
    <TaskFrame
      title={succeeded ? 'Deletion Successful' : 'Confirm Deletion'}
      layerRadius={10}
      footer={
        succeeded ? (
          <button type="button" className="button-ok" onClick={onClose}>
            OK
          </button>
        ) : (
          <>
            <button type="button" className="mac-button" disabled={isDeleting} onClick={onClose}>
              Cancel
            </button>
            <button type="button" className="button-danger delete-button" disabled={isDeleting} onClick={onConfirm}>
              {isDeleting && <span className="delete-spinner animate-spin" aria-hidden="true" />}
              {isDeleting ? 'Deleting...' : 'Delete Files'}
            </button>
          </>
        )
      }
    >
      <p className="task-text">{succeeded ? successText(successCount) : confirmText(selectedCount)}</p>
      {warning && <p className="task-text task-warning">{warning}</p>}
    </TaskFrame>
  );
}
