#include "host/channel/navigation_guard.hpp"

#include <gtest/gtest.h>

#include <string_view>

namespace vornai_vizez_desktop::host {
namespace {

TEST(NavigationGuard, LetsThroughOnlyTheAssetSchemeAndTheLocalCoreOrigin) {
  struct Case {
    std::string_view url;
    bool allowed;
  };
  const Case cases[] = {
      {"vornai://localhost/index.html?ui=20260828-final", true},
      {"vornai://localhost/assets/index-abc.js", true},
      {"VORNAI://localhost/", true},
      {"http://127.0.0.1:8765/", true},
      {"http://127.0.0.1:8765", true},
      {"http://127.0.0.1:8765/api/v1/health?x=1#session=abc", true},
      {"http://127.0.0.1:8765/#surface=live-panel&panel=summary", true},
      {"https://127.0.0.1:8765/", false},
      {"http://127.0.0.1:8766/", false},
      {"http://127.0.0.1/", false},
      {"http://127.0.0.1:80/", false},
      {"http://localhost:8765/", false},
      {"http://localhost/", false},
      {"https://localhost/", false},
      {"http://127.0.0.2:8765/", false},
      {"http://127.0.0.1:8765@example.com/", false},
      {"http://example.com/?http://127.0.0.1:8765/", false},
      {"about:blank", false},
      {"data:text/html,<p>x</p>", false},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"", false},
      {"not a url", false},
  };
  for (const auto& c : cases) EXPECT_EQ(allow_navigation(c.url), c.allowed) << c.url;
}

}  // namespace
}  // namespace vornai_vizez_desktop::host
