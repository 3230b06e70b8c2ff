#include "services/table.h"

#include <gtest/gtest.h>

namespace qd::services {
namespace {

TEST(ServiceTable, OneRowPerServiceInEnumOrderEachWithItsCapabilityRow) {
  const auto table = service_table();
  ASSERT_EQ(table.size(), capability_table().size());
  for (std::size_t i = 0; i < table.size(); ++i) {
    EXPECT_EQ(static_cast<std::size_t>(table[i].caps.service), i);
    EXPECT_EQ(capability_table()[i].folder, table[i].caps.folder);
    EXPECT_EQ(&operations(table[i].caps.service), &table[i]);
  }
}

}  // namespace
}  // namespace qd::services
