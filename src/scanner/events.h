#pragma once
// The scan's two events to every page: "scan-progress" with a ScanProgress and "duplicate-found" with a
// DuplicateGroup. A failure to send is dropped: the scan goes on whether or not a window listens.
#include "records/records.h"
#include "platform/shell/page_call.h"

namespace qd::scanner {

inline constexpr const char* kScanProgressEvent = "scan-progress";
inline constexpr const char* kDuplicateFoundEvent = "duplicate-found";

// `app` may be null (no window): nothing is sent.
void emit_scan_progress_event(shell::AppHandle* app, const ScanProgress& progress);
void emit_duplicate_group_event(shell::AppHandle* app, const DuplicateGroup& group);

}  // namespace qd::scanner
