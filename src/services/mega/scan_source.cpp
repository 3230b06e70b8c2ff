#include "services/mega/scan_source.h"

#include <utility>

#include "services/mega/digest.h"
#include "services/mega/session.h"

namespace qd::services::mega {
namespace {

class ScanSession final : public NodeTreeSession {
 public:
  ScanSession(Credential credential, qd::mega::ClientOptions options)
      : credential_(std::move(credential)), options_(std::move(options)) {}

  Result<void> open() override {
    auto session = open_session(credential_.email, credential_.password, options_);
    if (!session) return std::unexpected(std::move(session.error()));
    session_.emplace(std::move(*session));
    return {};
  }
  const qd::mega::NodeTree& tree() const override { return session_->tree; }
  Result<std::string> content_digest(const qd::mega::Node& file) override {
    return partial_content_hash(session_->client, file);
  }

 private:
  Credential credential_;
  qd::mega::ClientOptions options_;
  std::optional<Session> session_;
};

std::unique_ptr<NodeTreeSession> scan_session(std::string_view access_token,
                                              const qd::mega::ClientOptions& options) {
  auto credential = split_session_token(access_token);
  if (!credential) return nullptr;
  return std::make_unique<ScanSession>(std::move(*credential), options);
}

}  // namespace

NodeTreeSource scan_source() {
  return {.session = scan_session, .digest_limit = kHashLimit, .date = utc_date, .names_root = is_root_word};
}

}  // namespace qd::services::mega
