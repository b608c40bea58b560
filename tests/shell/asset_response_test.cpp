/*
 * Tests how a request path becomes a response from Brotli-compressed assets, first with a small
 * hand-made table and then with the table embedded in the program. serve_asset finds the entry,
 * decompresses it and sets the content type, and HTML pages also carry the security policy. A path
 * without a usable entry gives a 404 with all other fields empty. The second test follows the
 * first page's own references back into the table.
 */
#include "shell/asset_response.hpp"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <vector>

namespace vornai_vizez_desktop::shell {
namespace {

std::vector<std::uint8_t> compress(std::string_view plain) {
  // The encoder reads size as the room available and overwrites it with the bytes written, so the
  // buffer starts at the worst case and is trimmed afterwards.
  std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(plain.size()) + 16);
  std::size_t size = out.size();
  EXPECT_TRUE(BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, plain.size(),
                                    reinterpret_cast<const std::uint8_t*>(plain.data()), &size, out.data()));
  out.resize(size);
  return out;
}

TEST(AssetResponse, ServesTheStoredAssetDecompressedWithItsTypeAndPagesWithThePolicy) {
  const std::string page = "<!doctype html><html><body></body></html>";
  const std::string script = "console.log(1)";
  const auto page_bytes = compress(page);
  const auto script_bytes = compress(script);
  const auto svg_bytes = compress("<svg/>");
  // Each entry records the plain length beside the compressed bytes. The script has 14 bytes; the
  // damaged entry claims 15 and must be refused, not served short.
  const context::EmbeddedAsset table[] = {
      {"/index.html", page_bytes, page.size()},
      {"/assets/index-x.js", script_bytes, script.size()},
      {"/assets/mark.svg", svg_bytes, 6},
      {"/assets/damaged.js", script_bytes, script.size() + 1},  // recorded size disagrees with the stored bytes
  };
  const context::EmbeddedAssets assets{table, {}};
  const std::string policy = "default-src 'self'";

  struct Case {
    std::string_view path;
    int status;
    std::string_view content_type;
    std::string_view body;
    std::string_view policy;
  };
  // Query and fragment are dropped before the lookup and the rest must match a key exactly: case
  // counts, "/" does not stand for the index page, and ".." is not resolved.
  const Case cases[] = {
      {"/index.html?ui=20260828-final", 200, "text/html; charset=utf-8", page, policy},
      {"/index.html", 200, "text/html; charset=utf-8", page, policy},
      {"/assets/index-x.js", 200, "text/javascript; charset=utf-8", script, ""},
      {"/assets/mark.svg#frag", 200, "image/svg+xml", "<svg/>", ""},
      {"/assets/damaged.js", 404, "", "", ""},
      {"/assets/missing.js", 404, "", "", ""},
      {"/", 404, "", "", ""},
      {"/INDEX.HTML", 404, "", "", ""},
      {"/assets/../index.html", 404, "", "", ""},
  };
  for (const auto& c : cases) {
    const auto answer = serve_asset(assets, c.path, policy);
    EXPECT_EQ(answer.status, c.status) << c.path;
    EXPECT_EQ(answer.content_type, c.content_type) << c.path;
    EXPECT_EQ(answer.body, c.body) << c.path;
    EXPECT_EQ(answer.content_security_policy, c.policy) << c.path;
  }
}

TEST(EmbeddedAssets, EveryAssetReferenceOfTheFirstPageIsInTheTable) {
  const auto assets = context::embedded_assets();
  std::set<std::string, std::less<>> keys;
  for (const auto& asset : assets.assets) {
    keys.emplace(asset.key);
    // Every entry is unpacked, including those the first page does not mention.
    EXPECT_TRUE(context::decompress_embedded_asset(asset).has_value()) << asset.key;
  }
  const auto page = serve_asset(assets, "/index.html?ui=20260828-final", "");
  ASSERT_EQ(page.status, 200);
  // Group 1 captures the path between the quotes. The raw string needs its own delimiter because
  // the pattern itself contains a parenthesis followed by a quote.
  const std::regex reference(R"re((?:src|href)="(/assets/[^"]*)")re");
  // Counted because the loop alone would pass on a page in which the pattern matches nothing.
  int found = 0;
  for (auto it = std::sregex_iterator(page.body.begin(), page.body.end(), reference); it != std::sregex_iterator();
       ++it, ++found) {
    EXPECT_TRUE(keys.contains((*it)[1].str())) << (*it)[1].str();
  }
  // The bootstrap script, the icon, the module bundle and its stylesheet.
  EXPECT_EQ(found, 4);
  EXPECT_EQ(assets.script_hashes.size(), 2u);
}

}  // namespace
}  // namespace vornai_vizez_desktop::shell
