#include <gtest/gtest.h>

#include <set>
#include <string>
#include <tuple>

#include "context/app_context.hpp"

namespace vornai_vizez_desktop::context {
namespace {

TEST(AppContext, CarriesTheIdentityAndTheHiddenMainWindow) {
  const AppContext context = build_app_context({});
  EXPECT_EQ(context.product_name, "VornAI Daruv");
  EXPECT_EQ(context.version, "0.2.0-beta.10");
  EXPECT_EQ(context.identifier, "ai.vorn.vizez");
  EXPECT_EQ(context.description, "VornAI Daruv managed desktop host");
  EXPECT_EQ(context.package_name, "vornai-voice-desktop");

  const WindowConfig& main = context.main_window;
  EXPECT_EQ(main.label, "main");
  EXPECT_EQ(main.url, "index.html?ui=20260828-final");
  EXPECT_EQ(main.title, "VornAI Daruv");
  EXPECT_EQ(std::tie(main.width, main.height, main.min_width, main.min_height), std::tuple(1440, 900, 900, 620));
  EXPECT_FALSE(main.visible);
  EXPECT_FALSE(main.devtools);
  EXPECT_TRUE(main.resizable && main.decorations);
  EXPECT_FALSE(main.transparent || main.always_on_top || main.skip_taskbar);
}

TEST(ContentSecurityPolicy, IsTheConfiguredTextWithTheScriptHashesAddedToScriptSources) {
  constexpr std::string_view configured =
      "default-src 'self'; script-src 'self'; connect-src 'self' http://127.0.0.1:8765; media-src 'self' "
      "http://127.0.0.1:8765 blob:; img-src 'self' data:; style-src 'self'; frame-src 'none'; object-src 'none'; "
      "base-uri 'none'; form-action 'self'";
  static constexpr std::string_view hashes[] = {"'sha256-AAAA'", "'sha256-BBBB'"};
  const AppContext context = build_app_context({{}, hashes});
  EXPECT_EQ(context.content_security_policy, configured);
  EXPECT_EQ(context.content_security_policy.size(), 239u);
  EXPECT_EQ(page_content_security_policy(context),
            "default-src 'self'; script-src 'self' 'sha256-AAAA' 'sha256-BBBB'; connect-src 'self' "
            "http://127.0.0.1:8765; media-src 'self' http://127.0.0.1:8765 blob:; img-src 'self' data:; style-src "
            "'self'; frame-src 'none'; object-src 'none'; base-uri 'none'; form-action 'self'");

  AppContext last_directive = context;
  last_directive.content_security_policy = "default-src 'none'; script-src 'self' ";
  EXPECT_EQ(page_content_security_policy(last_directive),
            "default-src 'none'; script-src 'self' 'sha256-AAAA' 'sha256-BBBB' ");
  // "script-src-elem" is another directive, not the one the hashes belong to.
  AppContext similar_name = context;
  similar_name.content_security_policy = "script-src-elem 'none'; script-src 'self'";
  EXPECT_EQ(page_content_security_policy(similar_name),
            "script-src-elem 'none'; script-src 'self' 'sha256-AAAA' 'sha256-BBBB'");
}

TEST(DefaultIcon, IsTheBrandMarkOnATransparentGround) {
  const auto& icon = build_app_context({}).default_icon_rgba;
  auto pixel = [&](int x, int y) {
    const std::uint8_t* p = &icon[(y * 16 + x) * 4];
    return std::tuple(p[0], p[1], p[2], p[3]);
  };
  using Rgba = std::tuple<std::uint8_t, std::uint8_t, std::uint8_t, std::uint8_t>;
  const Rgba transparent(0, 0, 0, 0), navy(0x0D, 0x1F, 0x3D, 0xFF), blue(0x37, 0x68, 0xDB, 0xFF);
  std::set<Rgba> seen;
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) seen.insert(pixel(x, y));
  }
  EXPECT_EQ(seen, (std::set<Rgba>{transparent, navy, blue}));
  EXPECT_EQ(pixel(0, 0), transparent);
  EXPECT_EQ(pixel(15, 15), transparent);
  EXPECT_EQ(pixel(8, 1), navy);
  EXPECT_EQ(pixel(7, 10), blue);
}

}  // namespace
}  // namespace vornai_vizez_desktop::context
