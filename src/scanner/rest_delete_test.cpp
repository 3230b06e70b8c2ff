// The delete requests of Google Drive, OneDrive, Dropbox and pCloud, sent as the engine sends them,
// against a local HTTPS stand-in for their API hosts, and the retry rule of a deletion on a clock whose
// waits end at once.
#include "scanner/rest_delete.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>

#include <nlohmann/json.hpp>

#include "scanner/jumping_clock_test_support.h"
#include "scanner/rest_fake_test_support.h"
#include "services/dropbox/delete.h"
#include "services/google_drive/delete.h"
#include "services/onedrive/delete.h"
#include "services/pcloud/delete.h"

namespace qd::scanner {
namespace {

using testing::FakeReply;
using testing::JumpingClock;
using testing::RestFake;

// The connection text and status prefix that the scripted attempts fail with, so the expected
// error texts below read as Google's.
constexpr AttemptTexts kGoogle{"Failed to connect to Google API for deletion", "Google API error: HTTP "};

// Builds a reply with a status and body and no headers; every scripted attempt returns one of
// these or no_reply().
http::Response reply(long status, std::string body = "") {
  http::Response r;
  r.status = status;
  r.body = std::move(body);
  return r;
}
// A retryable failure with no response at all, which run_rest_delete counts as an attempt whose
// outcome is unknown, the same as a 5xx.
Result<http::Response> no_reply() {
  return fail(ErrorKind::retryable, "error sending request for url (x)");
}

// The retry rule with scripted attempts: which sequences count as deleted, and after how many attempts.
TEST(RestDelete, GoneAfterAnUnknownOutcomeCountsAsDeletedAndOnlyThen) {
  // One scripted run: `script` is replayed in order and its last entry repeats for every later
  // attempt, `deleted` and `text` give the expected result, `attempts` the expected number of
  // sends.
  struct Case {
    const char* name;
    std::vector<Result<http::Response>> script;
    bool deleted;
    std::string text;  // when not deleted
    std::size_t attempts;
  };
  // Traces: "503, then 404" succeeds because the 503 marked the outcome unknown and the 404 is
  // gone; "429, then 404" fails because a 429 is a reply below 500 and marks nothing; "six 503s"
  // fails because the last reply is a 5xx, never a gone test.
  const std::vector<Case> cases{
      {"no reply, then 404", {no_reply(), reply(404)}, true, "", 2},
      {"503, then 404", {reply(503), reply(404)}, true, "", 2},
      {"502, 429, then 404", {reply(502), reply(429), reply(404)}, true, "", 3},
      {"404 at once", {reply(404)}, false, "Google API error: HTTP 404 Not Found", 1},
      {"429 (refused unseen), then 404",
       {reply(429), reply(404)},
       false,
       "Google API error: HTTP 404 Not Found",
       2},
      {"503, then 403", {reply(503), reply(403)}, false, "Google API error: HTTP 403 Forbidden", 2},
      {"two 500s, then 200", {reply(500), reply(500), reply(200)}, true, "", 3},
      {"six 503s", {reply(503)}, false, "Google API error: HTTP 503 Service Unavailable", 6},
      {"no reply six times", {no_reply()}, false, "Failed to connect to Google API for deletion", 6},
  };
  // Each case gets its own JumpingClock, so the loop's backoff waits end at once and the cases do
  // not add to each other's time.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    JumpingClock clock;
    runtime::ScopedClock scoped{clock};
    std::size_t attempts = 0;
    int throttle_passes = 0;
    // The index is clamped to the last entry, so a one-entry script such as "six 503s" answers
    // every attempt the same way.
    auto result = run_rest_delete([&] { return c.script[std::min(attempts++, c.script.size() - 1)]; },
                                  kGoogle, [&] { ++throttle_passes; });
    EXPECT_EQ(result.has_value(), c.deleted);
    if (!result) {
      EXPECT_EQ(result.error().text, c.text);
    }
    EXPECT_EQ(attempts, c.attempts);
    // The throttle runs before every attempt, retries included, so its passes equal the attempts.
    EXPECT_EQ(throttle_passes, static_cast<int>(c.attempts));
  }
}

// With no Retry-After the waits double from 2 s; a Retry-After value replaces the backoff wait of
// that attempt.
TEST(RestDelete, BacksOffTwoToThirtyTwoSecondsOrTheRetryAfterValue) {
  JumpingClock clock;
  runtime::ScopedClock scoped{clock};
  std::vector<double> times;
  // No throttle is given here, only the clock is watched.
  auto result = run_rest_delete(
      [&] {
        times.push_back(clock.seconds());
        return reply(503);
      },
      kGoogle, {});
  ASSERT_FALSE(result);
  // The gaps are 2, 4, 8, 16 and 32 s between the six attempts, after which the loop gives up.
  EXPECT_EQ(times, (std::vector<double>{0, 2, 6, 14, 30, 62}));

  JumpingClock other;
  runtime::ScopedClock scoped_other{other};
  times.clear();
  std::size_t attempt = 0;
  ASSERT_TRUE(run_rest_delete(
      [&]() -> Result<http::Response> {
        times.push_back(other.seconds());
        if (attempt++ > 0) return reply(204);
        auto r = reply(429);
        // With this header the second attempt comes 7 s later instead of the 2 s backoff.
        r.headers.emplace_back("Retry-After", "7");
        return r;
      },
      kGoogle, {}));
  EXPECT_EQ(times, (std::vector<double>{0, 7}));
}

// The services' deletions with the engine's pass, whose throttle counts its passes.
class RestServices : public ::testing::Test {
 protected:
  // Each helper sends one service's deletion through `pass`, so the engine's retry rule and
  // throttle apply to it as they would in the product.
  Result<void> on_drive(std::string_view id, std::string_view token) {
    return services::google_drive::delete_item(token, id, pass);
  }
  Result<void> on_onedrive(std::string_view id, std::string_view token) {
    return services::onedrive::delete_item(token, id, pass);
  }
  Result<void> on_dropbox(std::string_view id, std::string_view token) {
    return services::dropbox::delete_item(token, id, pass);
  }
  Result<void> on_pcloud(std::string_view id, std::string_view token) {
    return services::pcloud::delete_item(token, id, pass);
  }

  // Declared before `pass`: the fake installs the connect-to seams and test CA that every request
  // of the fixture relies on, and resets them when destroyed.
  RestFake fake;
  std::atomic<int> throttle_passes{0};
  // The throttle only counts, so a test can tell how many attempts passed through it.
  services::DeletePass pass = rest_delete_pass([this] { ++throttle_passes; });
};

TEST_F(RestServices, EachServiceSendsItsOwnRequest) {
  fake.respond([](const testing::RecordedRequest& r) {
    // DELETE gets 204 and the rest 200 with result 0, which is what pCloud's reply is read for.
    return FakeReply{r.method == "DELETE" ? 204 : 200, R"({"result":0})", {}};
  });
  ASSERT_TRUE(on_drive("1AbC-d_9", "g-token"));
  ASSERT_TRUE(on_onedrive("01BYE5RZ!105", "o-token"));
  ASSERT_TRUE(on_dropbox("/photos/a \"b\".jpg", "d-token"));
  ASSERT_TRUE(on_pcloud("4711", "p+token/="));
  EXPECT_EQ(throttle_passes, 3);  // pCloud does not pass the throttle

  const auto seen = fake.requests();
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[0].method, "PATCH");
  EXPECT_EQ(seen[0].host, "www.googleapis.com");
  // Drive's deletion is a PATCH that sets `trashed`, with supportsAllDrives in the query.
  EXPECT_EQ(seen[0].target, "/drive/v3/files/1AbC-d_9?supportsAllDrives=true");
  EXPECT_EQ(seen[0].authorization, "Bearer g-token");
  EXPECT_EQ(seen[0].content_type, "application/json");
  EXPECT_EQ(seen[0].body, R"({"trashed":true})");

  EXPECT_EQ(seen[1].method, "DELETE");
  EXPECT_EQ(seen[1].host, "graph.microsoft.com");
  EXPECT_EQ(seen[1].target, "/v1.0/me/drive/items/01BYE5RZ!105");
  EXPECT_EQ(seen[1].authorization, "Bearer o-token");
  EXPECT_EQ(seen[1].body, "");

  EXPECT_EQ(seen[2].method, "POST");
  EXPECT_EQ(seen[2].host, "api.dropboxapi.com");
  EXPECT_EQ(seen[2].target, "/2/files/delete_v2");
  EXPECT_EQ(seen[2].authorization, "Bearer d-token");
  EXPECT_EQ(seen[2].content_type, "application/json");
  // Compared as parsed JSON, so the escaping of the quotes in the path does not matter.
  EXPECT_EQ(nlohmann::json::parse(seen[2].body), (nlohmann::json{{"path", "/photos/a \"b\".jpg"}}));

  EXPECT_EQ(seen[3].method, "GET");
  EXPECT_EQ(seen[3].host, "api.pcloud.com");
  // The token is percent-encoded in the query but sent as is in the header.
  EXPECT_EQ(seen[3].target, "/deletefile?access_token=p%2Btoken%2F%3D&fileid=4711");
  EXPECT_EQ(seen[3].authorization, "Bearer p+token/=");
}

TEST_F(RestServices, RefusedIdsNeverReachTheServer) {
  const std::vector<std::pair<const char*, std::function<Result<void>(std::string_view)>>> services{
      {"Google Drive", [&](std::string_view id) { return on_drive(id, "t"); }},
      {"OneDrive", [&](std::string_view id) { return on_onedrive(id, "t"); }},
      {"Dropbox", [&](std::string_view id) { return on_dropbox(id, "t"); }},
      {"pCloud", [&](std::string_view id) { return on_pcloud(id, "t"); }},
  };
  // Each id here must be refused by the service's own check, before any request or throttle pass.
  const std::map<std::string, std::vector<std::string>> refused{
      {"Google Drive", {"", "a/b", "a.b", "..", "a b", "a?x=1", "a%2Fb", "\xc3\xa9"}},
      {"OneDrive", {"", "a/b", "a?b", "a#b", "a b", std::string("a\0b", 3), "a\tb", "a\x7f", ".", ".."}},
      {"Dropbox", {"", "/bad\xff"}},
      {"pCloud", {"", "12a", "-1", "+1", "1 2", "1&fileid=2", "\xd9\xa3"}},
  };
  for (const auto& [service, remove] : services) {
    for (const auto& id : refused.at(service)) {
      SCOPED_TRACE(std::string(service) + " id " + id);
      auto result = remove(id);
      ASSERT_FALSE(result);
      EXPECT_TRUE(
          result.error().text.starts_with("Invalid " + std::string(service) + " item id for deletion: "))
          << result.error().text;
    }
  }
  // Nothing reached the fake and the throttle never ran: a refused id fails before the pass is
  // used.
  EXPECT_TRUE(fake.requests().empty());
  EXPECT_EQ(throttle_passes, 0);
}

// Each refusal is the first attempt's, with no earlier unknown outcome, so none is retried or
// turned into a success.
TEST_F(RestServices, RefusalsCarryTheServiceStatusText) {
  fake.respond_in_turn(
      {{404, "{}", {}}, {401, "{}", {}}, {409, R"({"error_summary":"path_lookup/not_found/.."})", {}}});
  auto drive = on_drive("abc", "t");
  auto onedrive = on_onedrive("abc", "t");
  auto dropbox = on_dropbox("/a", "t");
  ASSERT_FALSE(drive);
  ASSERT_FALSE(onedrive);
  ASSERT_FALSE(dropbox);
  EXPECT_EQ(drive.error().text, "Google API error: HTTP 404 Not Found");
  EXPECT_EQ(onedrive.error().text, "OneDrive API error: HTTP 401 Unauthorized");
  EXPECT_EQ(dropbox.error().text, "Dropbox API error: HTTP 409 Conflict");  // gone at the first try: not ours
  // One request per service: no retries were made.
  EXPECT_EQ(fake.requests().size(), 3u);
}

// A 503 then 404 on Drive and a 500 then Dropbox not_found both count as deleted; a 500 then a
// Dropbox conflict does not, since a conflict is not the gone test.
TEST_F(RestServices, ARetryThatFindsTheItemGoneCountsAsDeleted) {
  JumpingClock clock;
  runtime::ScopedClock scoped{clock};
  fake.respond_in_turn({{503, "{}", {}}, {404, "{}", {}}});
  EXPECT_TRUE(on_drive("abc", "t"));

  fake.respond_in_turn({{500, "{}", {}}, {409, R"({"error_summary":"path_lookup/not_found/..."})", {}}});
  EXPECT_TRUE(on_dropbox("/a.txt", "t"));

  fake.respond_in_turn({{500, "{}", {}}, {409, R"({"error_summary":"path_write/conflict/"})", {}}});
  auto other = on_dropbox("/a.txt", "t");
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error().text, "Dropbox API error: HTTP 409 Conflict");
  // Two requests for each of the three deletions.
  EXPECT_EQ(fake.requests().size(), 6u);
  EXPECT_EQ(clock.seconds(), 6);  // one wait of 2 s per service
}

// Each service's own rate-limit replies are waited out like a 429 and the item then goes; a refusal of
// the same status that is not a rate limit ends at once.
TEST_F(RestServices, EachServicesRateLimitIsWaitedOutAndNoOtherRefusal) {
  JumpingClock clock;
  runtime::ScopedClock scoped{clock};
  // Drive names a user rate limit in the reason of its only error.
  const std::string drive_limit = R"({"error":{"code":403,"message":"User Rate Limit Exceeded","errors":[)"
                                  R"({"domain":"usageLimits","reason":"userRateLimitExceeded"}]}})";
  // Here the rate-limit reason is the second entry, after an unrelated one, and still counts.
  const std::string drive_rate = R"({"error":{"code":403,"errors":[{"domain":"global","reason":"other"},)"
                                 R"({"domain":"usageLimits","reason":"rateLimitExceeded"}]}})";
  // A 403 for missing permissions, which must end at once.
  const std::string drive_scopes = R"({"error":{"code":403,"errors":[{"domain":"global",)"
                                   R"("reason":"insufficientPermissions"}]}})";
  // Dropbox's rate limit nested under path_write; the next body carries it as the top tag.
  const std::string write_ops = R"({"error_summary":"path_write/too_many_write_operations/..","error":)"
                                R"({".tag":"path_write","path_write":{".tag":"too_many_write_operations"}}})";
  const std::string top_write_ops =
      R"({"error_summary":"too_many_write_operations/","error":{".tag":"too_many_write_operations"}})";
  // A path_write error of another kind, which must not be waited out.
  const std::string conflict = R"({"error_summary":"path_write/conflict/..","error":{".tag":"path_write",)"
                               R"("path_write":{".tag":"conflict","conflict":{".tag":"file"}}}})";
  // `refusal` is the first reply and `then` the reply to a retry.
  const struct {
    const char* name;
    std::function<Result<void>()> remove;
    FakeReply refusal;
    FakeReply then;
    std::string text;  // empty: deleted after one wait of 2 s
  } cases[] = {
      {"Drive user rate", [&] { return on_drive("abc", "t"); }, {403, drive_limit, {}}, {200, "{}", {}}, ""},
      {"Drive rate among reasons", [&] { return on_drive("abc", "t"); }, {403, drive_rate, {}}, {200, "{}", {}}, ""},
      {"Drive scopes", [&] { return on_drive("abc", "t"); }, {403, drive_scopes, {}}, {200, "{}", {}},
       "Google API error: HTTP 403 Forbidden"},
      {"Drive bare 403", [&] { return on_drive("abc", "t"); }, {403, "Forbidden", {}}, {200, "{}", {}},
       "Google API error: HTTP 403 Forbidden"},
      {"Dropbox path_write", [&] { return on_dropbox("/a.txt", "t"); }, {409, write_ops, {}}, {200, "{}", {}}, ""},
      {"Dropbox top tag", [&] { return on_dropbox("/a.txt", "t"); }, {409, top_write_ops, {}}, {200, "{}", {}}, ""},
      {"Dropbox conflict", [&] { return on_dropbox("/a.txt", "t"); }, {409, conflict, {}}, {200, "{}", {}},
       "Dropbox API error: HTTP 409 Conflict"},
      // Only the summary names it: the error itself decides.
      {"Dropbox summary only", [&] { return on_dropbox("/a.txt", "t"); },
       {409, R"({"error_summary":"too_many_write_operations/"})", {}}, {200, "{}", {}},
       "Dropbox API error: HTTP 409 Conflict"},
      // Drive's and Dropbox's shapes mean nothing from another service.
      {"Graph with Drive's body", [&] { return on_onedrive("abc", "t"); }, {403, drive_limit, {}}, {204, "", {}},
       "OneDrive API error: HTTP 403 Forbidden"},
      {"Drive with Dropbox's body", [&] { return on_drive("abc", "t"); }, {409, write_ops, {}}, {200, "{}", {}},
       "Google API error: HTTP 409 Conflict"},
  };
  // The clock and the fake's request log carry over between cases, so each case measures from its
  // own start and count.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const double start = clock.seconds();
    const std::size_t before = fake.requests().size();
    fake.respond_in_turn({c.refusal, c.then});
    auto result = c.remove();
    // A rate limit costs one 2 s wait and a second request; any other refusal ends with a
    // permanent error after one request and no wait.
    if (c.text.empty()) {
      EXPECT_TRUE(result) << result.error().text;
      EXPECT_EQ(fake.requests().size() - before, 2u);
      EXPECT_EQ(clock.seconds() - start, 2);
    } else {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error().text, c.text);
      EXPECT_EQ(result.error().kind, ErrorKind::permanent);
      EXPECT_EQ(fake.requests().size() - before, 1u);
      EXPECT_EQ(clock.seconds() - start, 0);
    }
  }

  // A rate limit that never lifts ends after the sixth reply, as a 429 does, and may be tried again later.
  fake.respond_in_turn({{409, write_ops, {}}});
  const std::size_t before = fake.requests().size();
  auto stuck = on_dropbox("/a.txt", "t");
  ASSERT_FALSE(stuck);
  EXPECT_EQ(stuck.error().text, "Dropbox API error: HTTP 409 Conflict");
  // Unlike a refusal, a rate limit that never lifts is reported as retryable.
  EXPECT_EQ(stuck.error().kind, ErrorKind::retryable);
  // Six requests, as with repeated 503s.
  EXPECT_EQ(fake.requests().size() - before, 6u);
}

TEST_F(RestServices, PCloudTriesTheOtherHostOnceAndReportsBoth) {
  // An EU token goes to the EU host first, without its prefix in the query and the header alike.
  fake.respond([](const testing::RecordedRequest& r) {
    // The EU host answers with a non-zero result, so the deletion must fall back to api.pcloud.com
    // to succeed.
    if (r.host == "eapi.pcloud.com")
      return FakeReply{200, R"({"result":2009,"error":"File not found."})", {}};
    return FakeReply{200, R"({"result":0})", {}};
  });
  ASSERT_TRUE(on_pcloud("12", "EU:::tok"));
  auto seen = fake.requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].host, "eapi.pcloud.com");
  // The "EU:::" prefix is stripped from the token before it is sent.
  EXPECT_EQ(seen[0].target, "/deletefile?access_token=tok&fileid=12");
  EXPECT_EQ(seen[0].authorization, "Bearer tok");
  EXPECT_EQ(seen[1].host, "api.pcloud.com");

  // Both hosts fail here: the first with a pCloud error text, the fallback with an HTTP status.
  fake.respond_in_turn({{200, R"({"result":2000,"error":"Log in required."})", {}}, {502, "", {}}});
  auto both = on_pcloud("12", "tok");
  ASSERT_FALSE(both);
  // The message joins the first host's error with the fallback's status.
  EXPECT_EQ(both.error().text, "pCloud delete failed: Log in required. (Fallback: HTTP 502 Bad Gateway)");

  // A reply that is not JSON, or whose result is not the integer 0, is a failure without an error text.
  fake.respond_in_turn({{200, "not json", {}}, {200, R"({"result":0.0})", {}}});
  auto unreadable = on_pcloud("12", "tok");
  ASSERT_FALSE(unreadable);
  // Neither reply gives an error text, so both halves read "Unknown error".
  EXPECT_EQ(unreadable.error().text, "pCloud delete failed: Unknown error (Fallback: Unknown error)");
}

}  // namespace
}  // namespace qd::scanner
