#include "services/table.h"

#include <array>
#include <iterator>

#include "services/google_drive/operations.h"
#include "services/onedrive/operations.h"
#include "services/dropbox/operations.h"
#include "services/box/operations.h"
#include "services/pcloud/operations.h"
#include "services/nextcloud/operations.h"
#include "services/s3/operations.h"
#include "services/gcs/operations.h"
#include "services/azure_blob/operations.h"
#include "services/mega/operations.h"
#include "services/ftp/operations.h"
#include "services/sftp/operations.h"

namespace qd::services {
namespace {

// In the order of Service; each row is its service folder's own.
constexpr const Operations& (*kRows[])() = {
    google_drive::operations,
    onedrive::operations,
    dropbox::operations,
    box::operations,
    pcloud::operations,
    nextcloud::operations,
    s3::operations,
    gcs::operations,
    azure_blob::operations,
    mega::operations,
    ftp::operations,
    sftp::operations,
};
static_assert(std::size(kRows) == kServiceCount, "one row per Service value");

}  // namespace

std::span<const Operations> service_table() {
  static const std::array<Operations, kServiceCount> kTable = [] {
    std::array<Operations, kServiceCount> table{};
    for (std::size_t i = 0; i < table.size(); ++i) {
      table[i] = kRows[i]();
      table[i].caps = derived_capabilities(table[i]);
    }
    return table;
  }();
  return kTable;
}

const Operations& operations(Service service) { return service_table()[static_cast<std::size_t>(service)]; }

std::span<const Capabilities> capability_table() {
  static const std::array<Capabilities, kServiceCount> kCapabilities = [] {
    std::array<Capabilities, kServiceCount> table{};
    for (std::size_t i = 0; i < table.size(); ++i) table[i] = service_table()[i].caps;
    return table;
  }();
  return kCapabilities;
}

const Capabilities& capabilities(Service service) { return capability_table()[static_cast<std::size_t>(service)]; }

}  // namespace qd::services
