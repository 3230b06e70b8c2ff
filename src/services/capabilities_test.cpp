#include "services/capabilities.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace qd::services {
namespace {

// The provider names of the connect screen, as the page's own list gives them (page/src/providers.ts).
std::vector<std::string> page_provider_names() {
  std::ifstream in(QD_PAGE_PROVIDERS);
  std::ostringstream text;
  text << in.rdbuf();
  const std::string source = text.str();
  static const std::regex kName(R"(\bname: '([^']*)')");
  std::vector<std::string> names;
  for (std::sregex_iterator it(source.begin(), source.end(), kName), end; it != end; ++it)
    names.push_back((*it)[1]);
  return names;
}

TEST(Capabilities, OneRowPerServiceInEnumOrderCoveringEveryPageName) {
  const auto table = capability_table();
  ASSERT_EQ(table.size(), kServiceCount);
  std::set<std::string> names;
  for (std::size_t i = 0; i < table.size(); ++i) {
    EXPECT_EQ(static_cast<std::size_t>(table[i].service), i);
    EXPECT_EQ(&capabilities(table[i].service), &table[i]);
    for (auto n : table[i].names) EXPECT_TRUE(names.insert(std::string(n)).second) << n;
  }
  // The rows name exactly the services of the connect screen, each once.
  const auto page = page_provider_names();
  ASSERT_FALSE(page.empty()) << "no provider names in " << QD_PAGE_PROVIDERS;
  EXPECT_EQ(std::set<std::string>(page.begin(), page.end()).size(), page.size())
      << "a name twice on the page";
  EXPECT_EQ(names, std::set<std::string>(page.begin(), page.end()));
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
