#include "platform/shell/access_table.h"

#include <algorithm>

namespace qd::shell {
namespace {

// Glob match with "*" (any run) and, when `single` is on, "?" (one character).
bool glob_match(std::string_view p, std::string_view s, bool single) {
  std::size_t pi = 0, si = 0, star = std::string_view::npos, mark = 0;
  while (si < s.size()) {
    if (pi < p.size() && (p[pi] == s[si] || (single && p[pi] == '?'))) {
      ++pi;
      ++si;
    } else if (pi < p.size() && p[pi] == '*') {
      star = pi++;
      mark = si;
    } else if (star != std::string_view::npos) {
      pi = star + 1;
      si = ++mark;
    } else {
      return false;
    }
  }
  while (pi < p.size() && p[pi] == '*') ++pi;
  return pi == p.size();
}

std::string dashed(std::string_view op) {
  std::string s(op);
  std::replace(s.begin(), s.end(), '_', '-');
  return s;
}

}  // namespace

std::expected<LabelPattern, std::string> LabelPattern::compile(std::string pattern) {
  if (pattern.empty()) return std::unexpected(std::string("empty window pattern"));
  return LabelPattern(std::move(pattern));
}

bool LabelPattern::matches(std::string_view label) const {
  return glob_match(pattern_, label, true);
}

bool scope_pattern_matches(std::string_view pattern, std::string_view text) {
  return glob_match(pattern, text, false);
}

bool AccessEntry::admits(const CallSource& source) const {
  if (local_only && !source.local) return false;
  for (const auto& w : windows)
    if (w.matches(source.window_label)) return true;
  for (const auto& v : webviews)
    if (v.matches(source.webview_label)) return true;
  return false;
}

std::optional<std::pair<std::string_view, std::string_view>> split_facility_call(std::string_view name) {
  constexpr std::string_view prefix = "plugin:";
  if (!name.starts_with(prefix)) return std::nullopt;
  name.remove_prefix(prefix.size());
  auto bar = name.find('|');
  if (bar == std::string_view::npos || bar == 0 || bar + 1 == name.size()) return std::nullopt;
  return std::pair{name.substr(0, bar), name.substr(bar + 1)};
}

std::expected<AccessTable, std::string> AccessTable::resolve(std::span<const Catalogue> catalogues,
                                                             std::span<const PermissionSet> sets,
                                                             std::span<const Capability> capabilities) {
  AccessTable table;
  // One grant: adds an entry under `op` to the allowed or refused map.
  struct Grant {
    const Catalogue* catalogue;
    std::vector<std::string> ops;
    bool refuse;
    bool with_scope;
  };
  auto find_catalogue = [&](std::string_view facility) -> const Catalogue* {
    for (const auto& c : catalogues)
      if (c.facility == facility) return &c;
    return nullptr;
  };
  // Expands one permission name into grants; named sets expand recursively.
  std::vector<Grant> grants;
  auto expand = [&](auto& self, std::string_view permission, int depth) -> std::expected<void, std::string> {
    if (depth > 8) return std::unexpected("permission sets nest too deep at " + std::string(permission));
    for (const auto& set : sets) {
      if (set.name != permission) continue;
      for (const auto& p : set.permissions)
        if (auto r = self(self, p, depth + 1); !r) return r;
      return {};
    }
    auto colon = permission.find(':');
    if (colon == std::string_view::npos)
      return std::unexpected("unknown permission " + std::string(permission));
    const Catalogue* c = find_catalogue(permission.substr(0, colon));
    if (!c) return std::unexpected("unknown permission " + std::string(permission));
    std::string_view rest = permission.substr(colon + 1);
    if (rest == "default") {
      grants.push_back({c, c->default_set, false, true});
      return {};
    }
    for (const std::string_view kind : {"allow-", "deny-"}) {
      if (!rest.starts_with(kind)) continue;
      std::string_view op_dashed = rest.substr(kind.size());
      for (const auto& op : c->operations) {
        if (dashed(op) == op_dashed) {
          grants.push_back({c, {op}, kind == "deny-", false});
          return {};
        }
      }
    }
    return std::unexpected("unknown permission " + std::string(permission));
  };

  for (const auto& cap : capabilities) {
    AccessEntry entry;
    entry.local_only = cap.local;
    for (const auto& w : cap.windows) {
      auto p = LabelPattern::compile(w);
      if (!p) return std::unexpected("capability " + cap.identifier + ": " + p.error());
      entry.windows.push_back(std::move(*p));
    }
    for (const auto& w : cap.webviews) {
      auto p = LabelPattern::compile(w);
      if (!p) return std::unexpected("capability " + cap.identifier + ": " + p.error());
      entry.webviews.push_back(std::move(*p));
    }
    grants.clear();
    for (const auto& permission : cap.permissions)
      if (auto r = expand(expand, permission, 0); !r) return std::unexpected(r.error());
    for (const auto& g : grants) {
      auto& target = g.refuse ? table.refused_ : table.allowed_;
      for (const auto& op : g.ops) target[Key{g.catalogue->facility, op}].push_back(entry);
      if (g.with_scope && !g.catalogue->default_scope.empty()) {
        auto& scope = table.scopes_[g.catalogue->facility];
        for (const auto& v : g.catalogue->default_scope)
          if (std::find(scope.begin(), scope.end(), v) == scope.end()) scope.push_back(v);
      }
    }
  }
  return table;
}

bool AccessTable::allows(std::string_view facility, std::string_view operation,
                         const CallSource& source) const {
  const Key key{std::string(facility), std::string(operation)};
  if (auto it = refused_.find(key); it != refused_.end())
    for (const auto& e : it->second)
      if (e.admits(source)) return false;
  auto it = allowed_.find(key);
  if (it == allowed_.end()) return false;
  return std::any_of(it->second.begin(), it->second.end(),
                     [&](const AccessEntry& e) { return e.admits(source); });
}

std::span<const std::string> AccessTable::facility_scope(std::string_view facility) const {
  auto it = scopes_.find(facility);
  if (it == scopes_.end()) return {};
  return it->second;
}

bool AccessTable::facility_scope_allows(std::string_view facility, std::string_view value) const {
  auto scope = facility_scope(facility);
  return std::any_of(scope.begin(), scope.end(),
                     [&](const std::string& p) { return scope_pattern_matches(p, value); });
}

std::size_t AccessTable::allowed_entries() const {
  std::size_t n = 0;
  for (const auto& [k, v] : allowed_) n += v.size();
  return n;
}

std::vector<Catalogue> facility_catalogues() {
  std::vector<Catalogue> c;
  c.push_back({"app",
               {"version", "name", "shell_version", "identifier", "bundle_type", "register_listener",
                "remove_listener", "supports_multiple_windows", "app_hide", "app_show", "default_window_icon",
                "fetch_data_store_identifiers", "remove_data_store", "set_app_theme", "set_dock_visibility"},
               {"version", "name", "shell_version", "identifier", "bundle_type", "register_listener",
                "remove_listener", "supports_multiple_windows"},
               {}});
  c.push_back(
      {"event", {"listen", "unlisten", "emit", "emit_to"}, {"listen", "unlisten", "emit", "emit_to"}, {}});
  c.push_back({"image",
               {"new", "from_bytes", "from_path", "rgba", "size"},
               {"new", "from_bytes", "from_path", "rgba", "size"},
               {}});
  std::vector<std::string> menu = {"new",
                                   "append",
                                   "prepend",
                                   "insert",
                                   "remove",
                                   "remove_at",
                                   "items",
                                   "get",
                                   "popup",
                                   "create_default",
                                   "set_as_app_menu",
                                   "set_as_window_menu",
                                   "text",
                                   "set_text",
                                   "is_enabled",
                                   "set_enabled",
                                   "set_accelerator",
                                   "set_as_windows_menu_for_nsapp",
                                   "set_as_help_menu_for_nsapp",
                                   "is_checked",
                                   "set_checked",
                                   "set_icon"};
  c.push_back({"menu", menu, menu, {}});
  std::vector<std::string> path = {"resolve_directory", "resolve", "normalize", "join",
                                   "dirname",           "extname", "basename",  "is_absolute"};
  c.push_back({"path", path, path, {}});
  c.push_back({"resources", {"close"}, {"close"}, {}});
  std::vector<std::string> tray = {"new",
                                   "get_by_id",
                                   "remove_by_id",
                                   "set_icon",
                                   "set_menu",
                                   "set_tooltip",
                                   "set_title",
                                   "set_visible",
                                   "set_temp_dir_path",
                                   "set_icon_as_template",
                                   "set_icon_with_as_template",
                                   "set_show_menu_on_left_click"};
  c.push_back({"tray", tray, tray, {}});
  c.push_back({"webview",
               {"get_all_webviews", "webview_position", "webview_size", "internal_toggle_devtools",
                "clear_all_browsing_data", "create_webview", "create_webview_window", "print", "reparent",
                "set_webview_auto_resize", "set_webview_background_color", "set_webview_focus",
                "set_webview_position", "set_webview_size", "set_webview_zoom", "webview_close",
                "webview_hide", "webview_show"},
               {"get_all_webviews", "webview_position", "webview_size", "internal_toggle_devtools"},
               {}});
  std::vector<std::string> window_reads = {"get_all_windows",
                                           "scale_factor",
                                           "inner_position",
                                           "outer_position",
                                           "inner_size",
                                           "outer_size",
                                           "title",
                                           "theme",
                                           "current_monitor",
                                           "primary_monitor",
                                           "monitor_from_point",
                                           "available_monitors",
                                           "cursor_position",
                                           "activity_name",
                                           "scene_identifier",
                                           "is_fullscreen",
                                           "is_minimized",
                                           "is_maximized",
                                           "is_focused",
                                           "is_decorated",
                                           "is_resizable",
                                           "is_maximizable",
                                           "is_minimizable",
                                           "is_closable",
                                           "is_visible",
                                           "is_enabled",
                                           "is_always_on_top",
                                           "internal_toggle_maximize"};
  std::vector<std::string> window_ops = window_reads;
  for (const char* op : {"minimize",
                         "toggle_maximize",
                         "close",
                         "start_dragging",
                         "center",
                         "create",
                         "destroy",
                         "hide",
                         "show",
                         "maximize",
                         "unmaximize",
                         "unminimize",
                         "request_user_attention",
                         "set_size",
                         "set_min_size",
                         "set_max_size",
                         "set_size_constraints",
                         "set_position",
                         "set_title",
                         "set_icon",
                         "set_overlay_icon",
                         "set_badge_count",
                         "set_badge_label",
                         "set_progress_bar",
                         "set_theme",
                         "set_background_color",
                         "set_decorations",
                         "set_shadow",
                         "set_effects",
                         "set_title_bar_style",
                         "set_fullscreen",
                         "set_simple_fullscreen",
                         "set_always_on_top",
                         "set_always_on_bottom",
                         "set_visible_on_all_workspaces",
                         "set_skip_taskbar",
                         "set_content_protected",
                         "set_focus",
                         "set_focusable",
                         "set_enabled",
                         "set_resizable",
                         "set_maximizable",
                         "set_minimizable",
                         "set_closable",
                         "set_cursor_grab",
                         "set_cursor_icon",
                         "set_cursor_position",
                         "set_cursor_visible",
                         "set_ignore_cursor_events",
                         "start_resize_dragging"})
    window_ops.emplace_back(op);
  c.push_back({"window", window_ops, window_reads, {}});
  std::vector<std::string> store = {"load",  "get_store", "set",    "get",     "has",    "delete", "clear",
                                    "reset", "keys",      "values", "entries", "length", "reload", "save",
                                    "take_set_aside"};
  c.push_back({"store", store, store, {}});
  c.push_back({"opener",
               {"open_url", "reveal_item_in_dir", "open_path"},
               {"open_url", "reveal_item_in_dir"},
               {"mailto:*", "tel:*", "http://*", "https://*"}});
  return c;
}

std::vector<PermissionSet> shell_permission_sets() {
  return {{"core:default",
           {"path:default", "event:default", "window:default", "webview:default", "app:default",
            "image:default", "resources:default", "menu:default", "tray:default"}}};
}

}  // namespace qd::shell
