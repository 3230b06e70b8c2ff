#include "platform/azure/shared_key.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <ctime>
#include <map>

namespace qd::azure {
namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  std::ranges::transform(out, out.begin(),
                         [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

std::string header_value(const http::Headers& headers, std::string_view name) {
  for (const auto& [key, value] : headers) {
    if (lower(key) == lower(name)) return std::string(trim(value));
  }
  return {};
}

}  // namespace

std::string string_to_sign(const SignedRequest& request) {
  std::string out(request.method);
  out += '\n';
  static constexpr std::array<std::string_view, 11> kSlots = {"Content-Encoding",
                                                              "Content-Language",
                                                              "Content-Length",
                                                              "Content-MD5",
                                                              "Content-Type",
                                                              "Date",
                                                              "If-Modified-Since",
                                                              "If-Match",
                                                              "If-None-Match",
                                                              "If-Unmodified-Since",
                                                              "Range"};
  for (auto slot : kSlots) {
    if (slot == "Content-Length") {
      if (request.content_length > 0) out += std::to_string(request.content_length);
    } else {
      out += header_value(request.headers, slot);
    }
    out += '\n';
  }

  std::map<std::string, std::string> ms_headers;
  for (const auto& [key, value] : request.headers) {
    auto name = lower(key);
    if (name.starts_with("x-ms-")) ms_headers[name] = std::string(trim(value));
  }
  for (const auto& [name, value] : ms_headers) out += name + ":" + value + "\n";

  out += "/";
  out += request.account;
  out += request.path;
  std::map<std::string, std::vector<std::string>> params;
  for (const auto& [name, value] : request.query) params[lower(name)].push_back(value);
  for (auto& [name, values] : params) {
    std::ranges::sort(values);
    out += "\n" + name + ":";
    for (std::size_t i = 0; i < values.size(); ++i) out += (i ? "," : "") + values[i];
  }
  return out;
}

std::optional<std::string> authorization(std::string_view account, std::string_view account_key,
                                         std::string_view string_to_sign) {
  auto key = http::base64_decode(account_key);
  if (!key || key->empty()) return std::nullopt;
  std::array<unsigned char, EVP_MAX_MD_SIZE> mac{};
  unsigned int mac_size = 0;
  if (!HMAC(EVP_sha256(), key->data(), static_cast<int>(key->size()),
            reinterpret_cast<const unsigned char*>(string_to_sign.data()), string_to_sign.size(), mac.data(),
            &mac_size)) {
    return std::nullopt;
  }
  auto signature = http::base64_encode(std::string_view(reinterpret_cast<const char*>(mac.data()), mac_size));
  return "SharedKey " + std::string(account) + ":" + signature;
}

std::string http_date(std::chrono::system_clock::time_point when) {
  static constexpr std::array<const char*, 7> kDays = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr std::array<const char*, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::time_t seconds = std::chrono::system_clock::to_time_t(when);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char text[40];
  std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d GMT",
                kDays[static_cast<std::size_t>(utc.tm_wday)], utc.tm_mday,
                kMonths[static_cast<std::size_t>(utc.tm_mon)], utc.tm_year + 1900, utc.tm_hour, utc.tm_min,
                utc.tm_sec);
  return text;
}

}  // namespace qd::azure
