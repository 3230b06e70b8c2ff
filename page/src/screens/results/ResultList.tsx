// The rows of the shown groups, virtualised: only the rows in sight (and a few around them) are drawn,
// however many groups the scan found.
//
// Rows are memoised with stable properties, so a merge or a scroll step renders only the rows that
// changed or came into sight. The list follows a scroll within the scroll event itself (flushSync), so a
// scrollbar drag across the list never shows a frame without rows.
import { useVirtualizer } from '@tanstack/react-virtual';
import { memo, useRef } from 'react';
import type { DuplicateFile, DuplicateGroup, RowIndex } from './model';
import { partialMatchNote } from './partialMatch';

/** Group rows and file rows share one height, so a re-sort never needs the rows measured again. */
export const ROW_HEIGHT = 32;

export interface ResultListProps {
  rows: RowIndex;
  /** A new function whenever the ticks change. */
  isTicked: (id: string) => boolean;
  onToggle: (id: string) => void;
}

const rowHeight = () => ROW_HEIGHT;

/**
 * The virtualiser lays out every row again whenever its count changes, and a long scan changes the
 * count every merge. So its count doubles in steps, and rows past the real count are neither drawn
 * nor counted in the list's height: a merge then costs that only now and then.
 */
function capacityFor(count: number, capacity: number): number {
  return count <= capacity ? capacity : Math.max(count, capacity * 2, 64);
}

export const ResultList = memo(function ResultList({ rows, isTicked, onToggle }: ResultListProps) {
  const scroller = useRef<HTMLDivElement>(null);
  const capacity = useRef(0);
  capacity.current = capacityFor(rows.count, capacity.current);
  const virtualizer = useVirtualizer({
    count: capacity.current,
    getScrollElement: () => scroller.current,
    estimateSize: rowHeight,
    overscan: 12,
    useFlushSync: true,
  });

  return (
    <div ref={scroller} className="results-scroll" data-testid="results-list">
      <div className="results-sizer">
        <div style={extent(rows.count * ROW_HEIGHT)} />
        {virtualizer.getVirtualItems().map((item) => {
          if (item.index >= rows.count) return null;
          const row = rows.rowAt(item.index);
          const top = item.start;
          return row.type === 'header' ? (
            <GroupRow key={item.key} group={row.group} top={top} />
          ) : (
            <FileRow
              key={item.key}
              file={row.file}
              isOriginal={row.isOriginal}
              ticked={isTicked(row.file.id)}
              onToggle={onToggle}
              top={top}
            />
          );
        })}
      </div>
    </div>
  );
});

// The list's height is set by an invisible strip one pixel wide, placed out of the flow: a merge that
// lengthens the list then repaints that strip and the scrollbar, where growing the rows' own box
// repaints every row in sight (in the web view's software painting, 18 ms against 3 ms a merge). The
// strip stands at the right edge, beside the scrollbar: the web view repaints one box around all that
// changed in a frame, and a strip at the left edge made that box the whole list (12 ms against 3 ms).
const extent = (height: number) => ({ position: 'absolute' as const, top: 0, right: 0, width: 1, height });

// Placed by `top`, not by a transform: a transformed row gets a layer of its own in the web view, and
// laying out and painting the rows of a merge or a scroll step then costs several times as much.
const placed = (top: number) => ({ height: ROW_HEIGHT, top });

// Names and paths come from the service: each is isolated, so direction marks inside one cannot
// reorder the text around it.
const GroupRow = memo(function GroupRow({ group, top }: { group: DuplicateGroup; top: number }) {
  const note = partialMatchNote(group);
  return (
    <div className="result-row result-group" style={placed(top)} data-testid="group-row">
      <span className="result-group-name cut isolated">{group.name}</span>
      {note ? (
        <span className="result-group-end">
          <span className="result-group-size">{group.size}</span>
          <span className="result-group-note">{note}</span>
        </span>
      ) : (
        <span className="result-group-size">{group.size}</span>
      )}
    </div>
  );
});

interface FileRowProps {
  file: DuplicateFile;
  isOriginal: boolean;
  ticked: boolean;
  onToggle: (id: string) => void;
  top: number;
}

const FileRow = memo(function FileRow({ file, isOriginal, ticked, onToggle, top }: FileRowProps) {
  return (
    <div
      className={ticked ? 'result-row result-file is-ticked' : 'result-row result-file'}
      style={placed(top)}
      onClick={() => onToggle(file.id)}
      data-testid="file-row"
    >
      <span className="result-cell-check">
        {/* The row's click toggles; the box only shows the state and passes its click on to the row. */}
        <input type="checkbox" checked={ticked} readOnly aria-label={file.path} />
      </span>
      <span className="result-cell-path cut isolated" title={file.path}>
        {file.path}
      </span>
      <span className="result-cell-date cut">{file.date}</span>
      <span className="result-cell-status">{isOriginal && <span className="result-original">Original</span>}</span>
    </div>
  );
});
