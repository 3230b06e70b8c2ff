#pragma once
// The entries the back end writes to the activity log: level, component and action of each. The details
// sentence is built where the entry is written.
#include <string_view>

namespace qd::logger {

struct LogKind {
  std::string_view level;
  std::string_view component;
  std::string_view action;
};

inline constexpr std::string_view kInfo = "INFO";
inline constexpr std::string_view kWarn = "WARN";
inline constexpr std::string_view kError = "ERROR";

inline constexpr std::string_view kAuth = "Auth";
inline constexpr std::string_view kScanner = "Scanner";

namespace catalog {
inline constexpr LogKind kScanCancelled{kInfo, kScanner, "Scan Cancelled"};
inline constexpr LogKind kOAuthInit{kInfo, kAuth, "OAuth Init"};
inline constexpr LogKind kConnectingMega{kInfo, kAuth, "Connecting MEGA"};
inline constexpr LogKind kConnectingS3Aws{kInfo, kAuth, "Connecting S3/AWS"};  // every key/password service
inline constexpr LogKind kOpenBrowserFailed{kError, kAuth, "Open Browser Failed"};
inline constexpr LogKind kPCloudHostFallback{kWarn, kAuth, "pCloud Host Fallback"};
inline constexpr LogKind kPCloudQuotaFallback{kWarn, kAuth, "pCloud Quota Fallback"};
inline constexpr LogKind kScanStarted{kInfo, kScanner, "Scan Started"};
inline constexpr LogKind kFolderScanFailed{kError, kScanner, "Folder Scan Failed"};
inline constexpr LogKind kMegaPartialHashFailed{kWarn, kScanner, "Mega Partial Hash Failed"};
inline constexpr LogKind kItemsDeleted{kInfo, kScanner, "Items Deleted"};
inline constexpr LogKind kMegaDelete{kWarn, kScanner, "Mega Delete"};
inline constexpr LogKind kDeleteFailed{kWarn, kScanner, "Delete Failed"};  // an item's failure ended the run

inline constexpr std::string_view kScanCancelledDetails = "User requested to cancel the scan";
}  // namespace catalog

}  // namespace qd::logger
