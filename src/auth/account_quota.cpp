#include "auth/account_quota.h"

#include <cmath>

#include "auth/display_texts.h"
#include "records/text_utils.h"
#include "services/box/account.h"
#include "services/dropbox/account.h"
#include "services/google_drive/account.h"
#include "services/onedrive/account.h"
#include "services/pcloud/account.h"

namespace qd::auth {
namespace {

// The record of a service that reports no figures: fixed texts built from the provider name.
StorageData placeholder_record(const std::string& lowered) {
  std::string compact = lowered;
  std::erase(compact, ' ');
  StorageData record;
  record.email = "user@" + compact + ".com";
  record.user_id = "usr_" + lowered;
  record.used = "1.5 GB";
  record.available = "13.5 GB";
  record.total = "15.0 GB";
  record.used_percent = 10;
  record.last_sync = format_utc_clock_time();
  return record;
}

// Box's record when its current-user request failed: nothing invented.
StorageData unknown_figures_record() {
  StorageData record;
  record.email = record.user_id = record.used = record.available = record.total = std::string(kNotAvailable);
  record.last_sync = format_utc_clock_time();
  return record;
}

Result<StorageData> figures_record(Result<requests::AccountFigures> figures) {
  if (!figures) return std::unexpected(figures.error());
  return record_of(*figures);
}

}  // namespace

std::uint32_t used_percent(std::uint64_t used, std::uint64_t total) {
  if (total == 0) return 0;
  const double percent = std::min(static_cast<double>(used) / static_cast<double>(total) * 100.0, 100.0);
  return static_cast<std::uint32_t>(std::round(percent));
}

StorageData record_of(const requests::AccountFigures& figures) {
  const std::uint64_t available =
      figures.available.value_or(figures.used > figures.total ? 0 : figures.total - figures.used);
  StorageData record;
  record.email = figures.email;
  record.user_id = figures.user_id;
  record.used = format_size_short(figures.used);
  record.available = format_size_short(available);
  record.total = format_size_short(figures.total);
  record.used_percent = used_percent(figures.used, figures.total);
  record.last_sync = format_utc_clock_time();
  return record;
}

Result<StorageData> fetch_account_quota(std::string_view provider, std::string access_token,
                                        std::optional<std::string> refresh_token,
                                        std::optional<std::uint64_t> expires_at) {
  const std::string name = records::unicode_lower(provider);
  Result<StorageData> record = fail("");
  if (records::contains(name, "google") || records::contains(name, "gdrive")) {
    record = figures_record(services::google_drive::fetch_account(access_token));
  } else if (records::contains(name, "onedrive")) {
    record = figures_record(services::onedrive::fetch_account(access_token));
  } else if (records::contains(name, "dropbox")) {
    record = figures_record(services::dropbox::fetch_account(access_token));
  } else if (records::contains(name, "pcloud")) {
    auto account = services::pcloud::fetch_account(access_token);
    if (!account) return std::unexpected(account.error());
    record = record_of(account->figures);
    access_token = std::move(account->access_token);
  } else if (records::contains(name, "box")) {
    auto figures = services::box::fetch_account(access_token);
    record = figures ? record_of(*figures) : unknown_figures_record();
  } else {
    record = placeholder_record(name);
  }
  if (!record) return record;
  record->access_token = std::move(access_token);
  record->refresh_token = std::move(refresh_token);
  record->expires_at = expires_at;
  return record;
}

}  // namespace qd::auth
