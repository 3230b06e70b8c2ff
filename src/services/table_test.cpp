#include "services/table.h"

#include <gtest/gtest.h>

#include <string>

namespace qd::services {
namespace {

TEST(ServiceTable, OneRowPerServiceInEnumOrder) {
  const auto table = service_table();
  ASSERT_EQ(table.size(), kServiceCount);
  for (std::size_t i = 0; i < table.size(); ++i) {
    EXPECT_EQ(static_cast<std::size_t>(table[i].caps.service), i);
    EXPECT_EQ(&operations(table[i].caps.service), &table[i]);
  }
}

// The flags the browser, the scan, the deep scan and the deletion (and the conformance suite's skips) read
// for each of these services. They follow from the rows' operations, and must read as they always did.
struct Flags {
  Service service;
  bool browse, scan, deep_hash, delete_items;
};
constexpr Flags kFlags[] = {
    {Service::google_drive, true, true, false, true},
    {Service::onedrive, true, true, false, true},
    {Service::dropbox, true, true, false, true},
    {Service::box, false, false, false, false},
    {Service::pcloud, true, true, true, true},
    {Service::nextcloud, true, true, true, true},
    {Service::s3, false, true, false, true},
    {Service::gcs, false, false, false, false},
    {Service::azure_blob, false, true, true, true},
    {Service::mega, true, true, true, true},
    {Service::ftp, false, true, false, true},
    {Service::sftp, false, true, false, true},
};

TEST(ServiceTable, EachServiceReadsTheFlagsItAlwaysHad) {
  for (const auto& expected : kFlags) {
    const auto& caps = capabilities(expected.service);
    SCOPED_TRACE(std::string(caps.folder));
    EXPECT_EQ(caps.browse, expected.browse);
    EXPECT_EQ(caps.scan, expected.scan);
    EXPECT_EQ(caps.deep_hash, expected.deep_hash);
    EXPECT_EQ(caps.delete_items, expected.delete_items);
  }
}

// A flag follows from the row's operations unless the row states it; a stated flag must say what the
// fields cannot, and a field held back must answer that it comes later without sending anything.
TEST(ServiceTable, EachFlagFollowsFromTheOperationsOrIsAStatementTheyCannotMake) {
  constexpr std::string_view kLater = "will be enabled in the next update.";
  for (const auto& row : service_table()) {
    SCOPED_TRACE(std::string(row.caps.folder));
    // A node tree (MEGA's) is listed and read by the scan's own driver.
    const bool node_tree = row.scan.node_tree.session != nullptr;
    const bool lists = row.scan.list_folder != nullptr || node_tree;
    const bool reads = row.scan.range_reads != nullptr || node_tree;
    const bool deletes = static_cast<bool>(row.remove.item) || static_cast<bool>(row.remove.whole_list);
    EXPECT_EQ(row.caps.browse, static_cast<bool>(row.account.browse));
    EXPECT_EQ(row.caps.scan, row.stated.scan.value_or(lists));
    EXPECT_EQ(row.caps.deep_hash, row.stated.deep_hash.value_or(reads));
    EXPECT_EQ(row.caps.delete_items, row.stated.delete_items.value_or(deletes));
    // A stated flag the fields already show would be a second copy of the same fact.
    EXPECT_NE(row.stated.scan, lists);
    EXPECT_NE(row.stated.deep_hash, reads);
    EXPECT_NE(row.stated.delete_items, deletes);

    if (row.stated.scan == false && lists) {
      auto listed = row.scan.list_folder("", "", "", ScanListingEngine{});
      ASSERT_FALSE(listed);
      EXPECT_TRUE(listed.error().text.ends_with(kLater)) << listed.error().text;
    }
    if (row.stated.delete_items == false && row.remove.item) {
      auto deleted = row.remove.item("", "item", DeletePass{});
      ASSERT_FALSE(deleted);
      EXPECT_TRUE(deleted.error().text.ends_with(kLater)) << deleted.error().text;
    }
  }
}

}  // namespace
}  // namespace qd::services
