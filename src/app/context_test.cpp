#include "app/context.h"

#include <gtest/gtest.h>

namespace qd::app {
namespace {

std::uint32_t be32(std::span<const std::uint8_t> b, std::size_t at) {
  return std::uint32_t{b[at]} << 24 | std::uint32_t{b[at + 1]} << 16 | std::uint32_t{b[at + 2]} << 8 |
         b[at + 3];
}

TEST(AppContext, IdentityAndWindows) {
  auto ctx = create_app_context({});
  EXPECT_EQ(ctx.settings.product_name, "QD Nimbrel");
  EXPECT_EQ(ctx.settings.version, "25.1.1");
  EXPECT_EQ(ctx.settings.identifier, "com.qd.nimbrel");
  EXPECT_FALSE(ctx.settings.content_security_policy);
  EXPECT_EQ(ctx.product.version.major, 25u);
  EXPECT_EQ(ctx.product.version.minor, 1u);
  EXPECT_EQ(ctx.product.version.patch, 1u);
  EXPECT_TRUE(ctx.product.version.pre_release.empty());
  EXPECT_EQ(ctx.product.authors, "Velarn Software");
  EXPECT_EQ(ctx.product.package_name, "QD-Nimbrel");

  ASSERT_EQ(ctx.settings.windows.size(), 2u);
  const auto& main = ctx.settings.windows[0];
  const auto& splash = ctx.settings.windows[1];
  EXPECT_EQ(main.label, "main");
  EXPECT_EQ(main.page, "index.html");
  EXPECT_EQ(main.title, "QD Nimbra");
  EXPECT_EQ(std::pair(main.width, main.height), std::pair(900, 600));
  EXPECT_TRUE(main.create);
  EXPECT_FALSE(main.visible);
  EXPECT_TRUE(main.resizable);
  EXPECT_FALSE(main.always_on_top);
  EXPECT_EQ(splash.label, "splashscreen");
  EXPECT_EQ(splash.page, "/splash.html");
  EXPECT_EQ(splash.title, "Splashscreen");
  EXPECT_EQ(std::pair(splash.width, splash.height), std::pair(620, 350));
  EXPECT_TRUE(splash.visible);
  EXPECT_FALSE(splash.resizable);
  EXPECT_TRUE(splash.always_on_top);
  for (const auto& w : ctx.settings.windows) {
    EXPECT_FALSE(w.decorations) << w.label;
    EXPECT_TRUE(w.transparent) << w.label;
    EXPECT_TRUE(w.center) << w.label;
  }

  // The default window icon is a 32 by 32 PNG with alpha.
  auto icon = ctx.default_window_icon_png;
  ASSERT_GT(icon.size(), 33u);
  EXPECT_EQ(icon[1], 'P');
  EXPECT_EQ(be32(icon, 16), 32u);
  EXPECT_EQ(be32(icon, 20), 32u);
  EXPECT_EQ(icon[25], 6);  // colour type: RGBA
}

TEST(AppContext, PagePermissionsGrantOnlyTheMainWindowsLocalPage) {
  auto ctx = create_app_context({});
  const auto& acl = ctx.access;
  EXPECT_EQ(acl.allowed_operations(), 113u);
  EXPECT_EQ(acl.allowed_entries(), 114u);
  EXPECT_EQ(acl.refused_operations(), 0u);

  const shell::CallSource main{"main", "main", true}, splash{"splashscreen", "splashscreen", true},
      remote{"main", "main", false};
  const std::pair<std::string_view, std::string_view> granted[] = {
      {"window", "minimize"},
      {"window", "toggle_maximize"},
      {"window", "is_maximized"},
      {"window", "close"},
      {"window", "start_dragging"},
      {"window", "internal_toggle_maximize"},
      {"window", "inner_size"},
      {"event", "listen"},
      {"event", "unlisten"},
      {"store", "load"},
      {"store", "get"},
      {"store", "set"},
      {"store", "save"},
      {"store", "delete"},
      {"store", "clear"},
      {"store", "keys"},
      {"store", "take_set_aside"},
      {"opener", "open_url"},
      {"opener", "reveal_item_in_dir"},
      {"app", "version"},
      {"webview", "internal_toggle_devtools"},
      {"path", "join"},
  };
  for (auto [facility, op] : granted) {
    SCOPED_TRACE(std::string(facility) + "|" + std::string(op));
    EXPECT_TRUE(acl.allows(facility, op, main));
    EXPECT_FALSE(acl.allows(facility, op, splash));
    EXPECT_FALSE(acl.allows(facility, op, remote));
  }
  const std::pair<std::string_view, std::string_view> refused[] = {
      {"window", "maximize"},     {"window", "unmaximize"},      {"window", "set_size"},
      {"window", "set_position"}, {"window", "set_title"},       {"window", "show"},
      {"window", "hide"},         {"window", "create"},          {"window", "start_resize_dragging"},
      {"opener", "open_path"},    {"webview", "create_webview"}, {"app", "app_hide"},
      {"nothing", "at_all"},      {"window", "Minimize"},
  };
  for (auto [facility, op] : refused) EXPECT_FALSE(acl.allows(facility, op, main)) << facility << "|" << op;

  EXPECT_TRUE(shell::AccessTable::allows_own_command(main));
  EXPECT_TRUE(shell::AccessTable::allows_own_command(splash));
  EXPECT_FALSE(shell::AccessTable::allows_own_command(remote));

  auto scope = acl.facility_scope("opener");
  EXPECT_EQ(std::vector<std::string>(scope.begin(), scope.end()),
            (std::vector<std::string>{"mailto:*", "tel:*", "http://*", "https://*"}));
}

TEST(AppContext, OpenerScopeAdmitsOnlyWebMailAndPhoneAddresses) {
  auto ctx = create_app_context({});
  auto allowed = [&](std::string_view url) { return ctx.access.facility_scope_allows("opener", url); };
  for (std::string_view ok :
       {"https://example.com/help", "http://example.com", "mailto:help@example.com", "tel:+441234567"})
    EXPECT_TRUE(allowed(ok)) << ok;
  for (std::string_view no : {"file:///etc/passwd", "ftp://example.com", "qd://localhost/index.html",
                              "HTTPS://example.com", "javascript:alert(1)", "myapp:open"})
    EXPECT_FALSE(allowed(no)) << no;
}

}  // namespace
}  // namespace qd::app
