#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "context/app_context.hpp"
#include "support/build_paths.hpp"

namespace vornai_vizez_desktop::context {
namespace {

namespace fs = std::filesystem;

// The web UI build output the program was built from.
const fs::path kDist = test_support::build_paths::kUiDist;

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string sha256_source(const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr);
  unsigned char base64[64];
  int length = EVP_EncodeBlock(base64, digest, static_cast<int>(size));
  return "'sha256-" + std::string(reinterpret_cast<char*>(base64), length) + "'";
}

std::string plain(std::string_view key) {
  const EmbeddedAssets embedded = build_app_context(embedded_assets()).embedded;
  const EmbeddedAsset* asset = find_embedded_asset(embedded, key);
  if (asset == nullptr) return "<no asset " + std::string(key) + ">";
  auto bytes = decompress_embedded_asset(*asset);
  return bytes ? *bytes : "<" + bytes.error().code + ">";
}

TEST(EmbeddedAssets, HoldEveryFileOfTheWebUiBuildByItsPath) {
  std::set<std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(kDist)) {
    if (entry.is_regular_file()) files.insert("/" + entry.path().lexically_relative(kDist).generic_string());
  }
  std::set<std::string> keys;
  for (const EmbeddedAsset& asset : embedded_assets().assets) keys.insert(std::string(asset.key));
  EXPECT_EQ(keys, files);
  for (const std::string& key : files) {
    std::string file = read_file(kDist / key.substr(1));
    const EmbeddedAsset* asset = find_embedded_asset(embedded_assets(), key);
    ASSERT_NE(asset, nullptr) << key;
    EXPECT_EQ(asset->plain_size, file.size()) << key;
    EXPECT_LT(asset->brotli.size(), file.size() + 8) << key;
    EXPECT_EQ(plain(key), file) << key;
  }
}

TEST(EmbeddedAssets, ServeEveryAssetTheFirstPageReferences) {
  const std::string page = plain("/index.html");
  const std::regex reference(R"re(="(/assets/[^"?#]+)")re");
  int references = 0;
  for (std::sregex_iterator it(page.begin(), page.end(), reference), end; it != end; ++it, ++references) {
    EXPECT_NE(find_embedded_asset(embedded_assets(), (*it)[1].str()), nullptr) << (*it)[1];
  }
  EXPECT_GE(references, 4) << page;  // bootstrap, icon, module bundle, style sheet
  // The query of the first page is not part of its key.
  EXPECT_EQ(find_embedded_asset(embedded_assets(), "/index.html?ui=20260828-final"), nullptr);
  EXPECT_EQ(find_embedded_asset(embedded_assets(), "/missing.js"), nullptr);
}

TEST(EmbeddedAssets, HashTheModuleBundleAndTheSurfaceBootstrapForThePagePolicy) {
  const std::string page = plain("/index.html");
  std::smatch module;
  ASSERT_TRUE(std::regex_search(page, module, std::regex(R"re(<script type="module"[^>]*\ssrc="([^"]+)")re"))) << page;
  const std::vector<std::string> expected = {sha256_source(read_file(kDist / module[1].str().substr(1))),
                                             sha256_source(read_file(kDist / "assets/surface-bootstrap.js"))};
  const EmbeddedAssets embedded = embedded_assets();
  EXPECT_EQ(std::vector<std::string>(embedded.script_hashes.begin(), embedded.script_hashes.end()), expected);

  const std::string policy = page_content_security_policy(build_app_context(embedded));
  EXPECT_NE(policy.find("; script-src 'self' " + expected[0] + " " + expected[1] + ";"), std::string::npos) << policy;
}

TEST(EmbeddedAssets, RefuseStoredBytesThatDoNotDecodeToTheRecordedSize) {
  const EmbeddedAsset* page = find_embedded_asset(embedded_assets(), "/index.html");
  ASSERT_NE(page, nullptr);
  const EmbeddedAsset cases[] = {
      {page->key, page->brotli, page->plain_size + 1},
      {page->key, page->brotli, page->plain_size - 1},
      {page->key, page->brotli.first(page->brotli.size() - 1), page->plain_size},
      {page->key, {}, page->plain_size},
  };
  for (const EmbeddedAsset& asset : cases) {
    auto bytes = decompress_embedded_asset(asset);
    ASSERT_FALSE(bytes) << asset.plain_size << " from " << asset.brotli.size();
    EXPECT_EQ(bytes.error().code, "embedded_asset_corrupt");
  }
}

}  // namespace
}  // namespace vornai_vizez_desktop::context
