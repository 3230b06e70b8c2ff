#include "scanner/selection.h"

#include <nlohmann/json.hpp>

namespace qd::scanner {
namespace {

std::optional<std::string> string_at(const nlohmann::json& item, const char* key) {
  if (!item.is_object()) return std::nullopt;
  auto it = item.find(key);
  if (it == item.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

std::uint64_t size_at(const nlohmann::json& item) {
  if (!item.is_object()) return 0;
  auto it = item.find("size_bytes");
  if (it == item.end()) return 0;
  if (it->is_number_unsigned()) return it->get<std::uint64_t>();
  if (it->is_number_integer() && it->get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(it->get<std::int64_t>());
  return 0;
}

std::optional<bool> folder_flag(const nlohmann::json& item) {
  if (!item.is_object()) return std::nullopt;
  auto it = item.find("is_folder");
  if (it == item.end() || !it->is_boolean()) return std::nullopt;
  return it->get<bool>();
}

}  // namespace

SelectedText read_selected_text(const std::string& text) {
  SelectedText out;
  const auto item = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (item.is_discarded()) {
    if (const auto at = text.find("::"); at != std::string::npos) {
      out.id = text.substr(0, at);
      out.name = text.substr(at + 2);
    }
    return out;
  }
  out.is_json = true;
  out.id = string_at(item, "id");
  out.name = string_at(item, "name").value_or(std::string());
  out.modified = string_at(item, "modified").value_or(std::string());
  out.size_bytes = size_at(item);
  out.is_folder = folder_flag(item);
  return out;
}

Selection read_selection(const std::vector<std::string>& items) {
  Selection out;
  for (const auto& text : items) {
    SelectedText item = read_selected_text(text);
    if (!item.is_json) {
      if (item.id) out.folders.push_back({std::move(*item.id), std::move(item.name)});
      continue;
    }
    const bool is_file = item.is_folder.has_value() && !*item.is_folder;
    if (!is_file) {
      out.folders.push_back({item.id.value_or(std::string()), std::move(item.name)});
      continue;
    }
    ScanFile file;
    file.id = item.id.value_or(std::string());
    file.name = std::move(item.name);
    file.modified = std::move(item.modified);
    file.path = file.name;
    file.size = item.size_bytes;
    out.files.push_back(std::move(file));
  }
  return out;
}

}  // namespace qd::scanner
