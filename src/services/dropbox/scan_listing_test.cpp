// The Dropbox scan listing on its own sender: the cap on the pages of one folder.
#include "services/dropbox/scan_listing.h"

#include <gtest/gtest.h>

namespace qd::services::dropbox {
namespace {

using nlohmann::json;

TEST(DropboxScanPages, AFolderPastThePageCapFails) {
  std::size_t sent = 0;
  const http::PageSender endless = [&](const http::Request&) -> Result<http::Response> {
    http::Response reply;
    reply.status = 200;
    reply.body = json{{"entries", json::array()}, {"has_more", true}, {"cursor", "c" + std::to_string(sent++)}}.dump();
    return reply;
  };
  auto got = list_dropbox_folder_for_scan("t", "", "Root", endless);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().text, "Dropbox API error: the listing holds more than 10000 pages");
  EXPECT_EQ(sent, http::kMaxScanPages);
}

}  // namespace
}  // namespace qd::services::dropbox
