// Reading generated replies to a depth-1 PROPFIND through the multistatus reader that the browse and the
// scan listing share: 20,000 responses shaped like Apache mod_dav's, plain, and with 40,000 other
// attributes on multistatus before its DAV: binding. Reports the time per reply and per MB. Target: the
// reply with the attributes reads within twice the time of the plain one, as a reply is read in time
// proportional to its size.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "services/nextcloud/multistatus.h"

namespace {

using qd::services::nextcloud::DavChild;
using qd::services::nextcloud::read_multistatus;

constexpr std::size_t kResponses = 20'000;

// A listing of /folder/: the folder itself, then `responses` files. `attributes` dummy attributes stand on
// multistatus before the binding of its prefix.
std::string reply(std::size_t responses, std::size_t attributes) {
  std::string xml = R"(<?xml version="1.0" encoding="utf-8"?>)"
                    "\n<D:multistatus";
  for (std::size_t i = 0; i < attributes; ++i) xml += " a" + std::to_string(i) + "=\"\"";
  xml +=
      R"( xmlns:D="DAV:">)"
      "\n"
      R"(<D:response xmlns:lp1="DAV:"><D:href>/remote.php/webdav/folder/</D:href><D:propstat><D:prop>)"
      R"(<lp1:resourcetype><D:collection/></lp1:resourcetype></D:prop><D:status>HTTP/1.1 200 OK</D:status>)"
      "</D:propstat></D:response>\n";
  for (std::size_t i = 0; i < responses; ++i) {
    xml +=
        R"(<D:response xmlns:lp1="DAV:"><D:href>/remote.php/webdav/folder/file-)" + std::to_string(i) +
        R"(.txt</D:href><D:propstat><D:prop><lp1:resourcetype/><lp1:getcontentlength>21</lp1:getcontentlength>)"
        R"(<lp1:getlastmodified>Mon, 05 Feb 2024 10:20:30 GMT</lp1:getlastmodified></D:prop>)"
        "<D:status>HTTP/1.1 200 OK</D:status></D:propstat></D:response>\n";
  }
  return xml + "</D:multistatus>\n";
}

void read_reply(benchmark::State& state, const std::string& xml) {
  std::size_t children = 0;
  for (auto _ : state) {
    children = 0;
    const bool read = read_multistatus(xml, "", "/folder/", {"Scanner", "folder"},
                                       [&](const DavChild& child) { children += !child.length.empty(); });
    if (!read) state.SkipWithError("the reply is not well-formed");
  }
  if (children != kResponses) state.SkipWithError("not every file was read");
  const double megabytes = static_cast<double>(xml.size()) / 1e6;
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * xml.size()));
  state.counters["MB"] = megabytes;
  state.counters["s_per_MB"] = benchmark::Counter(
      megabytes, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_PlainReply(benchmark::State& state) {
  static const std::string xml = reply(kResponses, 0);
  read_reply(state, xml);
}

void BM_ManyAttributesOnMultistatus(benchmark::State& state) {
  static const std::string xml = reply(kResponses, 40'000);
  read_reply(state, xml);
}

BENCHMARK(BM_PlainReply)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ManyAttributesOnMultistatus)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
