#include "scanner/events.h"

#include <exception>

#include "records/records_json.h"

namespace qd::scanner {
namespace {

template <class Record>
void emit(shell::AppHandle* app, const char* event, const Record& record) {
  if (!app) return;
  try {
    app->emit(event, records::to_json_text(record));
  } catch (const std::exception&) {
    // A failed hand-over to the page must not end the scan.
  }
}

}  // namespace

void emit_scan_progress_event(shell::AppHandle* app, const ScanProgress& progress) {
  emit(app, kScanProgressEvent, progress);
}

void emit_duplicate_group_event(shell::AppHandle* app, const DuplicateGroup& group) {
  emit(app, kDuplicateFoundEvent, group);
}

}  // namespace qd::scanner
