#pragma once
// The duplicate scan of a MEGA account: one log-in and one tree fetch, the selected folders walked in
// memory, the files gathered by size, and every file whose size another file shares keyed by name and
// size (fast) or by the SHA-256 of its first 1 MiB (deep). Sends "scan-progress" and "duplicate-found"
// like the rest of the scan.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "records/records.h"
#include "platform/mega/client.h"
#include "platform/runtime/error.h"
#include "platform/shell/page_call.h"

namespace qd::scanner {

// What the scan calls outside itself; the product's pass the process-wide request throttle before each
// download (false: the pass was cut short by a cancel) and give the client the scan's cancel flag.
struct MegaScanSteps {
  std::function<bool()> throttle;
  qd::mega::ClientOptions client;
};

// Fails with "Invalid Mega session credentials" (a token without "::", no event sent), "Mega login failed:
// {}" or the client's text; otherwise succeeds once "Scan completed." or "Scan cancelled." was sent. A
// cancel seen anywhere (the log-in included) ends the scan with "Scan cancelled." and no further group. A
// file whose hash cannot be had is logged ("Mega Partial Hash Failed"), counted in failed_files and keeps
// its fast key; a failure that names a transfer limit switches the rest of the scan to fast keys without
// further downloads. A group keyed by the digest of a file above kHashLimit is marked first_1m.
Result<void> scan_mega_with(const MegaScanSteps& steps, std::shared_ptr<shell::AppHandle> app, StorageData record,
                            std::vector<std::string> selected_items, std::string scan_mode);

// scan_mega_with the product's steps (ScanSteps::own_scan).
Result<void> scan_mega(std::shared_ptr<shell::AppHandle> app, StorageData record,
                       std::vector<std::string> selected_items, std::string scan_mode);

}  // namespace qd::scanner
