#include "services/table.h"

#include <gtest/gtest.h>

namespace qd::services {
namespace {

TEST(ServiceTable, OneRowPerServiceInEnumOrderEachWithItsCapabilityRow) {
  const auto table = service_table();
  ASSERT_EQ(table.size(), capability_table().size());
  for (std::size_t i = 0; i < table.size(); ++i) {
    ASSERT_NE(table[i].caps, nullptr) << i;
    EXPECT_EQ(table[i].caps, &capability_table()[i]);
    EXPECT_EQ(&operations(table[i].caps->service), &table[i]);
  }
}

}  // namespace
}  // namespace qd::services
