// The page root: which view is shown, the selected service, the ticks of the browser and of the
// results, the scan mode and which dialog is open. Screens report back only through the setters
// handed to them.
import { useEffect, useRef, useState } from 'react';
import { AboutDialog } from '../dialogs/AboutDialog';
import { DeleteConfirmDialog } from '../dialogs/DeleteConfirmDialog';
import { ExitConfirmDialog } from '../dialogs/ExitConfirmDialog';
import { HelpDialog } from '../dialogs/HelpDialog';
import { ScanTypeDialog } from '../dialogs/ScanTypeDialog';
import { PROVIDERS } from '../providers';
import { ConnectScreen } from '../screens/ConnectScreen';
import { FileBrowser } from '../screens/FileBrowser';
import { LogsView } from '../screens/LogsView';
import { Ticks } from '../screens/results/ticks';
import { ScanResultsView } from '../screens/ScanResultsView';
import { alert, deleteItems, DeletionError, errorText, logFrontendAction } from '../shell';
import { connectionFor } from '../store/connections';
import { noticeUnreadableStore } from '../store/unreadable';
import { Footer } from './Footer';
import { backTarget, canProceed, forwardLabel, selectionNames, type View } from './navigation';
import { TitleBar } from './TitleBar';

export type ScanMode = 'fast' | 'deep';

export function AppRoot() {
  const [view, setView] = useState<View>('auth');
  const [previousView, setPreviousView] = useState<View>('auth');
  const [provider, setProvider] = useState<string>(PROVIDERS[0].name);
  const [selectedFolders, setSelectedFolders] = useState<string[]>([]);
  // The ticks of the results, changed in place; of them, the root keeps only the count of the shown ones.
  const [ticks] = useState(() => new Ticks());
  const [visibleTickCount, setVisibleTickCount] = useState(0);
  // Of the results view: the ticked files of the shown groups, in row order.
  const visibleTicks = useRef<(() => string[]) | null>(null);
  const [scanMode, setScanMode] = useState<ScanMode>('fast');
  const [aboutOpen, setAboutOpen] = useState(false);
  const [helpOpen, setHelpOpen] = useState(false);
  const [exitOpen, setExitOpen] = useState(false);
  const [scanTypeOpen, setScanTypeOpen] = useState(false);
  const [deleteOpen, setDeleteOpen] = useState(false);
  const [isDeleting, setIsDeleting] = useState(false);
  const [successCount, setSuccessCount] = useState<number | null>(null);
  // The ticked visible copies as they stood when the deletion dialog opened: the dialog shows their
  // count and sends exactly them, so groups that a running scan adds behind it are never included.
  const [deletionItems, setDeletionItems] = useState<string[]>([]);
  // Of the results view: how many groups the snapshot leaves without any copy.
  const fullGroups = useRef<((ids: readonly string[]) => number) | null>(null);
  const [deletionFullGroups, setDeletionFullGroups] = useState(0);
  // Of the results view: takes copies known to be deleted out of its groups.
  const dropDeleted = useRef<((ids: readonly string[]) => void) | null>(null);

  useEffect(() => {
    void noticeUnreadableStore();
  }, []);

  const nav = { view, previousView, provider, selectedFolders, visibleTickCount };
  const forwardEnabled = canProceed(nav);

  const viewLogs = () => {
    setPreviousView(view);
    setView('logs');
  };
  const back = () => {
    const target = backTarget(nav);
    if (target) setView(target);
  };
  const forward = () => {
    if (view === 'auth') setView('preview');
    else if (view === 'preview') {
      if (selectedFolders.length >= 2) setScanTypeOpen(true);
      else alert('Please select at least 2 files/folders to scan for duplicates.');
    } else if (view === 'duplicates') {
      const items = visibleTicks.current?.() ?? [];
      setDeletionItems(items);
      setDeletionFullGroups(fullGroups.current?.(items) ?? 0);
      setDeleteOpen(true);
    }
  };

  const startScan = (mode: ScanMode) => {
    setScanMode(mode);
    setScanTypeOpen(false);
    logFrontendAction('INFO', 'Scanner', 'Scan Configured', `Mode: ${mode}, Items: ${selectionNames(selectedFolders)}`);
    setView('duplicates');
  };

  const confirmDeletion = async () => {
    const items = deletionItems;
    if (items.length === 0) return;
    setIsDeleting(true);
    logFrontendAction('INFO', 'App', 'Confirm Deletion', `User confirmed deletion of ${items.length} items.`);
    try {
      const authData = await connectionFor(provider);
      const count = await deleteItems(provider, authData, items);
      setSuccessCount(count);
      ticks.remove(items);
    } catch (e) {
      // A deletion cut short names what it did delete: those copies leave the review, all else stays.
      if (e instanceof DeletionError && e.deleted.length > 0) {
        ticks.remove(e.deleted);
        dropDeleted.current?.(e.deleted);
      }
      alert(`Failed to delete items: ${errorText(e)}`);
      setDeleteOpen(false);
    } finally {
      setIsDeleting(false);
    }
  };

  const closeDeletion = () => {
    setDeleteOpen(false);
    if (successCount !== null) {
      setSuccessCount(null);
      setView('preview');
    }
  };

  // The results view lives while shown, and while the logs opened from it are shown.
  const resultsPresent = view === 'duplicates' || (view === 'logs' && previousView === 'duplicates');

  return (
    <div className="app-frame">
      <TitleBar
        onAboutClick={() => setAboutOpen(true)}
        onHelpClick={() => setHelpOpen(true)}
        onCloseClick={() => setExitOpen(true)}
      />
      <div className="content">
        <div className="view-slot" hidden={view !== 'auth'}>
          <ConnectScreen selectedProvider={provider} onSelectProvider={setProvider} />
        </div>
        <div className="view-slot" hidden={view !== 'preview'}>
          <FileBrowser
            provider={provider}
            selectedFolders={selectedFolders}
            setSelectedFolders={setSelectedFolders}
            isActive={view === 'preview'}
          />
        </div>
        {resultsPresent && (
          <div className="view-slot" hidden={view !== 'duplicates'}>
            <ScanResultsView
              provider={provider}
              selectedFolders={selectedFolders}
              scanMode={scanMode}
              ticks={ticks}
              setVisibleTickCount={setVisibleTickCount}
              visibleTicks={visibleTicks}
              fullGroups={fullGroups}
              dropDeleted={dropDeleted}
            />
          </div>
        )}
        {view === 'logs' && (
          <div className="view-slot">
            <LogsView />
          </div>
        )}
      </div>
      <Footer
        showViewLogs={view !== 'logs'}
        backEnabled={backTarget(nav) !== null}
        forwardLabel={forwardLabel(nav)}
        forwardEnabled={forwardEnabled}
        forwardDanger={view === 'duplicates' && forwardEnabled}
        onViewLogs={viewLogs}
        onBack={back}
        onForward={forward}
      />
      <ExitConfirmDialog isOpen={exitOpen} onClose={() => setExitOpen(false)} />
      <AboutDialog isOpen={aboutOpen} onClose={() => setAboutOpen(false)} />
      <HelpDialog isOpen={helpOpen} onClose={() => setHelpOpen(false)} />
      <ScanTypeDialog
        isOpen={scanTypeOpen}
        onClose={() => setScanTypeOpen(false)}
        onConfirm={startScan}
        selectedCount={selectedFolders.length}
      />
      <DeleteConfirmDialog
        isOpen={deleteOpen}
        onClose={closeDeletion}
        onConfirm={() => void confirmDeletion()}
        selectedCount={deletionItems.length}
        isDeleting={isDeleting}
        successCount={successCount}
        fullGroupCount={deletionFullGroups}
      />
    </div>
  );
}
