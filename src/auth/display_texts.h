#pragma once
// The record display texts live in records/display_texts.h; the scan listing still reaches the date text
// through this name. Remove this header once nothing includes it.
#include "records/display_texts.h"

namespace qd::auth {
using records::convert_http_date;
}  // namespace qd::auth
