#include "platform/s3/xml.h"

#include <pugixml.hpp>

#include <charconv>
#include <chrono>
#include <cstdio>

#include "platform/xml/elements.h"

namespace qd::s3 {
namespace {

using xml::child;
using xml::local_name;

// The root element of a body, or a null node when the body is not well-formed XML.
pugi::xml_node root_of(pugi::xml_document& doc, std::string_view body) {
  // References decoded, as the keys need; a key of blanks only, or one holding a carriage return, is kept
  // as it is instead of being dropped or normalised.
  constexpr unsigned kFlags = (pugi::parse_default & ~pugi::parse_eol) | pugi::parse_ws_pcdata;
  if (!doc.load_buffer(body.data(), body.size(), kFlags)) return {};
  return doc.document_element();
}

std::optional<std::uint64_t> parse_unsigned(std::string_view text) {
  std::uint64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

// Reads `count` decimal digits at `at`, advancing it.
std::optional<int> digits(std::string_view text, std::size_t& at, std::size_t count) {
  if (at + count > text.size()) return std::nullopt;
  int value = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const char c = text[at + i];
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  at += count;
  return value;
}

bool expect(std::string_view text, std::size_t& at, char c) {
  if (at >= text.size() || text[at] != c) return false;
  ++at;
  return true;
}

}  // namespace

std::optional<std::string> normalise_timestamp(std::string_view text) {
  using namespace std::chrono;
  std::size_t at = 0;
  auto year = digits(text, at, 4);
  if (!year || !expect(text, at, '-')) return std::nullopt;
  auto month = digits(text, at, 2);
  if (!month || !expect(text, at, '-')) return std::nullopt;
  auto day = digits(text, at, 2);
  if (!day || at >= text.size() || (text[at] != 'T' && text[at] != 't')) return std::nullopt;
  ++at;
  auto hour = digits(text, at, 2);
  if (!hour || !expect(text, at, ':')) return std::nullopt;
  auto minute = digits(text, at, 2);
  if (!minute || !expect(text, at, ':')) return std::nullopt;
  auto second = digits(text, at, 2);
  if (!second || *hour > 23 || *minute > 59 || *second > 60) return std::nullopt;
  std::string fraction;
  if (at < text.size() && text[at] == '.') {
    ++at;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') fraction += text[at++];
    if (fraction.empty()) return std::nullopt;
    if (fraction.size() > 9) fraction.resize(9);  // the client keeps nanoseconds
    while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
  }
  int offset_minutes = 0;
  if (at < text.size() && (text[at] == 'Z' || text[at] == 'z')) {
    ++at;
  } else if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
    const int sign = text[at++] == '-' ? -1 : 1;
    auto off_hour = digits(text, at, 2);
    if (!off_hour || !expect(text, at, ':')) return std::nullopt;
    auto off_minute = digits(text, at, 2);
    if (!off_minute || *off_hour > 23 || *off_minute > 59) return std::nullopt;
    offset_minutes = sign * (*off_hour * 60 + *off_minute);
  } else {
    return std::nullopt;
  }
  if (at != text.size()) return std::nullopt;

  const year_month_day date{std::chrono::year{*year}, std::chrono::month{static_cast<unsigned>(*month)},
                            std::chrono::day{static_cast<unsigned>(*day)}};
  if (!date.ok()) return std::nullopt;
  const sys_seconds local = sys_days{date} + hours{*hour} + minutes{*minute} + seconds{*second};
  const sys_seconds utc = local - minutes{offset_minutes};
  const auto utc_day = floor<days>(utc);
  const year_month_day out_date{utc_day};
  // The offset can carry a date of the first or last day past the four-digit years, which nothing reads.
  if (out_date.year() < std::chrono::year{0} || out_date.year() > std::chrono::year{9999})
    return std::nullopt;
  const hh_mm_ss<seconds> time{utc - utc_day};
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02uT%02ld:%02ld:%02lld", static_cast<int>(out_date.year()),
                static_cast<unsigned>(out_date.month()), static_cast<unsigned>(out_date.day()),
                static_cast<long>(time.hours().count()), static_cast<long>(time.minutes().count()),
                static_cast<long long>(time.seconds().count()));
  std::string out = buffer;
  if (!fraction.empty()) out += "." + fraction;
  return out + "Z";
}

std::optional<ObjectPage> parse_object_page(std::string_view body) {
  pugi::xml_document doc;
  auto root = root_of(doc, body);
  if (!root || local_name(root) != "ListBucketResult") return std::nullopt;
  ObjectPage page;
  for (auto node : root.children()) {
    if (node.type() != pugi::node_element) continue;
    const auto name = local_name(node);
    if (name == "IsTruncated") {
      page.truncated = std::string_view(node.text().get()) == "true";
    } else if (name == "NextContinuationToken") {
      std::string token = node.text().get();
      if (!token.empty()) page.next_continuation_token = std::move(token);
    } else if (name == "Contents") {
      Object object;
      if (auto key = child(node, "Key")) object.key = key.text().get();
      if (auto size = child(node, "Size")) object.size = parse_unsigned(size.text().get());
      if (auto etag = child(node, "ETag")) object.etag = etag.text().get();
      if (auto modified = child(node, "LastModified"))
        object.last_modified = normalise_timestamp(modified.text().get());
      page.objects.push_back(std::move(object));
    }
  }
  return page;
}

std::optional<std::vector<Bucket>> parse_bucket_list(std::string_view body) {
  pugi::xml_document doc;
  auto root = root_of(doc, body);
  if (!root || local_name(root) != "ListAllMyBucketsResult") return std::nullopt;
  std::vector<Bucket> buckets;
  for (auto node : child(root, "Buckets").children()) {
    if (node.type() != pugi::node_element || local_name(node) != "Bucket") continue;
    Bucket bucket;
    if (auto name = child(node, "Name")) bucket.name = name.text().get();
    buckets.push_back(std::move(bucket));
  }
  return buckets;
}

std::optional<ErrorReply> parse_error_reply(std::string_view body) {
  pugi::xml_document doc;
  auto root = root_of(doc, body);
  if (!root || local_name(root) != "Error") return std::nullopt;
  return ErrorReply{child(root, "Code").text().get(), child(root, "Message").text().get()};
}

}  // namespace qd::s3
