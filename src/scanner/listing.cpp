#include "scanner/listing.h"

#include <string>

#include "platform/http/page_sender.h"
#include "records/scan_cancel.h"
#include "requests/throttle.h"
#include "scanner/attempt_loop.h"
#include "services/name_rules.h"
#include "services/table.h"

namespace qd::scanner {
namespace {

using services::Match;
using services::Service;

// Which service lists a folder, first match wins. Google Cloud Storage comes before Google Drive, since its
// names also hold the word google and a storage key must never reach the Drive API.
constexpr services::NameRule kListingRules[] = {
    {Match::google_cloud_storage, {}, Service::gcs},
    {Match::contains, "google", Service::google_drive},
    {Match::contains, "onedrive", Service::onedrive},
    {Match::contains, "dropbox", Service::dropbox},
    {Match::contains, "nextcloud", Service::nextcloud},
    {Match::contains, "pcloud", Service::pcloud},
    {Match::s3_compatible, {}, Service::s3},
    {Match::contains, "azure", Service::azure_blob},
    {Match::equals, "sftp", Service::sftp},
    {Match::equals, "ftp", Service::ftp},
};

// Sends one page of a REST listing through the attempt loop: the request throttle before every attempt,
// retries included; cancel_scan cuts short the throttle wait, the back-off waits and the request itself.
http::PageSender rest_page_sender(std::string_view connection_text, std::string_view status_prefix,
                                  RateLimitTest rate_limited) {
  return [texts = AttemptTexts{connection_text, status_prefix},
          rate_limited = std::move(rate_limited)](const http::Request& request) {
    http::Request cancellable = request;
    cancellable.cancel = &scan_cancel_flag();
    return run_attempt_loop([&] { return http::perform(cancellable); }, texts, &scan_cancel_flag(),
                            [] { throttle_unless_cancelled(&scan_cancel_flag()); }, rate_limited);
  };
}

}  // namespace

PickedListing pick_scan_listing(std::string_view provider_key) {
  const auto service = services::pick(kListingRules, provider_key);
  return {std::string(provider_key), service ? &services::operations(*service).scan : nullptr};
}

Result<std::vector<ScanFile>> list_folder_for_scan(std::string_view access_token,
                                                   const PickedListing& listing, std::string_view folder_id,
                                                   std::string_view folder_label) {
  if (!listing.role || !listing.role->list_folder) {
    return fail("Scanning not supported for provider: " + listing.provider_key);
  }
  const services::ScanListingEngine engine{rest_page_sender, &scan_cancel_flag()};
  return listing.role->list_folder(access_token, folder_id, folder_label, engine);
}

Result<std::vector<ScanFile>> list_folder_for_scan(std::string_view access_token,
                                                   std::string_view provider_key, std::string_view folder_id,
                                                   std::string_view folder_label) {
  return list_folder_for_scan(access_token, pick_scan_listing(provider_key), folder_id, folder_label);
}

bool lists_whole_account(const PickedListing& listing) {
  return listing.role && listing.role->lists_whole_account;
}

}  // namespace qd::scanner
