// The file browser: one folder of the selected service's account at a time, with a breadcrumb, a
// search over the folder, pages of 50 and ticks that build the root's list of selection keys. It
// stays mounted while hidden, so its folder, search and page survive a visit to another view.
import { Inbox, Search, TriangleAlert } from 'lucide-react';
import { Fragment, memo, useEffect, useLayoutEffect, useMemo, useRef, useState } from 'react';
import { fileTypeIcon, sharingBadge, SharingBadge } from './browser/glyphs';
import { useFolderListing } from './browser/listing';
import { selectionKey, type CloudItem } from './browser/records';
import { allSelected, followListing, listingChange, toggleAll, toggleEntry } from './browser/selection';
import {
  filterItems,
  footerSummary,
  hasItemCounts,
  pageCount,
  pageSlice,
  selectionSubtitle,
  shownPage,
} from './browser/view';
import '../styles/browser.css';

export interface FileBrowserProps {
  provider: string;
  selectedFolders: string[];
  setSelectedFolders: (update: string[] | ((current: string[]) => string[])) => void;
  isActive: boolean;
}

/** One breadcrumb entry; id null is the account's root. */
interface PathEntry {
  id: string | null;
  name: string;
}

const ROOT_PATH: readonly PathEntry[] = [{ id: null, name: 'Root' }];

// Memoised: the root re-renders on every merge of a running scan, while this screen is hidden.
export const FileBrowser = memo(function FileBrowser({ provider, selectedFolders, setSelectedFolders, isActive }: FileBrowserProps) {
  const { items, listedFolder, loading, error, list, reset } = useFolderListing();
  const [path, setPath] = useState<readonly PathEntry[]>(ROOT_PATH);
  const [search, setSearch] = useState('');
  const [page, setPage] = useState(1);
  const shownFolder = path[path.length - 1];

  // Per entry id, the folder it was last listed in: a tick of an entry gone from there is dropped.
  const seenIn = useRef(new Map<string, string | null>());

  // Another service starts at its root with nothing ticked. Before paint, so that no reply of the
  // previous service's listings lands in between.
  const shownProvider = useRef(provider);
  useLayoutEffect(() => {
    if (shownProvider.current === provider) return;
    shownProvider.current = provider;
    reset();
    seenIn.current.clear();
    setPath(ROOT_PATH);
    setPage(1);
    setSelectedFolders([]);
    if (isActive) void list(provider, null);
    // Only a change of service does this; the other values are read as they are now.
  }, [provider]);

  // Coming back to the view shows the folder it showed, listed afresh.
  useEffect(() => {
    if (isActive) void list(provider, shownFolder.id);
  }, [isActive]);

  // Each listing brings the ticks of its entries up to date. Only while shown: a listing that lands
  // behind the results view must not change the selection its scan was started with; coming back
  // lists the folder again.
  useEffect(() => {
    if (listedFolder === undefined || !isActive) return;
    const change = listingChange(seenIn.current, listedFolder, items);
    setSelectedFolders((current) => followListing(current, change));
    // Runs once per listing; the other values are read as they are now.
  }, [items]);

  const filtered = useMemo(() => filterItems(items, search), [items, search]);
  const selected = useMemo(() => new Set(selectedFolders), [selectedFolders]);
  const pages = pageCount(filtered.length);
  const current = shownPage(page, filtered.length);
  const rows = pageSlice(filtered, current);
  const itemsColumn = hasItemCounts(items);
  const rowsShown = !loading && !error && filtered.length > 0;
  const footerShown = !loading && !error && items.length > 0;
  const grid = itemsColumn ? 'fb-grid fb-grid-items' : 'fb-grid';

  const openFolder = (item: CloudItem) => {
    setPath((p) => [...p, { id: item.id, name: item.name }]);
    setPage(1);
    void list(provider, item.id);
  };
  const goTo = (index: number) => {
    const target = path[index];
    setPath((p) => p.slice(0, index + 1));
    setPage(1);
    void list(provider, target.id);
  };
  const toggle = (item: CloudItem) => setSelectedFolders(toggleEntry(selectedFolders, item));

  return (
    <div className="fb" data-testid="file-browser">
      <div className="fb-header">
        <div className="fb-heading">
          <h2 className="fb-title">{provider} Files</h2>
          <p className="fb-subtitle">{selectionSubtitle(selectedFolders.length)}</p>
        </div>
        <div className="fb-tools">
          <div className="fb-search">
            <span className="fb-search-sign" aria-hidden="true">
              🔍
            </span>
            <input
              type="text"
              className="mac-input fb-search-input"
              placeholder="Search files and folders..."
              aria-label="Search files and folders"
              value={search}
              onChange={(e) => {
                setSearch(e.target.value);
                setPage(1);
              }}
            />
          </div>
          {selectedFolders.length > 0 && (
            <button type="button" className="fb-clear" onClick={() => setSelectedFolders([])}>
              Clear selection
            </button>
          )}
        </div>
      </div>

      <nav className="fb-crumbs" aria-label="Folder path">
        {path.map((entry, index) => {
          const last = index === path.length - 1;
          return (
            <Fragment key={index}>
              {index > 0 && (
                <span className="fb-crumb-sep" aria-hidden="true">
                  ›
                </span>
              )}
              <button
                type="button"
                className={last ? 'fb-crumb fb-crumb-current' : 'fb-crumb'}
                disabled={last}
                onClick={() => goTo(index)}
              >
                {index === 0 ? '🏠 Root' : <span className="isolated">{entry.name}</span>}
              </button>
            </Fragment>
          );
        })}
      </nav>

      <div className={`${grid} fb-columns`}>
        <div className="fb-cell-check">
          <input
            type="checkbox"
            aria-label="Select all"
            checked={allSelected(selectedFolders, filtered)}
            // Only what the user can see can be ticked at once: not the folder a listing replaces.
            disabled={!rowsShown}
            onChange={() => setSelectedFolders(toggleAll(selectedFolders, filtered))}
          />
        </div>
        <div>Name</div>
        <div className="fb-right">Size</div>
        {itemsColumn && <div className="fb-right">Items</div>}
        <div className="fb-right">Modified</div>
      </div>

      <div className="fb-body">
        {loading ? (
          <div className="fb-state">
            <span className="fb-spinner animate-spin" aria-hidden="true" />
            <span>Loading files...</span>
          </div>
        ) : error ? (
          <div className="fb-state">
            <TriangleAlert size={28} className="fb-state-error-icon" aria-hidden="true" />
            <p className="fb-error" role="alert">
              {error}
            </p>
            <button type="button" className="mac-button" onClick={() => void list(provider, shownFolder.id)}>
              Retry
            </button>
          </div>
        ) : filtered.length === 0 ? (
          <div className="fb-state fb-state-quiet">
            {search ? <Search size={28} aria-hidden="true" /> : <Inbox size={28} aria-hidden="true" />}
            <span>{search ? 'No matches found' : 'This folder is empty'}</span>
          </div>
        ) : (
          rows.map((item, index) => {
            const ticked = selected.has(selectionKey(item));
            const badge = sharingBadge(provider, item);
            return (
              <div
                key={`${index}:${item.id}`}
                className={`${grid} fb-row${ticked ? ' fb-row-ticked' : ''}`}
                data-testid="browser-row"
              >
                <div className="fb-cell-check">
                  <input
                    type="checkbox"
                    aria-label={`Select ${item.name}`}
                    checked={ticked}
                    onChange={() => toggle(item)}
                    onClick={(e) => e.stopPropagation()}
                  />
                </div>
                <button
                  type="button"
                  className="fb-cell-name"
                  onClick={() => (item.is_folder ? openFolder(item) : toggle(item))}
                >
                  {fileTypeIcon(item)}
                  {/* Isolated: direction marks in a name cannot reorder the badge or the text around it. */}
                  <span className={item.is_folder ? 'fb-name fb-name-folder cut isolated' : 'fb-name cut isolated'}>
                    {item.name}
                  </span>
                  {badge && <SharingBadge badge={badge} />}
                  {item.is_folder && (
                    <span className="fb-chevron" aria-hidden="true">
                      ›
                    </span>
                  )}
                </button>
                <div className="fb-right fb-muted">{item.size}</div>
                {itemsColumn && <div className="fb-right fb-muted">{item.item_count ?? '—'}</div>}
                <div className="fb-right fb-muted fb-modified">{item.modified || '—'}</div>
              </div>
            );
          })
        )}
      </div>

      {footerShown && (
        <div className="fb-footer" data-testid="browser-footer">
          <span className="fb-summary">{footerSummary(filtered, search !== '')}</span>
          {pages > 1 && (
            <div className="fb-pager">
              <button
                type="button"
                className="mac-button fb-pager-button"
                disabled={current === 1}
                onClick={() => setPage(Math.max(1, current - 1))}
              >
                Previous
              </button>
              <span className="fb-page">{`Page ${current} of ${pages}`}</span>
              <button
                type="button"
                className="mac-button fb-pager-button"
                disabled={current === pages}
                onClick={() => setPage(Math.min(pages, current + 1))}
              >
                Next
              </button>
            </div>
          )}
        </div>
      )}
    </div>
  );
});
