#include "services/capabilities.h"

#include <gtest/gtest.h>

#include <set>

namespace qd::services {
namespace {

TEST(Capabilities, OneRowPerServiceInEnumOrderCoveringEveryPageName) {
  const auto table = capability_table();
  ASSERT_EQ(table.size(), kServiceCount);
  std::set<std::string_view> names;
  for (std::size_t i = 0; i < table.size(); ++i) {
    EXPECT_EQ(static_cast<std::size_t>(table[i].service), i);
    EXPECT_EQ(&capabilities(table[i].service), &table[i]);
    for (auto n : table[i].names) EXPECT_TRUE(names.insert(n).second) << n;
  }
  EXPECT_EQ(names.size(), 14u);  // the fourteen services of the connect screen
}

TEST(Capabilities, NoServiceClaimsWhatItsOperationsCannotDo) {
  for (const auto& c : capability_table()) {
    if (!c.scan) {
      EXPECT_FALSE(c.deep_hash) << c.folder;
      EXPECT_EQ(c.hash, HashKind::none) << c.folder;
    }
    if (!c.delete_items) {
      EXPECT_FALSE(c.parallel_deletes) << c.folder;
    }
  }
}

}  // namespace
}  // namespace qd::services
