#pragma once
// What a service offers the delete engine: the deletion of one item, what a run reads once before its
// first item, or a run of its own over the whole list. A field left empty means the service does not offer
// it. How many deletions run at once is the capability row's parallel_deletes.
#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/http/http.h"
#include "platform/runtime/error.h"
#include "platform/runtime/utf8.h"

namespace qd::services {

// The "not found" of most services.
inline bool status_is_not_found(const http::Response& reply) {
  return reply.status == 404;
}

// One REST deletion request as the service writes it; the engine sends it through its attempt loop.
struct RestDeletion {
  http::Request request{};
  std::string_view connection_text{};  // after the last attempt without a reply
  std::string_view status_prefix{};    // before the status of a refused reply: "Google API error: HTTP "
  // Whether a refused reply says the item does not exist. After an attempt whose outcome is unknown such a
  // reply counts as deleted.
  std::function<bool(const http::Response&)> gone = status_is_not_found;
  // Whether a refused reply is the service's rate limit, waited out and tried again like a 429; empty:
  // the service has none beyond 429.
  std::function<bool(const http::Response&)> rate_limited{};
};

// What the engine lends one deletion.
struct DeletePass {
  // Sends a REST deletion through the engine's attempt loop, the process-wide request throttle passed
  // before every attempt.
  std::function<Result<void>(const RestDeletion&)> send_rest{};
};

// The deletion of one item: the opened access-token text (the service reads its own credential from it),
// the item id as the scan gave it, and the engine's pass. May run on up to five threads at once.
using ItemDeletion = std::function<Result<void>(std::string_view access_token, std::string_view item_id,
                                                const DeletePass& pass)>;

// Told the id of each item whose deletion completed, as it completes, so a run cut short can say which.
using DeletedItem = std::function<void(const std::string& id)>;

struct DeleteRole {
  ItemDeletion item{};
  // Read once before a run's first item, even a run of no items, failing with the service's own text.
  std::function<Result<void>(std::string_view access_token)> open_run{};
  // A run of the service's own over the whole list; gives the count, or a failure whose text is final.
  std::function<Result<std::uint64_t>(std::string_view access_token, const std::vector<std::string>& items,
                                      const DeletedItem& deleted)>
      whole_list{};
};

// The text of a deletion run that an item's failure ended: "{text} ({deleted} of {total} items were
// deleted.)", so the user learns what is already gone.
inline Error with_deleted_count(Error failure, std::uint64_t deleted, std::size_t total) {
  failure.text += " (" + std::to_string(deleted) + " of " + std::to_string(total) + " items were deleted.)";
  return failure;
}

// The refusal of an item id that a service's check did not accept: "Invalid {service} item id for
// deletion: {id}" (kind permanent). Given before any request.
inline std::unexpected<Error> invalid_item_id(std::string_view service, std::string_view id) {
  return fail("Invalid " + std::string(service) + " item id for deletion: " + utf8::repair(id));
}

}  // namespace qd::services
