// Which service each entry point reaches for a provider name, the page's own names and the other
// spellings its rules exist for side by side: a rule added, dropped or moved in one list shows here as the
// one cell that changed.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "auth/account_quota.h"
#include "auth/connect_access_key.h"
#include "browse/browse.h"
#include "chunk_hasher/partial_hash.h"
#include "records/text_utils.h"
#include "scanner/delete_items.h"
#include "scanner/listing.h"
#include "scanner/scan_test_support.h"
#include "services/table.h"

namespace qd::scanner {
namespace {

using services::Service;
using Pick = std::optional<Service>;
constexpr Pick kNone = std::nullopt;

struct Picks {
  std::string_view provider;  // as the page or a stored record names it
  Pick listing;               // list_folder_for_scan
  Pick hash;                  // compute_partial_hash
  Pick browse;                // fetch_cloud_items (only services with a browser listing)
  Pick access_key;            // connect_access_key_provider
  Pick figures;               // fetch_account_quota
  Pick deletion;              // delete_items
  bool own_scan;              // the scan hands the account to its own driver
};

constexpr Service gd = Service::google_drive, od = Service::onedrive, db = Service::dropbox, bx = Service::box,
                  pc = Service::pcloud, nc = Service::nextcloud, s3 = Service::s3, gcs = Service::gcs,
                  az = Service::azure_blob, mg = Service::mega, ftp = Service::ftp, sftp = Service::sftp;

// clang-format off
constexpr Picks kPicks[] = {
    // provider               listing hash   browse access  figures delete own scan
    {"Google Drive",          gd,     kNone, gd,    kNone,  gd,     gd,    false},
    {"OneDrive",              od,     kNone, od,    kNone,  od,     od,    false},
    {"Dropbox",               db,     kNone, db,    kNone,  db,     db,    false},  // not "box"
    {"Box",                   kNone,  kNone, kNone, kNone,  bx,     kNone, false},
    {"pCloud",                pc,     pc,    pc,    kNone,  pc,     pc,    false},
    {"Nextcloud",             nc,     nc,    nc,    nc,     kNone,  nc,    false},
    {"my nextcloud",          nc,     nc,    nc,    kNone,  kNone,  nc,    false},
    {"Amazon S3",             s3,     kNone, kNone, s3,     kNone,  s3,    false},
    {"Backblaze B2",          s3,     kNone, kNone, s3,     kNone,  s3,    false},
    {"DigitalOcean Spaces",   s3,     kNone, kNone, s3,     kNone,  s3,    false},
    {"Google Cloud Storage",  gcs,    gcs,   kNone, gcs,    gd,     gcs,   false},  // never the Drive's listing
    {"gcs",                   gcs,    gcs,   kNone, gcs,    kNone,  gcs,   false},
    {"googlecloud",           gcs,    gcs,   kNone, gcs,    gd,     gcs,   false},
    {"Azure Blob Storage",    az,     az,    kNone, az,     kNone,  az,    false},
    {"Mega",                  kNone,  kNone, mg,    kNone,  kNone,  mg,    true},
    {"MEGA",                  kNone,  kNone, mg,    kNone,  kNone,  mg,    true},
    {"FTP",                   ftp,    ftp,   kNone, ftp,    kNone,  ftp,   false},
    {"ftp",                   ftp,    ftp,   kNone, ftp,    kNone,  ftp,   false},
    {"sftp",                  sftp,   sftp,  kNone, sftp,   kNone,  sftp,  false},  // not "ftp"
    {"SFTP",                  sftp,   sftp,  kNone, sftp,   kNone,  sftp,  false},
    {"sFtP",                  sftp,   sftp,  kNone, sftp,   kNone,  sftp,  false},
    {"iCloud Drive",          kNone,  kNone, kNone, kNone,  kNone,  kNone, false},
};
// clang-format on

std::string folder_of(Pick pick) { return pick ? std::string(services::capabilities(*pick).folder) : "none"; }

// The service a scan's picked role belongs to.
Pick service_of(const services::ScanRole* role) {
  for (const auto& row : services::service_table()) {
    if (&row.scan == role) return row.caps.service;
  }
  return kNone;
}

// Whether the scan handed the account to its own driver (the scripted one fails with "mega hand-off").
bool handed_to_own_scan(std::string_view provider) {
  testing::ScriptedServices script;
  auto app = std::make_shared<testing::ScanEvents>();
  const auto result = run_scan(script.services(), app, std::string(provider), testing::record_with_token(), {}, "fast");
  return !result && result.error().text == "mega hand-off";
}

TEST(NameRules, EachEntryPointPicksTheServiceItAlwaysPickedForEachSpelling) {
  for (const auto& row : kPicks) {
    SCOPED_TRACE(std::string(row.provider));
    // The scan and the deletion lower-case the name once for all their lookups.
    const std::string key = records::unicode_lower(row.provider);
    EXPECT_EQ(folder_of(service_of(pick_scan_listing(key).role)), folder_of(row.listing)) << "listing";
    EXPECT_EQ(folder_of(service_of(chunk_hasher::pick_range_reads(key).role)), folder_of(row.hash)) << "ranged reads";
    EXPECT_EQ(folder_of(browse::browse_service(row.provider)), folder_of(row.browse)) << "browsing";
    EXPECT_EQ(folder_of(auth::access_key_service(records::normalise_provider_name(row.provider))),
              folder_of(row.access_key))
        << "key connection";
    EXPECT_EQ(folder_of(auth::figures_service(row.provider)), folder_of(row.figures)) << "account figures";
    EXPECT_EQ(folder_of(deletion_service(key)), folder_of(row.deletion)) << "deletion";
    EXPECT_EQ(handed_to_own_scan(row.provider), row.own_scan) << "own scan";
  }
}

// A service scanned with no listing in its row (its row states the scan) is one the scan hands to its own
// driver under each of its page names; the deep scan's hash comes from that driver too.
TEST(NameRules, AServiceScannedWithoutAListingGoesToTheScansOwnDriver) {
  for (const auto& row : services::service_table()) {
    if (row.scan.list_folder) continue;
    for (std::string_view name : row.caps.names) {
      SCOPED_TRACE(std::string(name));
      EXPECT_EQ(handed_to_own_scan(name), row.caps.scan);
      if (!row.scan.range_reads) {
        EXPECT_EQ(row.caps.deep_hash, row.caps.scan);
      }
    }
  }
}

}  // namespace
}  // namespace qd::scanner
