#include "auth/account_quota.h"

#include <cmath>

#include "records/display_texts.h"
#include "records/text_utils.h"
#include "services/name_rules.h"
#include "services/table.h"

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
  record.last_sync = records::format_utc_clock_time();
  return record;
}

// The record of a service that could not tell its figures (Box, when its current-user request failed):
// nothing invented.
StorageData unknown_figures_record() {
  StorageData record;
  record.email = record.user_id = record.used = record.available = record.total = std::string(records::kNotAvailable);
  record.last_sync = records::format_utc_clock_time();
  return record;
}

using services::Match;
using services::Service;

// The first rule that matches picks the service; any other name gets the placeholder figures.
constexpr services::NameRule kFiguresRules[] = {
    {Match::contains, "google", Service::google_drive},
    {Match::contains, "gdrive", Service::google_drive},
    {Match::contains, "onedrive", Service::onedrive},
    {Match::contains, "dropbox", Service::dropbox},
    {Match::contains, "pcloud", Service::pcloud},
    {Match::contains, "box", Service::box},
};

}  // namespace

std::optional<services::Service> figures_service(std::string_view provider) {
  return services::pick(kFiguresRules, records::unicode_lower(provider));
}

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
  record.used = records::format_size_short(figures.used);
  record.available = records::format_size_short(available);
  record.total = records::format_size_short(figures.total);
  record.used_percent = used_percent(figures.used, figures.total);
  record.last_sync = records::format_utc_clock_time();
  return record;
}

Result<StorageData> fetch_account_quota(std::string_view provider, std::string access_token,
                                        std::optional<std::string> refresh_token,
                                        std::optional<std::uint64_t> expires_at) {
  const std::string name = records::unicode_lower(provider);
  const auto service = figures_service(provider);
  StorageData record;
  if (service) {
    auto account = services::operations(*service).account.figures(access_token);
    if (!account) return std::unexpected(account.error());
    record = account->figures ? record_of(*account->figures) : unknown_figures_record();
    access_token = std::move(account->access_token);
  } else {
    record = placeholder_record(name);
  }
  record.access_token = std::move(access_token);
  record.refresh_token = std::move(refresh_token);
  record.expires_at = expires_at;
  return record;
}

}  // namespace qd::auth
